// The whole update of a .txt rendition from a fuzzed disclaimer file and signature.
#include "update_support.hpp"

using namespace brimlox;

namespace {

const FormatRules& kRules = rules_of(Format::Txt);

// By design the rule does not settle one case: the blank line right above the disclaimer
// is taken for the disclaimer's own on the next run, so a signature whose last line is
// blank loses that line once (and then stays as it is).
bool expected_to_move(const Lines&, std::string_view signature_bytes, std::string_view) {
    Lines lines = decode_document(signature_bytes, "signature.txt").lines;
    if (contains_disclaimer(lines)) lines = remove_old_disclaimer_txt(lines);
    return !lines.empty() && lines.back() == U"\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::check_update(kRules, data, size, expected_to_move);
}
