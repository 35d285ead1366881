#include "html_tokenizer.hpp"

#include <optional>
#include <type_traits>

#include "unicode.hpp"

namespace brimlox {

namespace {

// The scanning below runs over code points (char32_t) or over UTF-8 bytes (char);
// it compares characters with ASCII ones only, so both read a text the same way.
template <typename Char>
using View = std::basic_string_view<Char>;

constexpr std::size_t npos = std::u32string_view::npos;

// The character's value, with UTF-8 bytes above 0x7F staying above 0x7F.
template <typename Char>
char32_t code(Char c) {
    return static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(c));
}

template <typename Char>
bool is_space(Char ch) {
    const char32_t c = code(ch);
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r';
}

template <typename Char>
bool is_ascii_alpha(Char ch) {
    const char32_t c = code(ch);
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// Whether `text` holds the ASCII `word` at `at` (false when the text ends first).
template <typename Char>
bool has_at(View<Char> text, std::size_t at, std::string_view word) {
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (code(text[at + k]) != static_cast<char32_t>(word[k])) return false;
    }
    return true;
}

// Whether `text` holds `lower_word` at `at`, ignoring ASCII case.
template <typename Char>
bool has_word_at(View<Char> text, std::size_t at, std::u32string_view lower_word) {
    if (text.size() - at < lower_word.size()) return false;
    for (std::size_t k = 0; k < lower_word.size(); ++k) {
        if (ascii_lower(code(text[at + k])) != lower_word[k]) return false;
    }
    return true;
}

template <typename Char>
std::size_t find_char(View<Char> text, char c, std::size_t from) {
    return text.find(static_cast<Char>(c), from);
}

// The first occurrence of the ASCII `word` at or after `from`.
template <typename Char>
std::size_t find_ascii(View<Char> text, std::string_view word, std::size_t from) {
    for (std::size_t p = find_char(text, word[0], from); p != npos;
         p = find_char(text, word[0], p + 1)) {
        if (has_at(text, p, word)) return p;
    }
    return npos;
}

// The offset just past a terminator found at `found`; npos stays npos (the construct runs
// to the end of the text and is dropped).
std::size_t past(std::size_t found, std::size_t terminator_length) {
    return found == npos ? npos : found + terminator_length;
}

// Offsets become (line, column) here. The tokenizer asks in increasing order, so all the
// counting of one feed is a single pass over the text.
template <typename Char>
class LineCounter {
  public:
    // `utf8`: the text is UTF-8, and columns and offsets count its characters.
    LineCounter(View<Char> text, bool utf8) : text_(text), utf8_(utf8) {}

    HtmlTokenizer::TextPoint at(std::size_t offset) {
        const std::size_t previous_line_start = line_start_;
        // The next newline is remembered: many tags stand on one line, and each would
        // otherwise search the rest of the line again.
        for (;;) {
            if (!next_newline_known_) {
                next_newline_ = find_char(text_, '\n', counted_);
                next_newline_known_ = true;
            }
            if (next_newline_ == npos || next_newline_ >= offset) break;
            ++line_;
            line_start_ = next_newline_ + 1;
            counted_ = line_start_;
            next_newline_known_ = false;
        }
        if (offset > counted_) counted_ = offset;
        if (!utf8_) return {line_, offset - line_start_, offset};
        if (line_start_ != previous_line_start) line_start_chars_ = chars_to(line_start_);
        const std::size_t chars = chars_to(offset);
        return {line_, chars - line_start_chars_, chars};
    }

  private:
    // Characters in front of byte `offset`; asked in increasing order, so counted once.
    std::size_t chars_to(std::size_t offset) {
        if (offset < chars_counted_) {
            chars_counted_ = 0;
            chars_ = 0;
        }
        if constexpr (std::is_same_v<Char, char>) {
            chars_ += utf8_chars(text_.substr(chars_counted_, offset - chars_counted_));
        }
        chars_counted_ = offset;
        return chars_;
    }

    View<Char> text_;
    bool utf8_;
    std::size_t counted_ = 0;
    std::size_t next_newline_ = 0;  // the first at or after counted_, once known
    bool next_newline_known_ = false;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
    std::size_t line_start_chars_ = 0;
    std::size_t chars_counted_ = 0;
    std::size_t chars_ = 0;
};

// Comment content begins at `i`. Like browsers: "<!-->" and "<!--->" close at once, and
// "--!>" closes as well as "-->". Word's conditional comments ("<!--[if gte mso 9]>...
// <![endif]-->") are comments like any other and end at their final "-->".
template <typename Char>
std::size_t skip_comment(View<Char> text, std::size_t i) {
    if (has_at(text, i, ">")) return i + 1;
    if (has_at(text, i, "->")) return i + 2;
    for (std::size_t p = find_ascii(text, "--", i); p != npos; p = find_ascii(text, "--", p + 1)) {
        if (has_at(text, p + 2, ">")) return p + 3;
        if (has_at(text, p + 2, "!>")) return p + 4;
    }
    return npos;
}

// Everything opened by "<!" at `lt`: comments, CDATA sections (to "]]>"), and the rest
// (DOCTYPE, Word's "<![if !supportLists]>" and "<![endif]>") to the first '>'.
template <typename Char>
std::size_t skip_markup_declaration(View<Char> text, std::size_t lt) {
    if (has_at(text, lt, "<!--")) return skip_comment(text, lt + 4);
    if (has_at(text, lt, "<![CDATA[")) return past(find_ascii(text, "]]>", lt + 9), 3);
    return past(find_char(text, '>', lt + 2), 1);
}

struct Tag {
    std::size_t name_begin = 0;
    std::size_t name_end = 0;
    std::size_t end = 0;  // just past the closing '>'
    bool self_closing = false;
};

using Attribute = HtmlTokenizer::Attribute;

// The attributes of a tag, from just after its name, in the states HTML reads them with:
// only a '>' outside a quoted value ends the tag, and quoted values may hold newlines.
// Returns the offset past the '>' and whether a '/' stood right before it; nothing when
// the text ends first. With `out`, the attributes are put there as they are read.
template <typename Char>
std::optional<std::pair<std::size_t, bool>> scan_attributes(View<Char> text, std::size_t i,
                                                            std::vector<Attribute>* out) {
    enum class State { BeforeName, Name, AfterName, BeforeValue, Quoted, AfterQuoted, Unquoted };
    State state = State::BeforeName;
    bool slash = false;  // the previous character outside a value was a lone '/'
    Char quote = 0;
    const auto begin_name = [out](std::size_t at) {
        if (out != nullptr) out->push_back({at, at, at, at});
    };
    const auto end_name = [out](std::size_t at) {
        if (out != nullptr)
            out->back().name_end = out->back().value_begin = out->back().value_end = at;
    };
    const auto begin_value = [out](std::size_t at) {
        if (out != nullptr) out->back().value_begin = out->back().value_end = at;
    };
    const auto end_value = [out](std::size_t at) {
        if (out != nullptr) out->back().value_end = at;
    };
    for (; i < text.size(); ++i) {
        const Char ch = text[i];
        const char32_t c = code(ch);
        if (state == State::Quoted) {
            const std::size_t close = text.find(quote, i);
            if (close == npos) return std::nullopt;
            end_value(close);
            i = close;
            state = State::AfterQuoted;
            continue;
        }
        // Outside a quoted value a '>' ends the tag in every state, even right after '='.
        if (c == U'>') {
            if (state == State::Name) end_name(i);
            if (state == State::Unquoted) end_value(i);
            return std::pair{i + 1, slash};
        }
        slash = false;
        switch (state) {
            case State::BeforeName:
            case State::AfterQuoted:
                if (c == U'/') {
                    slash = true;
                    state = State::BeforeName;
                } else if (!is_space(ch)) {
                    begin_name(i);
                    state = State::Name;
                } else {
                    state = State::BeforeName;
                }
                break;
            case State::Name:
            case State::AfterName:
                if (c == U'/' || c == U'=' || is_space(ch)) {
                    if (state == State::Name) end_name(i);
                } else if (state == State::AfterName) {
                    begin_name(i);  // a name after a name: a new attribute
                }
                if (c == U'/') {
                    slash = true;
                    state = State::BeforeName;
                } else if (c == U'=') {
                    state = State::BeforeValue;
                } else if (is_space(ch)) {
                    state = State::AfterName;
                } else {
                    state = State::Name;
                }
                break;
            case State::BeforeValue:
                if (c == U'"' || c == U'\'') {
                    quote = ch;
                    begin_value(i + 1);
                    state = State::Quoted;
                } else if (!is_space(ch)) {
                    begin_value(i);
                    state = State::Unquoted;
                }
                break;
            case State::Unquoted:
                // A '/' in an unquoted value belongs to the value ("<a href=x/>").
                if (is_space(ch)) {
                    end_value(i);
                    state = State::BeforeName;
                }
                break;
            case State::Quoted:
                break;
        }
    }
    return std::nullopt;
}

// A start or end tag whose name begins at `name_begin` (an ASCII letter); its attributes
// go to `attributes_out`, when given.
template <typename Char>
std::optional<Tag> read_tag(View<Char> text, std::size_t name_begin,
                            std::vector<Attribute>* attributes_out = nullptr) {
    std::size_t i = name_begin;
    while (i < text.size() && !is_space(text[i]) && code(text[i]) != U'/' && code(text[i]) != U'>')
        ++i;
    if (attributes_out != nullptr) attributes_out->clear();
    const auto attributes = scan_attributes(text, i, attributes_out);
    if (!attributes) return std::nullopt;
    return Tag{name_begin, i, attributes->first, attributes->second};
}

// Script and style content is raw text up to the element's own end tag: "</" and the name
// in any case, then a space, '/' or '>'. Returns where that end tag opens.
template <typename Char>
std::size_t find_raw_text_end(View<Char> text, std::size_t i, std::u32string_view lower_name) {
    for (std::size_t p = find_ascii(text, "</", i); p != npos; p = find_ascii(text, "</", p + 1)) {
        const std::size_t after_name = p + 2 + lower_name.size();
        if (has_word_at(text, p + 2, lower_name) && after_name < text.size()) {
            const Char c = text[after_name];
            if (is_space(c) || code(c) == U'/' || code(c) == U'>') return p;
        }
    }
    return npos;
}

// A tag name's character as reported: a UTF-8 character above U+007F is not decoded,
// its first byte is reported as U+FFFD.
char32_t name_char(char c) {
    const char32_t value = code(c);
    return value < 0x80 ? ascii_lower(value) : U'\uFFFD';
}
char32_t name_char(char32_t c) { return ascii_lower(c); }

// A UTF-8 byte that continues a character: it adds nothing to the name.
bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool continues_character(char32_t) { return false; }

}  // namespace

void HtmlTokenizer::feed(std::u32string_view text) { tokenize(text, false); }

void HtmlTokenizer::feed_utf8(std::string_view text) { tokenize(text, true); }

template <typename Char>
void HtmlTokenizer::tokenize(std::basic_string_view<Char> text, bool utf8) {
    LineCounter<Char> lines(text, utf8);
    const auto lowered = [this, text](const Tag& tag) {
        name_.clear();
        for (std::size_t k = tag.name_begin; k < tag.name_end; ++k) {
            if (!continues_character(text[k])) name_.push_back(name_char(text[k]));
        }
        return std::u32string_view(name_);
    };
    std::vector<Attribute>* const collected = reports_attributes() ? &attributes_ : nullptr;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t lt = find_char(text, '<', i);
        if (lt == npos || lt + 1 == text.size()) return;
        if (lt == watched_) watched_opened_ = true;
        const char32_t next = code(text[lt + 1]);
        if (next == U'!') {
            i = skip_markup_declaration(text, lt);
        } else if (next == U'?') {
            i = past(find_char(text, '>', lt + 2), 1);
        } else if (next == U'/') {
            if (lt + 2 == text.size()) return;
            if (code(text[lt + 2]) == U'>') {
                i = lt + 3;  // "</>" is dropped
            } else if (!is_ascii_alpha(text[lt + 2])) {
                i = past(find_char(text, '>', lt + 2), 1);  // "</ x>" and the like: a bogus comment
            } else {
                const auto tag = read_tag(text, lt + 2);
                if (!tag) return;
                const std::u32string_view name = lowered(*tag);
                if (reports(name)) handle_endtag(name, lines.at(lt));
                i = tag->end;
            }
        } else if (is_ascii_alpha(text[lt + 1])) {
            const auto tag = read_tag(text, lt + 1, collected);
            if (!tag) return;
            const std::u32string_view name = lowered(*tag);
            if (reports(name)) {
                const TextPoint at = lines.at(lt);
                handle_starttag(name, at, lines.at(tag->end));
                if (tag->self_closing) handle_endtag(name, at);
            }
            i = tag->end;
            if (name == U"script" || name == U"style") i = find_raw_text_end(text, i, name);
        } else {
            i = lt + 1;  // a '<' that opens nothing ("a < b") is text
        }
    }
}

bool HtmlTokenizer::reports(std::u32string_view) const { return true; }

void HtmlTokenizer::handle_starttag(std::u32string_view, TextPoint, TextPoint) {}

void HtmlTokenizer::handle_endtag(std::u32string_view, TextPoint) {}

}  // namespace brimlox
