// Applying a disclaimer to a signature file the way a run does, for the rules' tests.
#pragma once

#include <filesystem>
#include <string>

#include "document_codecs.hpp"
#include "file_contents.hpp"
#include "file_reports.hpp"
#include "lines_support.hpp"
#include "platform.hpp"
#include "rules.hpp"

namespace brimlox::test {

// The product's table of the formats.
inline constexpr const FormatRules& kTxtRules = rules_of(Format::Txt);
inline constexpr const FormatRules& kHtmRules = rules_of(Format::Htm);
inline constexpr const FormatRules& kRtfRules = rules_of(Format::Rtf);

// Takes the disclaimer from the set's file and updates the signature file as a run does.
inline void apply_disclaimer(const FormatRules& rules, const std::filesystem::path& signature,
                             const std::string& disclaimer_path) {
    const Disclaimer disclaimer = rules.grab(load_disclaimer_file(disclaimer_path));
    const std::string path = platform::path_to_utf8(signature);
    platform::replace_file_atomically(
        path, update_rendition(rules.format, platform::read_file_bytes(path), disclaimer, path),
        log_written_in_place);
}

}  // namespace brimlox::test
