#include "system_only.hpp"
#include "not_ours.h"
