#include "low.hpp"
#include "above.hpp"
#include "../base/low.hpp"
#include "base/low.hpp"
#include <vector>
