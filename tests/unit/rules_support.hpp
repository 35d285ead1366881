// Applying a disclaimer to a signature file the way a run does, for the rules' tests.
#pragma once

#include <filesystem>
#include <string>

#include "documents_io.hpp"
#include "platform/platform.hpp"
#include "rules.hpp"

namespace brimlox::test {

// The three rules of one rendition format.
struct FormatRules {
    Lines (*grab)(const std::string&);
    Lines (*remove)(const Lines&);
    Lines (*insert)(const Lines&, const Lines&);
};

inline constexpr FormatRules TXT_RULES{_grab_disclaimer_txt, _remove_old_disclaimer_txt,
                                       _insert_new_disclaimer_txt};
inline constexpr FormatRules RTF_RULES{_grab_disclaimer_rtf, _remove_old_disclaimer_rtf,
                                       _insert_new_disclaimer_rtf};

// Takes the disclaimer, reads the signature, cuts an old disclaimer when the word is
// there, inserts the new one and writes the file back in its encoding.
inline void apply_disclaimer(const FormatRules& rules, const std::filesystem::path& signature,
                             const std::string& disclaimer_path) {
    const Lines disclaimer = rules.grab(disclaimer_path);
    const std::string path = platform::path_to_utf8(signature);
    Document doc = read_document(path);
    if (_is_contain_disclaimer(doc.lines)) doc.lines = rules.remove(doc.lines);
    write_document(path, rules.insert(doc.lines, disclaimer), doc.encoding);
}

}  // namespace brimlox::test
