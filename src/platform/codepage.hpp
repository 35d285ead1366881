// The system's ANSI code page. Windows: GetACP() through MultiByteToWideChar /
// WideCharToMultiByte. POSIX stand-in: Windows-1252, with the five bytes it leaves
// undefined decoding to the C1 controls of the same value, as Windows does, so
// every byte sequence decodes and re-encodes to itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brimlox::codepage {

// Decodes bytes; a Failure when the code page rejects them.
std::u32string decode(std::string_view bytes);

// Encodes text; a Failure naming the first character the code page cannot
// represent (never a best-fit or '?' substitute).
std::string encode(std::u32string_view text);

// Encodes text, nothing when some character cannot be represented.
std::optional<std::string> try_encode(std::u32string_view text);

// Encodes text for logs and consoles: a character the code page cannot represent
// is written as \u{HEX}, so nothing is lost and nothing fails.
std::string encode_escaped(std::u32string_view text);

// The code page's number (1252 for the stand-in).
unsigned number();

// Whether the code page has one byte per character (the Windows-1252 family and the
// like): then every byte is a character of its own, and ASCII bytes are ASCII.
bool code_page_is_single_byte();

}  // namespace brimlox::codepage
