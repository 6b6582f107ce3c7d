#pragma once
#include <vector>

#include "High/Top.h"
#include "Low/Other.h"
