// The pictures an HTML disclaimer shows from files beside the set, as Word's "Web Page,
// Filtered" saves them ("company_files/image001.png"): their sources found once per run, and
// pointed into each signature's support folder, from where Outlook sends a signature's
// pictures.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "documents.hpp"

namespace brimlox {

// The sources of the disclaimer's <img src> and <v:imagedata src> that name a file beside the
// set (no scheme such as http: or cid:, no absolute path), each once, in the order written,
// as written (percent escapes as in the file, "&amp;" read as '&').
std::vector<std::string> relative_picture_sources(const Lines& disclaimer);

// The disclaimer with every source attribute whose value is the first of a pair replaced by
// the second (written as it is, with '&' as "&amp;" and '"' as "&quot;").
Lines with_picture_sources(const Lines& disclaimer,
                           const std::vector<std::pair<std::string, std::string>>& moved);

// A path for an src attribute: blanks and characters that a URL cannot hold as they are
// percent-encoded, the rest (letters of any script included) as written, '/' between folders.
std::string picture_source_for(const std::string& folder, const std::string& file_name);

// A relative source read back as a path below the set's folder: '/' and '\' as separators,
// percent escapes decoded (as UTF-8 where they form it, else byte for byte).
std::string picture_path_of(const std::string& source);

}  // namespace brimlox
