// The disclaimer rules of the .htm rendition: the disclaimer is the body of the set's HTML
// file, placed in front of the signature's body end tag behind a marker comment that later
// runs look for to take it out again.
#pragma once

#include <string>
#include <string_view>

#include "documents.hpp"

namespace brimlox {

// An entry of its own without a newline, so in the file it shares its line with what follows.
inline constexpr std::u32string_view HTM_DISCLAIMER_TAG = U"<!-- DISCLAIMER -->";

// The marker, then everything between the body tags of the disclaimer set's HTML file, given
// as its lines; `file_path` only names the file in failure messages.
Lines _extract_disclaimer_htm(const Lines& disclaimer_lines, const std::string& file_path);

// Every character above U+007F as a decimal character reference ("&#223;" for U+00DF): the
// disclaimer then reads right whatever charset the signature declares, and writing the
// signature back can never fail on one of its characters.
Lines _to_character_references(const Lines& lines);

// The signature without the marker and what follows it up to the body end tag. Fails when
// the signature holds no marker: a disclaimer put there by hand is not ours to remove.
Lines _remove_old_disclaimer_htm(const Lines& htm_lines);

// The disclaimer's entries put immediately in front of the signature's body end tag.
Lines _insert_new_disclaimer_htm(const Lines& signature_lines_htm,
                                 const Lines& disclaimer_lines_htm);

}  // namespace brimlox
