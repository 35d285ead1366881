#include "html_tokenizer.hpp"

#include <optional>

namespace brimlox {

namespace {

constexpr std::size_t npos = std::u32string_view::npos;

bool is_space(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r';
}

bool is_ascii_alpha(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// HTML lower-cases tag names in ASCII only.
char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c; }

// Whether `text` holds `lower_word` at `at`, ignoring ASCII case.
bool has_word_at(std::u32string_view text, std::size_t at, std::u32string_view lower_word) {
    if (text.size() - at < lower_word.size()) return false;
    for (std::size_t k = 0; k < lower_word.size(); ++k) {
        if (ascii_lower(text[at + k]) != lower_word[k]) return false;
    }
    return true;
}

// The offset just past a terminator found at `found`; npos stays npos (the construct runs
// to the end of the text and is dropped).
std::size_t past(std::size_t found, std::size_t terminator_length) {
    return found == npos ? npos : found + terminator_length;
}

// Offsets become (line, column) here. The tokenizer asks in increasing order, so all the
// counting of one feed is a single pass over the text.
class LineCounter {
  public:
    explicit LineCounter(std::u32string_view text) : text_(text) {}

    HtmlTokenizer::TextPoint at(std::size_t offset) {
        for (; counted_ < offset; ++counted_) {
            if (text_[counted_] == U'\n') {
                ++line_;
                line_start_ = counted_ + 1;
            }
        }
        return {line_, offset - line_start_};
    }

  private:
    std::u32string_view text_;
    std::size_t counted_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
};

// Comment content begins at `i`. Like browsers: "<!-->" and "<!--->" close at once, and
// "--!>" closes as well as "-->". Word's conditional comments ("<!--[if gte mso 9]>...
// <![endif]-->") are comments like any other and end at their final "-->".
std::size_t skip_comment(std::u32string_view text, std::size_t i) {
    if (text.substr(i, 1) == U">") return i + 1;
    if (text.substr(i, 2) == U"->") return i + 2;
    for (std::size_t p = text.find(U"--", i); p != npos; p = text.find(U"--", p + 1)) {
        if (text.substr(p + 2, 1) == U">") return p + 3;
        if (text.substr(p + 2, 2) == U"!>") return p + 4;
    }
    return npos;
}

// Everything opened by "<!" at `lt`: comments, CDATA sections (to "]]>"), and the rest
// (DOCTYPE, Word's "<![if !supportLists]>" and "<![endif]>") to the first '>'.
std::size_t skip_markup_declaration(std::u32string_view text, std::size_t lt) {
    if (text.substr(lt, 4) == U"<!--") return skip_comment(text, lt + 4);
    if (text.substr(lt, 9) == U"<![CDATA[") return past(text.find(U"]]>", lt + 9), 3);
    return past(text.find(U'>', lt + 2), 1);
}

struct Tag {
    std::size_t name_begin = 0;
    std::size_t name_end = 0;
    std::size_t end = 0;  // just past the closing '>'
    bool self_closing = false;
};

// The attributes of a tag, from just after its name, in the states HTML reads them with:
// only a '>' outside a quoted value ends the tag, and quoted values may hold newlines.
// Returns the offset past the '>' and whether a '/' stood right before it; nothing when
// the text ends first.
std::optional<std::pair<std::size_t, bool>> scan_attributes(std::u32string_view text,
                                                            std::size_t i) {
    enum class State { BeforeName, Name, AfterName, BeforeValue, Quoted, AfterQuoted, Unquoted };
    State state = State::BeforeName;
    bool slash = false;  // the previous character outside a value was a lone '/'
    char32_t quote = 0;
    for (; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (state == State::Quoted) {
            const std::size_t close = text.find(quote, i);
            if (close == npos) return std::nullopt;
            i = close;
            state = State::AfterQuoted;
            continue;
        }
        // Outside a quoted value a '>' ends the tag in every state, even right after '='.
        if (c == U'>') return std::pair{i + 1, slash};
        slash = false;
        switch (state) {
            case State::BeforeName:
            case State::AfterQuoted:
                if (c == U'/') {
                    slash = true;
                    state = State::BeforeName;
                } else if (!is_space(c)) {
                    state = State::Name;
                } else {
                    state = State::BeforeName;
                }
                break;
            case State::Name:
            case State::AfterName:
                if (c == U'/') {
                    slash = true;
                    state = State::BeforeName;
                } else if (c == U'=') {
                    state = State::BeforeValue;
                } else if (is_space(c)) {
                    state = State::AfterName;
                } else {
                    state = State::Name;
                }
                break;
            case State::BeforeValue:
                if (c == U'"' || c == U'\'') {
                    quote = c;
                    state = State::Quoted;
                } else if (!is_space(c)) {
                    state = State::Unquoted;
                }
                break;
            case State::Unquoted:
                // A '/' in an unquoted value belongs to the value ("<a href=x/>").
                if (is_space(c)) state = State::BeforeName;
                break;
            case State::Quoted:
                break;
        }
    }
    return std::nullopt;
}

// A start or end tag whose name begins at `name_begin` (an ASCII letter).
std::optional<Tag> read_tag(std::u32string_view text, std::size_t name_begin) {
    std::size_t i = name_begin;
    while (i < text.size() && !is_space(text[i]) && text[i] != U'/' && text[i] != U'>') ++i;
    const auto attributes = scan_attributes(text, i);
    if (!attributes) return std::nullopt;
    return Tag{name_begin, i, attributes->first, attributes->second};
}

// Script and style content is raw text up to the element's own end tag: "</" and the name
// in any case, then a space, '/' or '>'. Returns where that end tag opens.
std::size_t find_raw_text_end(std::u32string_view text, std::size_t i,
                              std::u32string_view lower_name) {
    for (std::size_t p = text.find(U"</", i); p != npos; p = text.find(U"</", p + 1)) {
        const std::size_t after_name = p + 2 + lower_name.size();
        if (has_word_at(text, p + 2, lower_name) && after_name < text.size()) {
            const char32_t c = text[after_name];
            if (is_space(c) || c == U'/' || c == U'>') return p;
        }
    }
    return npos;
}

}  // namespace

void HtmlTokenizer::feed(std::u32string_view text) {
    LineCounter lines(text);
    const auto lowered = [this, text](const Tag& tag) {
        name_.clear();
        for (std::size_t k = tag.name_begin; k < tag.name_end; ++k) {
            name_.push_back(ascii_lower(text[k]));
        }
        return std::u32string_view(name_);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t lt = text.find(U'<', i);
        if (lt == npos || lt + 1 == text.size()) return;
        const char32_t next = text[lt + 1];
        if (next == U'!') {
            i = skip_markup_declaration(text, lt);
        } else if (next == U'?') {
            i = past(text.find(U'>', lt + 2), 1);
        } else if (next == U'/') {
            if (lt + 2 == text.size()) return;
            if (text[lt + 2] == U'>') {
                i = lt + 3;  // "</>" is dropped
            } else if (!is_ascii_alpha(text[lt + 2])) {
                i = past(text.find(U'>', lt + 2), 1);  // "</ x>" and the like: a bogus comment
            } else {
                const auto tag = read_tag(text, lt + 2);
                if (!tag) return;
                handle_endtag(lowered(*tag), lines.at(lt));
                i = tag->end;
            }
        } else if (is_ascii_alpha(next)) {
            const auto tag = read_tag(text, lt + 1);
            if (!tag) return;
            const std::u32string_view name = lowered(*tag);
            const TextPoint at = lines.at(lt);
            handle_starttag(name, at, lines.at(tag->end));
            if (tag->self_closing) handle_endtag(name, at);
            i = tag->end;
            if (name == U"script" || name == U"style") i = find_raw_text_end(text, i, name);
        } else {
            i = lt + 1;  // a '<' that opens nothing ("a < b") is text
        }
    }
}

void HtmlTokenizer::handle_starttag(std::u32string_view, TextPoint, TextPoint) {}

void HtmlTokenizer::handle_endtag(std::u32string_view, TextPoint) {}

}  // namespace brimlox
