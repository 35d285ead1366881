/*
 * Splits RTF text into braces, control words, control symbols and text runs in one forward pass.
 * Each call of next decides by the first character and leaves at_ just behind the token, so tokens
 * follow one another without gaps. skip_group is built on next, and is_destination judges a token
 * that next has filled. find_group needs no Scanner: it searches the text directly.
 */
#include "rtf_scanner.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "documents.hpp"

namespace brimlox {

// At the end of the text `token` keeps what it held before the call.
bool Scanner::next(Token& token) {
    if (at_ >= text_.size()) return false;
    token = Token{};
    token.begin = at_;
    const char c = text_[at_];
    if (c == '{' || c == '}') {
        token.kind = c == '{' ? TokenKind::Open : TokenKind::Close;
        ++at_;
    } else if (c == '\\') {
        read_control(token);
    } else {
        token.kind = TokenKind::Text;
        while (at_ < text_.size() && text_[at_] != '{' && text_[at_] != '}' && text_[at_] != '\\')
            ++at_;
    }
    token.end = at_;
    return true;
}

bool Scanner::skip_group() {
    Token token;
    // Depth starts at 1 for the brace already read: "a{b}c}" takes it through 2 and 1 to 0.
    // Counting tokens keeps "\}" and the braces in \bin data out of it.
    for (int depth = 1; next(token);) {
        if (token.kind == TokenKind::Open) ++depth;
        if (token.kind == TokenKind::Close && --depth == 0) return true;
    }
    return false;
}

void Scanner::read_control(Token& token) {
    ++at_;
    if (at_ < text_.size() && is_letter(text_[at_])) {
        token.kind = TokenKind::Word;
        const std::size_t letters = at_;
        while (at_ < text_.size() && is_letter(text_[at_])) ++at_;
        token.name = text_.substr(letters, at_ - letters);
        read_parameter(token);
        // This space is part of the word, so it has to go before the data of \bin is counted.
        if (at_ < text_.size() && text_[at_] == ' ') ++at_;
        // \binN: N bytes of data follow, braces and backslashes among them.
        if (token.name == "bin" && token.param && *token.param > 0) skip_chars(*token.param);
        return;
    }
    token.kind = TokenKind::Symbol;
    // A backslash that ends the text is a Symbol one character long.
    if (at_ >= text_.size()) return;
    const bool hex = text_[at_] == '\'';
    skip_chars(hex ? 3 : 1);
}

void Scanner::read_parameter(Token& token) {
    token.param_begin = at_;
    std::size_t digits = at_;
    if (digits < text_.size() && text_[digits] == '-') ++digits;
    // A '-' without a digit behind it stays unread and begins the next token.
    if (digits >= text_.size() || !is_digit(text_[digits])) {
        token.param_end = at_;
        return;
    }
    long long value = 0;
    for (at_ = digits; at_ < text_.size() && is_digit(text_[at_]); ++at_) {
        // Past the limit the value stops growing, at 21474836479 at most, so a long run of digits
        // cannot overflow. The digits are still consumed, but param stays empty.
        if (value <= kLargestNumber) value = value * 10 + (text_[at_] - '0');
    }
    token.param_end = at_;
    if (value <= kLargestNumber) token.param = text_[token.param_begin] == '-' ? -value : value;
}

void Scanner::skip_chars(long long count) {
    for (; count > 0 && at_ < text_.size(); --count) next_stored(text_, at_);
}

bool is_destination(std::string_view text, const Token& first) {
    if (first.kind == TokenKind::Symbol)
        return text.substr(first.begin, first.end - first.begin) == "\\*";
    if (first.kind != TokenKind::Word) return false;
    static constexpr std::array<std::string_view, 30> kDestinations = {
        "fonttbl",  "colortbl", "stylesheet", "info",    "pict",      "object",
        "header",   "headerl",  "headerr",    "headerf", "footer",    "footerl",
        "footerr",  "footerf",  "footnote",   "fldinst", "listtable", "listoverridetable",
        "listtext", "pntext",   "pn",         "filetbl", "revtbl",    "rsidtbl",
        "xe",       "tc",       "txe",        "ftnsep",  "ftnsepc",   "ftncn"};
    return std::find(kDestinations.begin(), kDestinations.end(), first.name) != kDestinations.end();
}

std::size_t find_group(std::string_view text, std::string_view word) {
    const std::string opening = "{\\" + std::string(word);
    // The searcher keeps iterators into `opening`, which has to outlive it.
    const std::boyer_moore_horspool_searcher searcher(opening.begin(), opening.end());
    for (auto from = text.begin();;) {
        const auto found = std::search(from, text.end(), searcher);
        if (found == text.end()) return std::string_view::npos;
        const auto after = found + static_cast<std::ptrdiff_t>(opening.size());
        // A letter here means a longer word: a search for "pn" passes over "{\pntext".
        if (after == text.end() || !is_letter(*after))
            return static_cast<std::size_t>(found - text.begin());
        from = after;
    }
}

}  // namespace brimlox
