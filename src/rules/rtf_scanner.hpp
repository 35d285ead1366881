// Reading RTF text token by token (the stored form of a decoded file, in which every byte
// below 0x80 is the file's own byte): braces, control words and symbols, runs of text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace brimlox {

enum class TokenKind { Open, Close, Word, Symbol, Text };

// A brace, a control word (its letters, its parameter, and the one space that ends it), a
// control symbol ("\'fc" with its two hex digits), or a run of text up to the next of those.
struct Token {
    TokenKind kind = TokenKind::Text;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view name;           // a word's letters
    std::size_t param_begin = 0;     // a word's parameter, sign and digits, in the text
    std::size_t param_end = 0;       // where the letters end when there is none
    std::optional<long long> param;  // its value, none beyond kLargestNumber
};

// RTF's numbers are 32-bit: a larger one is no number of a table entry, and a table whose
// largest number is this one takes no more entries.
inline constexpr long long kLargestNumber = 2147483647;

inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Scanner {
  public:
    explicit Scanner(std::string_view text, std::size_t from = 0) : text_(text), at_(from) {}

    std::size_t at() const { return at_; }

    // The next token; false at the end of the text.
    bool next(Token& token);

    // Moves past the group whose opening brace was read last; false when the text ends
    // first.
    bool skip_group();

  private:
    void read_control(Token& token);
    void read_parameter(Token& token);
    void skip_chars(long long count);

    std::string_view text_;
    std::size_t at_;
};

inline bool is_word(const Token& token, std::string_view name) {
    return token.kind == TokenKind::Word && token.name == name;
}

// A paragraph mark as the rules count them: \par and every word that begins with it
// (\pard, \pararsid), as a search for "\par" finds them.
inline bool is_paragraph_word(const Token& token) {
    return token.kind == TokenKind::Word && token.name.substr(0, 3) == "par";
}

// Whether the group whose first token is `first` is a destination: text that is not the
// document's (\*, the tables, the document's information, pictures, headers and footers,
// footnotes, field instructions, list texts).
bool is_destination(std::string_view text, const Token& first);

// The opening brace of the first group that begins with the control word `word`; npos
// when there is none.
std::size_t find_group(std::string_view text, std::string_view word);

}  // namespace brimlox
