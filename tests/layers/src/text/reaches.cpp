#include <vector>
#include "../base/low.hpp"
#include "above.hpp"
#include "base/low.hpp"
#include "low.hpp"
