#include "not_ours.h"
#include "system_only.hpp"
