// The name the logs' banners show.
#pragma once

namespace brimlox {

// The entry unit's display name; the disclaimer unit's is this followed by " Set Disclaimers".
inline constexpr const char* kAppDisplayName = "Brimlox Tool";

}  // namespace brimlox
