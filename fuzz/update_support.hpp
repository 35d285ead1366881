// One rendition's update as a run does it, from bytes: take the disclaimer from the
// disclaimer set's file, then the product's update of the signature's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "document_codecs.hpp"
#include "fuzz_support.hpp"
#include "rules.hpp"

namespace brimlox::fuzz {

// The disclaimer set's file as a run loads it.
inline DisclaimerFile disclaimer_file(const FormatRules& rules, std::string_view bytes) {
    const std::string path = std::string("disclaimer") + rules.extension;
    return {path, decode_document(bytes, path, ReadRule::Disclaimer).lines};
}

// The bytes the run would write back.
inline std::string update(const FormatRules& rules, const Disclaimer& disclaimer,
                          std::string_view signature_bytes) {
    return update_rendition(rules.format, std::string(signature_bytes), disclaimer,
                            std::string("signature") + rules.extension);
}

// Code-page text that begins with a byte-order mark ("ÿþ" in Windows-1252) was read in the
// code page only because the Unicode decoding behind the mark failed; written back with
// CR LF line ends it may decode after all, and then reads differently the next time.
// Outlook writes no such file: the input is at fault.
inline bool changes_encoding(std::string_view signature_bytes, std::string_view written) {
    return decode_document(signature_bytes, "signature").encoding == TextEncoding::CodePage &&
           decode_document(written, "signature").encoding != TextEncoding::CodePage;
}

// The update of a signature holding a disclaimer takes one step, `replace`: it gives
// what the removal and then the insertion give, the same list or the same failure.
inline void check_replace_is_remove_then_insert(const FormatRules& rules,
                                                const Disclaimer& disclaimer,
                                                std::string_view signature_bytes) {
    Lines signature;
    if (!succeeds([&] { signature = decode_document(signature_bytes, "signature").lines; })) return;
    if (!contains_disclaimer(signature)) return;
    const auto outcome = [](auto&& step) -> std::string {
        try {
            const Lines result = step();
            std::string shown(result.text());
            for (std::size_t i = 0; i < result.size(); ++i)
                shown += '\0' + std::to_string(result.entry_end(i));
            return shown;
        } catch (const Failure& f) {
            return std::string("failure: ") + f.what();
        }
    };
    const std::string one = outcome([&] { return rules.replace(signature, disclaimer); });
    const std::string two =
        outcome([&] { return rules.insert(rules.remove(signature), disclaimer); });
    if (one == two) return;
    dump("signature", signature_bytes);
    dump("replace", one);
    dump("remove, then insert", two);
    FUZZ_CHECK(one == two);
}

// The input: two bytes giving the disclaimer file's length, the disclaimer file, then
// the signature rendition. Checks that every failure is one of the system's, and that a
// successful update is a fixed point: applying the disclaimer again changes nothing,
// unless `expected_to_move` says why this input legitimately does not settle.
template <typename Excuse>
int check_update(const FormatRules& rules, const std::uint8_t* data, std::size_t size,
                 Excuse expected_to_move) {
    Input in(data, size);
    const std::size_t length = in.take_index(0xFFFF);
    const std::string_view all = in.rest();
    const std::string_view disclaimer_bytes = all.substr(0, length);
    const std::string_view signature_bytes = all.substr(disclaimer_bytes.size());

    Disclaimer disclaimer;
    if (!succeeds([&] { disclaimer = rules.grab(disclaimer_file(rules, disclaimer_bytes)); }))
        return 0;
    check_replace_is_remove_then_insert(rules, disclaimer, signature_bytes);
    std::string once;
    if (!succeeds([&] { once = update(rules, disclaimer, signature_bytes); })) return 0;
    std::string twice;
    const bool again = succeeds([&] { twice = update(rules, disclaimer, once); });
    if (again && twice == once) return 0;
    if (changes_encoding(signature_bytes, once) ||
        expected_to_move(disclaimer.lines, signature_bytes, once))
        return 0;
    dump("disclaimer", disclaimer_bytes);
    dump("signature", signature_bytes);
    dump("once", once);
    if (again) dump("twice", twice);
    FUZZ_CHECK(again);
    FUZZ_CHECK(twice == once);
    return 0;
}

}  // namespace brimlox::fuzz
