// The whole update of a .rtf rendition from a fuzzed disclaimer file and signature.
#include "update_support.hpp"

using namespace brimlox;

namespace {

const FormatRules& kRules = rules_of(Format::Rtf);

// By design the rule does not settle one case: a signature whose own text still holds the
// disclaimer word in front of the inserted block loses, on the next run, everything from the
// paragraph mark before that word to the block's brace.
bool expected_to_move(const Lines&, std::string_view signature_bytes, std::string_view) {
    Lines lines = decode_document(signature_bytes, "signature.rtf").lines;
    if (contains_disclaimer(lines)) lines = remove_old_disclaimer_rtf(lines);
    return contains_disclaimer(lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::check_update(kRules, data, size, expected_to_move);
}
