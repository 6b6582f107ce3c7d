#pragma once
#include "Elsewhere/Thing.h"
#include "Low/Base.h"
#include "Private/Part.h"
