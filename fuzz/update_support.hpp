// One rendition's update as a run does it, from bytes: take the disclaimer from the
// disclaimer set's file, read the signature, cut an old disclaimer when the word is
// there, insert the new one, and encode the result as it would be written back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "documents_io.hpp"
#include "fuzz_support.hpp"
#include "platform/platform.hpp"
#include "rules.hpp"

namespace brimlox::fuzz {

struct FormatRules {
    const char* extension;
    Lines (*grab)(const std::string&);
    Lines (*remove)(const Lines&);
    Lines (*insert)(const Lines&, const Lines&);
};

// The grab operations read a file, so the disclaimer goes to one first (one per process).
inline std::string disclaimer_file(const char* extension, std::string_view bytes) {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("brimlox-fuzz-" + std::to_string(platform::process_id()));
        std::filesystem::create_directories(path);
        return path;
    }();
    const std::filesystem::path path = folder / (std::string("disclaimer") + extension);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return platform::path_to_utf8(path);
}

// The bytes the run would write back.
inline std::string update(const FormatRules& rules, const Lines& disclaimer,
                          std::string_view signature_bytes) {
    Document doc = decode_document(signature_bytes, std::string("signature") + rules.extension);
    if (_is_contain_disclaimer(doc.lines)) doc.lines = rules.remove(doc.lines);
    return encode_document(rules.insert(doc.lines, disclaimer), doc.encoding);
}

// Code-page text that begins with a byte-order mark ("ÿþ" in Windows-1252) was read in the
// code page only because the Unicode decoding behind the mark failed; written back with
// CR LF line ends it may decode after all, and then reads differently the next time.
// Outlook writes no such file: the input is at fault.
inline bool changes_encoding(std::string_view signature_bytes, std::string_view written) {
    return decode_document(signature_bytes, "signature").encoding == TextEncoding::CodePage &&
           decode_document(written, "signature").encoding != TextEncoding::CodePage;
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

    Lines disclaimer;
    if (!succeeds(
            [&] { disclaimer = rules.grab(disclaimer_file(rules.extension, disclaimer_bytes)); }))
        return 0;
    std::string once;
    if (!succeeds([&] { once = update(rules, disclaimer, signature_bytes); })) return 0;
    std::string twice;
    const bool again = succeeds([&] { twice = update(rules, disclaimer, once); });
    if (again && twice == once) return 0;
    if (changes_encoding(signature_bytes, once) ||
        expected_to_move(disclaimer, signature_bytes, once))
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
