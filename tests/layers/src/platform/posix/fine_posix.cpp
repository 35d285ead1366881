#include "system_only.hpp"
