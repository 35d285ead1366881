// The pieces of the .htm rules beside the three operations declared with the other formats'.
#pragma once

#include <string>

#include "documents.hpp"
#include "rules.hpp"

namespace brimlox {

// What grab_disclaimer_htm makes of the disclaimer file's lines: the marker, then
// everything between the body tags, with what the file's style blocks and body give it
// written in (inline_set_styles). `file_path` only names the file in failure messages.
Lines extract_disclaimer_htm(const Lines& disclaimer_lines, const std::string& file_path);

// Every character above U+007F as a decimal character reference ("&#223;" for U+00DF): the
// disclaimer then reads right whatever charset the signature declares, and writing the
// signature back can never fail on one of its characters.
Lines to_character_references(const Lines& lines);

}  // namespace brimlox
