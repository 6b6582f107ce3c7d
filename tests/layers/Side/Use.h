#pragma once
#include "High/Top.h"
#include "Private/Part.h"
