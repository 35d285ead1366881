// The disclaimer rules of the three renditions: what is taken from the disclaimer
// set's file, how an old disclaimer is cut from a signature, where the new one goes.
// Grab functions take a UTF-8 path and read the file as a disclaimer file
// (read_disclaimer_file).
#pragma once

#include <string>
#include <string_view>

#include "documents.hpp"

namespace brimlox {

// Put in front of the HTML disclaimer, so that later runs can find and remove it.
inline constexpr std::u32string_view HTM_DISCLAIMER_TAG = U"<!-- DISCLAIMER -->";

// Each removal and insertion also takes the signature's list by move, as a run hands it
// over: the result is the same, and the entries are cut and spliced in place instead of
// copied.

// Plain text: the disclaimer is everything from the line holding the disclaimer word
// to the end, and it stands at the end of the signature.
Lines _grab_disclaimer_txt(const std::string& file_path);
Lines _remove_old_disclaimer_txt(const Lines& txt_lines);
Lines _remove_old_disclaimer_txt(Lines&& txt_lines);
Lines _insert_new_disclaimer_txt(const Lines& signature_lines_txt,
                                 const Lines& disclaimer_lines_txt);
Lines _insert_new_disclaimer_txt(Lines&& signature_lines_txt, const Lines& disclaimer_lines_txt);

// HTML: the disclaimer file's body content, behind HTM_DISCLAIMER_TAG, in front of the
// signature's body end tag.
Lines _grab_disclaimer_htm(const std::string& file_path);
Lines _remove_old_disclaimer_htm(const Lines& htm_lines);
Lines _remove_old_disclaimer_htm(Lines&& htm_lines);
Lines _insert_new_disclaimer_htm(const Lines& signature_lines_htm,
                                 const Lines& disclaimer_lines_htm);
Lines _insert_new_disclaimer_htm(Lines&& signature_lines_htm, const Lines& disclaimer_lines_htm);

// RTF: from the last paragraph mark in front of the disclaimer word to the first
// closing brace after the last paragraph mark; inserted in front of the signature's
// first closing brace after its last paragraph mark.
Lines _grab_disclaimer_rtf(const std::string& file_path);
Lines _remove_old_disclaimer_rtf(const Lines& rtf_lines);
Lines _remove_old_disclaimer_rtf(Lines&& rtf_lines);
Lines _insert_new_disclaimer_rtf(const Lines& signature_lines_rtf,
                                 const Lines& disclaimer_lines_rtf);
Lines _insert_new_disclaimer_rtf(Lines&& signature_lines_rtf, const Lines& disclaimer_lines_rtf);

}  // namespace brimlox
