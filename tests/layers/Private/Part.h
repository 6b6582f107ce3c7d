#pragma once
#include "Low/Base.h"
