#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "rules.hpp"

namespace brimlox {

namespace {

constexpr std::u32string_view kParagraphMark = U"\\par";
constexpr std::u32string_view kClosingBrace = U"}";

// The list's last paragraph mark and the first closing brace after it.
struct LastParagraph {
    Position mark;
    Position brace;
};

// The search for the brace runs to the end of the list: word processors commonly end the
// file with its final brace and no newline, and that brace counts. It is the first brace of
// the tail that `copy_range` would cut from the mark to the end, searched in place.
LastParagraph last_paragraph(const Lines& lines, std::string_view par_hint,
                             std::string_view brace_hint) {
    const Position par = find_position(lines, kParagraphMark, par_hint, kSearchFromEnd);
    const Position brace = find_from(lines, kClosingBrace, par);
    if (brace.line < lines.size()) return {par, brace};
    fail("_get_multi_line_index failed. Failed to get {}", brace_hint);
}

Position brace_after_last_paragraph(const Lines& lines, std::string_view par_hint,
                                    std::string_view brace_hint) {
    return last_paragraph(lines, par_hint, brace_hint).brace;
}

// The last paragraph mark lying wholly in front of `word`.
Position disclaimer_start(const Lines& lines, Position word, std::string_view hint) {
    return find_position_before(lines, kParagraphMark, hint, word);
}

// From the paragraph mark in front of the disclaimer word through the brace after the
// last paragraph mark.
std::pair<Position, Position> old_disclaimer(const Lines& rtf_lines) {
    const Position word = find_position(rtf_lines, kDisclaimerWord, "Disclaimer tag in rtf lines.");
    const Position start = disclaimer_start(rtf_lines, word, "Disclaimer start in rtf lines.");
    const Position end = brace_after_last_paragraph(rtf_lines, "last par in rtf lines.",
                                                    "Disclaimer end in rtf lines.");
    return {start, {end.line, end.column + 1}};
}

LastParagraph insertion_point(const Lines& signature_lines_rtf) {
    return last_paragraph(signature_lines_rtf, "last par in rtf lines when inserting disclaimer.",
                          "closing bracket in rtf lines when inserting disclaimer.");
}

// ---------------------------------------------------------------------------------------
// Reading RTF text (the stored form of the decoded file, in which every byte below 0x80 is
// the file's own byte).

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
constexpr long long kLargestNumber = 2147483647;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Scanner {
  public:
    explicit Scanner(std::string_view text, std::size_t from = 0) : text_(text), at_(from) {}

    std::size_t at() const { return at_; }

    bool next(Token& token) {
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
            while (at_ < text_.size() && text_[at_] != '{' && text_[at_] != '}' &&
                   text_[at_] != '\\')
                ++at_;
        }
        token.end = at_;
        return true;
    }

    // Moves past the group whose opening brace was read last; false when the text ends
    // first.
    bool skip_group() {
        Token token;
        for (int depth = 1; next(token);) {
            if (token.kind == TokenKind::Open) ++depth;
            if (token.kind == TokenKind::Close && --depth == 0) return true;
        }
        return false;
    }

  private:
    void read_control(Token& token) {
        ++at_;
        if (at_ < text_.size() && is_letter(text_[at_])) {
            token.kind = TokenKind::Word;
            const std::size_t letters = at_;
            while (at_ < text_.size() && is_letter(text_[at_])) ++at_;
            token.name = text_.substr(letters, at_ - letters);
            read_parameter(token);
            if (at_ < text_.size() && text_[at_] == ' ') ++at_;
            // \binN: N bytes of data follow, braces and backslashes among them.
            if (token.name == "bin" && token.param && *token.param > 0) skip_chars(*token.param);
            return;
        }
        token.kind = TokenKind::Symbol;
        if (at_ >= text_.size()) return;
        const bool hex = text_[at_] == '\'';
        skip_chars(hex ? 3 : 1);
    }

    void read_parameter(Token& token) {
        token.param_begin = at_;
        std::size_t digits = at_;
        if (digits < text_.size() && text_[digits] == '-') ++digits;
        if (digits >= text_.size() || !is_digit(text_[digits])) {
            token.param_end = at_;
            return;
        }
        long long value = 0;
        for (at_ = digits; at_ < text_.size() && is_digit(text_[at_]); ++at_) {
            if (value <= kLargestNumber) value = value * 10 + (text_[at_] - '0');
        }
        token.param_end = at_;
        if (value <= kLargestNumber) token.param = text_[token.param_begin] == '-' ? -value : value;
    }

    void skip_chars(long long count) {
        for (; count > 0 && at_ < text_.size(); --count) next_stored(text_, at_);
    }

    std::string_view text_;
    std::size_t at_;
};

bool is_word(const Token& token, std::string_view name) {
    return token.kind == TokenKind::Word && token.name == name;
}

// The opening brace of the first group that begins with the control word `word`; npos
// when there is none.
std::size_t find_group(std::string_view text, std::string_view word) {
    const std::string opening = "{\\" + std::string(word);
    const std::boyer_moore_horspool_searcher searcher(opening.begin(), opening.end());
    for (auto from = text.begin();;) {
        const auto found = std::search(from, text.end(), searcher);
        if (found == text.end()) return std::string_view::npos;
        const auto after = found + static_cast<std::ptrdiff_t>(opening.size());
        if (after == text.end() || !is_letter(*after))
            return static_cast<std::size_t>(found - text.begin());
        from = after;
    }
}

// ---------------------------------------------------------------------------------------
// The font and colour tables.

// One font of a font table: its number, what makes two fonts the same (the name, the text
// in front of its ';' without control words and groups, and the \fcharset), and where it
// stands.
struct FontEntry {
    long long number = 0;
    bool numbered = false;
    std::string name;
    bool named = false;  // its ';' was read
    std::optional<long long> charset;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t number_begin = 0;  // the number's digits
    std::size_t number_end = 0;

    bool same_font(const FontEntry& other) const {
        return name == other.name && charset == other.charset;
    }

    // Reads a token that belongs to the entry's own level.
    void take(std::string_view text, const Token& token) {
        if (token.kind == TokenKind::Word) {
            if (token.name == "f" && token.param && !numbered) {
                number = *token.param;
                numbered = true;
                number_begin = token.param_begin;
                number_end = token.param_end;
            } else if (token.name == "fcharset" && token.param && !charset) {
                charset = token.param;
            }
            return;
        }
        if (named) return;
        if (token.kind == TokenKind::Symbol) {
            name += text.substr(token.begin, token.end - token.begin);
            return;
        }
        for (std::size_t i = token.begin; i < token.end && !named; ++i) {
            const char c = text[i];
            if (c == ';') {
                named = true;
            } else if (c != '\r' && c != '\n') {
                name.push_back(c);
            }
        }
    }
};

struct FontTable {
    std::vector<FontEntry> entries;  // those with a number
    std::size_t append_at = 0;       // behind its last whole entry
    std::size_t end = 0;             // behind its closing brace
};

// A scanner behind the word that names the table whose group opens at `open`; that word's
// end is where entries go in a table that has none.
Scanner table_scanner(std::string_view text, std::size_t open, std::size_t& append_at) {
    Scanner scanner(text, open + 1);
    Token word;
    scanner.next(word);
    append_at = word.end;
    return scanner;
}

// The table whose group opens at `open`; nothing when the text ends inside it. An entry is
// a group, or (as some writers put them) the words and text up to a ';' outside one.
std::optional<FontTable> read_font_table(std::string_view text, std::size_t open) {
    FontTable table;
    Scanner scanner = table_scanner(text, open, table.append_at);
    Token token;
    std::optional<FontEntry> loose;
    const auto finish = [&](FontEntry entry, std::size_t end) {
        entry.end = end;
        table.append_at = end;
        if (entry.numbered) table.entries.push_back(std::move(entry));
    };
    while (scanner.next(token)) {
        if (token.kind == TokenKind::Close) {
            table.end = token.end;
            return table;
        }
        if (token.kind == TokenKind::Open) {
            if (loose) {
                if (!scanner.skip_group()) return std::nullopt;
                continue;
            }
            FontEntry entry;
            entry.begin = token.begin;
            bool closed = false;
            while (!closed && scanner.next(token)) {
                if (token.kind == TokenKind::Close) {
                    closed = true;
                } else if (token.kind == TokenKind::Open) {
                    if (!scanner.skip_group()) return std::nullopt;
                } else {
                    entry.take(text, token);
                }
            }
            if (!closed) return std::nullopt;
            finish(std::move(entry), token.end);
            continue;
        }
        // Words and text outside a group: a loose entry, to its ';'.
        std::size_t from = token.begin;
        while (from < token.end) {
            if (!loose) {
                if (token.kind == TokenKind::Text) {
                    const std::size_t start = text.find_first_not_of(" \t\r\n", from);
                    if (start == std::string_view::npos || start >= token.end) break;
                    from = start;
                }
                loose.emplace();
                loose->begin = from;
            }
            Token part = token;
            part.begin = from;
            loose->take(text, part);
            if (!loose->named) break;
            const std::size_t semicolon =
                token.kind == TokenKind::Text ? text.find(';', from) + 1 : token.end;
            finish(std::move(*loose), semicolon);
            loose.reset();
            from = semicolon;
        }
    }
    return std::nullopt;
}

struct Rgb {
    long long red = 0;
    long long green = 0;
    long long blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// An entry without a red, green or blue word is "auto".
using Colour = std::optional<Rgb>;

struct ColourTable {
    std::vector<Colour> entries;
    std::size_t append_at = 0;  // behind its last ';'
};

std::optional<ColourTable> read_colour_table(std::string_view text, std::size_t open) {
    ColourTable table;
    Scanner scanner = table_scanner(text, open, table.append_at);
    Token token;
    Colour entry;
    while (scanner.next(token)) {
        switch (token.kind) {
            case TokenKind::Close:
                return table;
            case TokenKind::Open:
                if (!scanner.skip_group()) return std::nullopt;
                break;
            case TokenKind::Word:
                if (token.param &&
                    (token.name == "red" || token.name == "green" || token.name == "blue")) {
                    if (!entry) entry.emplace();
                    long long& part = token.name == "red"     ? entry->red
                                      : token.name == "green" ? entry->green
                                                              : entry->blue;
                    part = *token.param;
                }
                break;
            case TokenKind::Symbol:
                break;
            case TokenKind::Text:
                for (std::size_t i = token.begin; i < token.end; ++i) {
                    if (text[i] != ';') continue;
                    table.entries.push_back(entry);
                    entry.reset();
                    table.append_at = i + 1;
                }
                break;
        }
    }
    return std::nullopt;
}

std::string colour_text(const Colour& colour) {
    if (!colour) return ";";
    return "\\red" + std::to_string(colour->red) + "\\green" + std::to_string(colour->green) +
           "\\blue" + std::to_string(colour->blue) + ";";
}

// ---------------------------------------------------------------------------------------
// The character formatting in effect at a place of the set's file.

struct CharFormat {
    std::optional<long long> font;  // none: the default font
    long long size = 24;
    long long colour = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

bool turns_on(const Token& token) { return !token.param || *token.param != 0; }

// The groups the formatting scan passes over: what they hold is not the document's text.
bool is_destination(std::string_view text, const Token& first) {
    if (first.kind == TokenKind::Symbol)
        return text.substr(first.begin, first.end - first.begin) == "\\*";
    return is_word(first, "fonttbl") || is_word(first, "colortbl") ||
           is_word(first, "stylesheet") || is_word(first, "info");
}

struct StartFormat {
    CharFormat format;
    long long default_font = 0;
};

// The formatting in effect at `limit`, and the set's \deff.
StartFormat format_at(std::string_view text, std::size_t limit) {
    StartFormat result;
    std::optional<long long> deff;
    std::vector<CharFormat> saved;
    CharFormat& f = result.format;
    Scanner scanner(text);
    Token token;
    while (scanner.next(token) && token.begin < limit) {
        if (token.kind == TokenKind::Open) {
            Scanner ahead = scanner;
            Token first;
            if (ahead.next(first) && is_destination(text, first)) {
                if (!scanner.skip_group() || scanner.at() > limit) break;
                continue;
            }
            saved.push_back(f);
        } else if (token.kind == TokenKind::Close) {
            if (!saved.empty()) {
                f = saved.back();
                saved.pop_back();
            }
        } else if (token.kind == TokenKind::Word) {
            const std::string_view w = token.name;
            if (w == "plain") {
                f = CharFormat{};
            } else if (w == "deff" && token.param && !deff) {
                deff = token.param;
            } else if (w == "f" && token.param) {
                f.font = token.param;
            } else if (w == "fs" && token.param) {
                f.size = *token.param;
            } else if (w == "cf" && token.param) {
                f.colour = *token.param;
            } else if (w == "b") {
                f.bold = turns_on(token);
            } else if (w == "i") {
                f.italic = turns_on(token);
            } else if (w == "ul") {
                f.underline = turns_on(token);
            } else if (w == "ulnone") {
                f.underline = false;
            }
        }
    }
    result.default_font = deff.value_or(0);
    if (!f.font) f.font = result.default_font;
    return result;
}

bool is_font_word(std::string_view w) { return w == "f" || w == "af"; }

bool is_colour_word(std::string_view w) {
    return w == "cf" || w == "cb" || w == "highlight" || w == "chcbpat" || w == "chcfpat" ||
           w == "ulc" || w == "brdrcf" || w == "cbpat" || w == "cfpat";
}

// A set's font entry that holds the disclaimer word, a paragraph mark or what opens a font or
// colour table is not carried into a signature's table: a later run would find it in front of
// the disclaimer, or take it for the table, and work from there.
bool can_carry(std::string_view entry) {
    const std::string word = stored_text(kDisclaimerWord);
    const std::string mark = stored_text(kParagraphMark);
    for (const std::string_view found :
         {std::string_view(word), std::string_view(mark), std::string_view("{\\fonttbl"),
          std::string_view("{\\colortbl")}) {
        if (entry.find(found) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// What the rule works out once from the set's file for every signature of a run.

struct RtfSetStyles {
    // A place in the block where the signature's numbers go.
    enum class Hole { Font, Colour, AfterPlain };
    struct Place {
        std::size_t begin;
        std::size_t end;  // the digits [begin, end) are replaced; for AfterPlain begin == end
        Hole hole;
        long long number;
    };

    // The set's fonts by number, each with its whole entry's text and its number's place
    // in that text; the first of a number counts.
    struct SetFont {
        FontEntry entry;
        std::string text;
    };
    std::map<long long, SetFont> fonts;
    std::map<long long, Colour> colours;

    CharFormat start;
    long long default_font = 0;
    std::size_t start_at = 0;  // behind the block's first control word
    std::vector<Place> places;
    // The set's numbers the block uses that its tables hold, in ascending order.
    std::vector<long long> used_fonts;
    std::vector<long long> used_colours;
};

namespace {

void read_set_tables(std::string_view text, RtfSetStyles& styles) {
    if (const std::size_t open = find_group(text, "fonttbl"); open != std::string_view::npos) {
        if (const auto table = read_font_table(text, open)) {
            for (const FontEntry& entry : table->entries) {
                std::string whole(text.substr(entry.begin, entry.end - entry.begin));
                if (!can_carry(whole)) continue;
                RtfSetStyles::SetFont font{entry, std::move(whole)};
                font.entry.number_begin -= entry.begin;
                font.entry.number_end -= entry.begin;
                styles.fonts.try_emplace(entry.number, std::move(font));
            }
        }
    }
    if (const std::size_t open = find_group(text, "colortbl"); open != std::string_view::npos) {
        if (const auto table = read_colour_table(text, open)) {
            for (std::size_t i = 0; i < table->entries.size(); ++i)
                styles.colours.emplace(static_cast<long long>(i), table->entries[i]);
        }
    }
}

void read_block(std::string_view block, RtfSetStyles& styles) {
    Scanner scanner(block);
    Token token;
    bool first = true;
    while (scanner.next(token)) {
        if (first && token.kind == TokenKind::Word) styles.start_at = token.end;
        first = false;
        if (token.kind != TokenKind::Word) continue;
        using Hole = RtfSetStyles::Hole;
        if (token.name == "plain") {
            styles.places.push_back({token.param_end, token.param_end, Hole::AfterPlain, 0});
        } else if (token.param && (is_font_word(token.name) || is_colour_word(token.name))) {
            styles.places.push_back({token.param_begin, token.param_end,
                                     is_font_word(token.name) ? Hole::Font : Hole::Colour,
                                     *token.param});
        }
    }
}

template <typename Table>
void add_used(const Table& table, long long number, std::vector<long long>& used) {
    if (table.count(number) != 0) used.push_back(number);
}

void sort_unique(std::vector<long long>& numbers) {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

std::shared_ptr<const RtfSetStyles> read_set_styles(const Lines& set, Position start,
                                                    const Lines& block) {
    auto styles = std::make_shared<RtfSetStyles>();
    const std::string_view text = set.text();
    read_set_tables(text, *styles);
    const StartFormat at_start = format_at(text, set.byte_of(start.line, start.column));
    styles->start = at_start.format;
    styles->default_font = at_start.default_font;
    read_block(block.text(), *styles);
    add_used(styles->fonts, *styles->start.font, styles->used_fonts);
    add_used(styles->colours, styles->start.colour, styles->used_colours);
    for (const RtfSetStyles::Place& place : styles->places) {
        switch (place.hole) {
            case RtfSetStyles::Hole::Font:
                add_used(styles->fonts, place.number, styles->used_fonts);
                break;
            case RtfSetStyles::Hole::Colour:
                add_used(styles->colours, place.number, styles->used_colours);
                break;
            case RtfSetStyles::Hole::AfterPlain:
                add_used(styles->fonts, styles->default_font, styles->used_fonts);
                break;
        }
    }
    sort_unique(styles->used_fonts);
    sort_unique(styles->used_colours);
    return styles;
}

// ---------------------------------------------------------------------------------------
// Into one signature.

// Text to put into the signature at a byte offset.
struct Edit {
    std::size_t at;
    std::string text;
};

// Where the signature's tables may grow: not between its last paragraph mark and the brace
// the block goes in front of. A brace put there would be the first after the mark the next
// time, and the block would go elsewhere.
struct Growth {
    std::size_t mark;
    std::size_t block;
    bool allowed_at(std::size_t at) const { return at <= mark || at > block; }
};

// The signature's numbers for the set's, and what its tables get.
struct Renumbering {
    std::map<long long, long long> fonts;
    std::map<long long, long long> colours;
    std::vector<Edit> edits;

    std::string font(long long number) const { return mapped(fonts, number); }
    std::string colour(long long number) const { return mapped(colours, number); }

  private:
    static std::string mapped(const std::map<long long, long long>& map, long long number) {
        const auto it = map.find(number);
        return std::to_string(it == map.end() ? number : it->second);
    }
};

// A signature without a font table, or with one that holds no font, keeps the font words;
// one whose table cannot grow keeps those of the fonts it lacks.
void renumber_fonts(const RtfSetStyles& styles, const std::optional<FontTable>& table,
                    Growth growth, Renumbering& out) {
    if (!table || table->entries.empty()) return;
    std::vector<FontEntry> entries = table->entries;
    long long largest = entries.front().number;
    for (const FontEntry& entry : entries) largest = std::max(largest, entry.number);
    const bool can_grow = growth.allowed_at(table->append_at);
    std::string added;
    for (const long long number : styles.used_fonts) {
        const RtfSetStyles::SetFont& font = styles.fonts.at(number);
        auto same = std::find_if(entries.begin(), entries.end(),
                                 [&](const FontEntry& e) { return e.same_font(font.entry); });
        if (same == entries.end()) {
            if (!can_grow || largest == kLargestNumber) continue;
            // Found by the next font of the same name, and by the next run.
            entries.push_back(font.entry);
            same = entries.end() - 1;
            same->number = ++largest;
            added += font.text.substr(0, font.entry.number_begin) + std::to_string(same->number) +
                     font.text.substr(font.entry.number_end);
        }
        out.fonts[number] = same->number;
    }
    if (!added.empty()) out.edits.push_back({table->append_at, std::move(added)});
}

// Where a colour table goes that the signature lacks: behind its font table, or behind
// \rtfN where it has none.
std::optional<std::size_t> place_for_colour_table(std::string_view text, std::size_t font_open,
                                                  const std::optional<FontTable>& fonts) {
    if (fonts) return fonts->end;
    if (font_open != std::string_view::npos) return std::nullopt;
    Scanner scanner(text);
    Token open;
    Token word;
    if (scanner.next(open) && open.kind == TokenKind::Open && scanner.next(word) &&
        is_word(word, "rtf"))
        return word.end;
    return std::nullopt;
}

void renumber_colours(std::string_view text, const RtfSetStyles& styles, std::size_t font_open,
                      const std::optional<FontTable>& fonts, Growth growth, Renumbering& out) {
    if (styles.used_colours.empty()) return;
    std::vector<Colour> entries;
    std::size_t at = 0;
    std::string prefix;
    std::string suffix;
    const std::size_t open = find_group(text, "colortbl");
    if (open != std::string_view::npos) {
        const auto table = read_colour_table(text, open);
        if (!table) return;
        entries = table->entries;
        at = table->append_at;
    } else {
        const auto place = place_for_colour_table(text, font_open, fonts);
        if (!place) return;
        at = *place;
        prefix = "{\\colortbl";
        suffix = "}";
    }
    // Index 0 is "auto" for the signature's own text: a table without entries gets that
    // entry first when anything is added.
    if (entries.empty()) {
        entries.emplace_back();
        prefix += ";";
    }
    const bool can_grow = growth.allowed_at(at);
    std::string added;
    for (const long long number : styles.used_colours) {
        const Colour& colour = styles.colours.at(number);
        auto same = std::find(entries.begin(), entries.end(), colour);
        if (same == entries.end()) {
            if (!can_grow) continue;
            entries.push_back(colour);
            same = entries.end() - 1;
            added += colour_text(colour);
        }
        out.colours[number] = same - entries.begin();
    }
    if (!added.empty()) out.edits.push_back({at, prefix + added + suffix});
}

Renumbering renumber(std::string_view text, const RtfSetStyles& styles, Growth growth) {
    Renumbering out;
    const std::size_t font_open = find_group(text, "fonttbl");
    std::optional<FontTable> fonts;
    if (font_open != std::string_view::npos) fonts = read_font_table(text, font_open);
    renumber_fonts(styles, fonts, growth, out);
    renumber_colours(text, styles, font_open, fonts, growth, out);
    return out;
}

// Builds a list from stored text, each entry ending behind a '\n'.
class ListBuilder {
  public:
    explicit ListBuilder(const Lines& from) : from_(from), text_(from.text()) {}

    // Copies the source up to `offset`, keeping its entries; what is put at the end of an
    // entry goes on that entry unless it ends a line.
    void copy_to(std::size_t offset) {
        for (; entry_ < from_.size() && ends_before(from_.entry_end(entry_), offset); ++entry_) {
            out_.append(text_, at_, from_.entry_end(entry_) - at_);
            at_ = from_.entry_end(entry_);
            ends_.push_back(out_.size());
        }
        out_.append(text_, at_, offset - at_);
        at_ = offset;
    }
    void put(std::string_view more) { out_ += more; }
    void skip_to(std::size_t offset) { at_ = offset; }

    Lines finish() {
        copy_to(text_.size());
        for (; entry_ < from_.size(); ++entry_) ends_.push_back(out_.size());
        if (ends_.empty() || ends_.back() != out_.size()) ends_.push_back(out_.size());
        return Lines::from_text(std::move(out_), std::move(ends_));
    }

  private:
    bool ends_before(std::size_t end, std::size_t offset) const {
        return end < offset || (end == offset && end > 0 && text_[end - 1] == '\n');
    }

    const Lines& from_;
    std::string_view text_;
    std::size_t entry_ = 0;
    std::size_t at_ = 0;
    std::string out_;
    std::vector<std::size_t> ends_;
};

std::string start_formatting(const RtfSetStyles& styles, const Renumbering& numbers) {
    const CharFormat& f = styles.start;
    std::string text = "\\plain\\f" + numbers.font(*f.font) + "\\fs" + std::to_string(f.size) +
                       "\\cf" + numbers.colour(f.colour);
    if (f.bold) text += "\\b";
    if (f.italic) text += "\\i";
    if (f.underline) text += "\\ul";
    return text + " ";
}

Lines styled_block(const Lines& block, const RtfSetStyles& styles, const Renumbering& numbers) {
    ListBuilder out(block);
    const std::string start = start_formatting(styles, numbers);
    bool started = false;
    const auto start_before = [&](std::size_t offset) {
        if (started || styles.start_at > offset) return;
        out.copy_to(styles.start_at);
        out.put(start);
        started = true;
    };
    for (const RtfSetStyles::Place& place : styles.places) {
        start_before(place.begin);
        std::string number;
        switch (place.hole) {
            case RtfSetStyles::Hole::AfterPlain:
                out.copy_to(place.begin);
                out.put("\\f" + numbers.font(styles.default_font));
                continue;
            case RtfSetStyles::Hole::Font:
                if (numbers.fonts.count(place.number) == 0) continue;
                number = numbers.font(place.number);
                break;
            case RtfSetStyles::Hole::Colour:
                if (numbers.colours.count(place.number) == 0) continue;
                number = numbers.colour(place.number);
                break;
        }
        out.copy_to(place.begin);
        out.put(number);
        out.skip_to(place.end);
    }
    start_before(block.text().size());
    return out.finish();
}

Lines lines_of(std::string text) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') ends.push_back(i + 1);
    }
    if (ends.empty() || ends.back() != text.size()) ends.push_back(text.size());
    return Lines::from_text(std::move(text), std::move(ends));
}

// Puts `text` into the list at a byte offset of its buffer.
Lines insert_at(Lines lines, std::string text, std::size_t offset) {
    std::size_t entry = lines.size() - 1;
    if (offset < lines.text().size()) entry = lines.entry_of_byte(offset);
    const std::size_t column = lines.column_of(entry, offset);
    return insert_lines(std::move(lines), lines_of(std::move(text)), entry, column);
}

}  // namespace

Disclaimer grab_disclaimer_rtf(const DisclaimerFile& file) {
    const Lines& lines = file.lines;
    const std::string& file_path = file.path;
    const Position word = find_position(
        lines, kDisclaimerWord, format_message("Disclaimer tag in rtf file at {}", file_path));
    const Position start = disclaimer_start(
        lines, word,
        format_message("last par before disclaimer start in rtf file at {}", file_path));
    const Position end = brace_after_last_paragraph(
        lines, format_message("last par in rtf file at {}", file_path),
        format_message("closing bracket in rtf lines up to last par at {}", file_path));
    Lines block = copy_range(lines, start.line, start.column, end.line, end.column + 1);
    // With the word behind that brace the block would not hold it: no later run could find
    // the disclaimer it inserted, and each run would add one more.
    find_position(
        block, kDisclaimerWord,
        format_message("Disclaimer tag in rtf file at {} in front of the closing bracket after "
                       "the last par",
                       file_path));
    std::shared_ptr<const RtfSetStyles> styles = read_set_styles(lines, start, block);
    return {std::move(block), std::move(styles)};
}

Lines remove_old_disclaimer_rtf(Lines rtf_lines) {
    const auto [start, end] = old_disclaimer(rtf_lines);
    return remove_range(std::move(rtf_lines), start.line, start.column, end.line, end.column);
}

Lines insert_new_disclaimer_rtf(Lines signature_lines_rtf, const Disclaimer& disclaimer_rtf) {
    const LastParagraph last = insertion_point(signature_lines_rtf);
    const Position at = last.brace;
    if (!disclaimer_rtf.rtf) {
        return insert_lines(std::move(signature_lines_rtf), disclaimer_rtf.lines, at.line,
                            at.column);
    }
    const RtfSetStyles& styles = *disclaimer_rtf.rtf;
    Lines signature = std::move(signature_lines_rtf);
    const std::size_t block_at = signature.byte_of(at.line, at.column);
    const Growth growth{signature.byte_of(last.mark.line, last.mark.column), block_at};
    Renumbering numbers = renumber(signature.text(), styles, growth);
    const Lines block = styled_block(disclaimer_rtf.lines, styles, numbers);
    // From the last place to the first, so that the places in front of one stay where they
    // were.
    std::vector<Edit>& edits = numbers.edits;
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
    auto edit = edits.begin();
    for (; edit != edits.end() && edit->at > block_at; ++edit)
        signature = insert_at(std::move(signature), std::move(edit->text), edit->at);
    signature = insert_lines(std::move(signature), block, at.line, at.column);
    for (; edit != edits.end(); ++edit)
        signature = insert_at(std::move(signature), std::move(edit->text), edit->at);
    return signature;
}

}  // namespace brimlox
