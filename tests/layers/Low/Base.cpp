#include "Low/Base.h"

#include "Generated.h"
  #  include "High/Top.h"
