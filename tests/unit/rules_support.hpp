// Applying a disclaimer to a signature file the way a run does, for the rules' tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "documents_io.hpp"
#include "lines_support.hpp"
#include "platform/platform.hpp"
#include "rules.hpp"

namespace brimlox::test {

// The three rules of one rendition format. Removal and insertion come in two forms, one
// copying the signature's list and one cutting in place in a list handed over; `remove`
// and `insert` run both, check that they give the same list or fail with the same
// message, and return (or raise) what the copying form gives. So every test through them
// holds for both forms.
struct FormatRules {
    Lines (*grab)(const std::string&);
    Lines (*remove_copying)(const Lines&);
    Lines (*remove_moving)(Lines&&);
    Lines (*insert_copying)(const Lines&, const Lines&);
    Lines (*insert_moving)(Lines&&, const Lines&);

    Lines remove(const Lines& lines) const {
        EXPECT_EQ(outcome([&] { return remove_moving(Lines(lines)); }),
                  outcome([&] { return remove_copying(lines); }))
            << "removal from " << show(lines);
        return remove_copying(lines);
    }

    Lines insert(const Lines& signature, const Lines& disclaimer) const {
        EXPECT_EQ(outcome([&] { return insert_moving(Lines(signature), disclaimer); }),
                  outcome([&] { return insert_copying(signature, disclaimer); }))
            << "insertion into " << show(signature);
        return insert_copying(signature, disclaimer);
    }
};

inline constexpr FormatRules TXT_RULES{_grab_disclaimer_txt, _remove_old_disclaimer_txt,
                                       _remove_old_disclaimer_txt, _insert_new_disclaimer_txt,
                                       _insert_new_disclaimer_txt};
inline constexpr FormatRules HTM_RULES{_grab_disclaimer_htm, _remove_old_disclaimer_htm,
                                       _remove_old_disclaimer_htm, _insert_new_disclaimer_htm,
                                       _insert_new_disclaimer_htm};
inline constexpr FormatRules RTF_RULES{_grab_disclaimer_rtf, _remove_old_disclaimer_rtf,
                                       _remove_old_disclaimer_rtf, _insert_new_disclaimer_rtf,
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
