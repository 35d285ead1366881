// Line lists to and from the bytes of a file, in the encodings a rendition or a
// disclaimer file may be stored in.
#pragma once

#include <string>
#include <string_view>

#include "documents.hpp"

namespace brimlox {

// How a file's text was stored; a rendition is written back the way it was read.
enum class TextEncoding {
    CodePage,      // the system's ANSI code page, no mark
    Utf8,          // UTF-8 without a mark (read only from disclaimer files)
    Utf8WithMark,  // EF BB BF
    Utf16LE,       // FF FE
    Utf16BE,       // FE FF
};

struct Document {
    Lines lines;
    TextEncoding encoding = TextEncoding::CodePage;
};

// Which files may be taken for UTF-8 without a mark.
enum class ReadRule {
    // A signature rendition: read as Outlook reads it, a mark or the code page.
    Rendition,
    // A file of the disclaimer set: besides, valid UTF-8 holding a byte of 0x80 or
    // above is UTF-8, since editors save so and code-page text with such letters is
    // practically never valid UTF-8.
    Disclaimer,
};

using CodePageDecoder = std::u32string (*)(std::string_view bytes);

// Decodes a file's bytes: UTF-16 after its mark (FF FE or FE FF), UTF-8 after EF BB BF,
// and where that decoding fails or there is no mark, the code page (`decode_code_page`,
// which tests may stand in for). CR LF and a lone CR become '\n'; the text is split
// after every '\n'. When the code page too fails, logs at ERROR and fails with the
// message naming `file_path`.
Document decode_document(std::string_view bytes, const std::string& file_path,
                         ReadRule rule = ReadRule::Rendition,
                         CodePageDecoder decode_code_page = nullptr);

// The bytes of a line list: the entries joined, each '\n' as CR LF, encoded in
// `encoding` with its mark. A Failure naming the first character the encoding
// cannot represent.
std::string encode_document(const Lines& lines, TextEncoding encoding);

}  // namespace brimlox
