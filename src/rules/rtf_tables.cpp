/*
 * Reads the font, colour and style tables of RTF text and works out how text from one document,
 * the set, can use the tables of another, the signature. read_set_tables collects what the set
 * defines; renumber then matches each used font and colour with the signature's entries and
 * appends those it lacks where growth allows. The result is a map from old numbers to new ones
 * plus insertions, and the text itself is not changed here. A number that gets no counterpart is
 * missing from the map.
 */
#include "rtf_tables.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "documents.hpp"

namespace brimlox {

// Called with the tokens of one entry in order, and builds the entry up from them. The first \fN
// and the first \fcharsetN count and later ones are ignored, while the name gathers over several
// tokens until a ';' sets `named`. Words are handled before that check, so a number or charset
// behind the name still counts.
void FontEntry::take(std::string_view text, const Token& token) {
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
        // Symbols go into the name as written: "M\'fcller;" gives the name "M\'fcller", with the
        // escape undecoded.
        name += text.substr(token.begin, token.end - token.begin);
        return;
    }
    for (std::size_t i = token.begin; i < token.end && !named; ++i) {
        // Line breaks in RTF source are not text, so a name wrapped over two lines equals the same
        // name on one.
        const char c = text[i];
        if (c == ';') {
            named = true;
        } else if (c != '\r' && c != '\n') {
            name.push_back(c);
        }
    }
}

namespace {

// A scanner behind the word that names the table whose group opens at `open`; that word's
// end is where entries go in a table that has none.
Scanner table_scanner(std::string_view text, std::size_t open, std::size_t& append_at) {
    // `open` has to be the offset of the table's opening brace; the scanner starts behind it, so
    // the first token is the table's word. Its end includes the space that may follow the word.
    Scanner scanner(text, open + 1);
    Token word;
    scanner.next(word);
    append_at = word.end;
    return scanner;
}

}  // namespace

// Accepts both forms of entry, "{\f0 Arial;}" and the loose "\f0 Arial;", also mixed in one table.
// The result is nullopt when the text ends before the table's closing brace, so a caller never
// gets half a table to append to.
std::optional<FontTable> read_font_table(std::string_view text, std::size_t open) {
    FontTable table;
    Scanner scanner = table_scanner(text, open, table.append_at);
    Token token;
    std::optional<FontEntry> loose;
    // append_at moves behind an entry even when it has no number and is dropped, so new entries go
    // behind everything complete that the table holds.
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
            // A group inside a loose entry belongs to that entry and is not a font of its own, so
            // it is passed over and the entry goes on behind it.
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
                    // Nested groups, such as one that holds an alternative name, must not add to
                    // this entry's name or number.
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
        // One text run can end one loose entry and begin the next, so the run is taken in pieces,
        // each up to its ';'.
        while (from < token.end) {
            if (!loose) {
                if (token.kind == TokenKind::Text) {
                    // White space between entries begins none; without this check a line break
                    // before the closing brace would open an empty entry.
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
            // take has just met a ';' at or after `from`, so the search finds that same one and
            // the entry's end falls just behind it.
            const std::size_t semicolon =
                token.kind == TokenKind::Text ? text.find(';', from) + 1 : token.end;
            finish(std::move(*loose), semicolon);
            loose.reset();
            from = semicolon;
        }
    }
    return std::nullopt;
}

// An entry's index is its position, so each ';' adds one, even with no colour before it:
// ";\red255\green0\blue0;" gives an empty entry at 0 and red at 1. What stands behind the last ';'
// is no entry, and append_at stays in front of it. As with fonts, an unclosed table gives nullopt.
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
                    // The first component makes the entry a colour; until then it stays empty,
                    // which stands for "auto".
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

namespace {

// Writes the form read_colour_table reads, so an appended entry is found again as an equal colour
// when the table is next read.
std::string colour_text(const Colour& colour) {
    if (!colour) return ";";
    return "\\red" + std::to_string(colour->red) + "\\green" + std::to_string(colour->green) +
           "\\blue" + std::to_string(colour->blue) + ";";
}

}  // namespace

// Both words take a number of the font table as their parameter.
bool is_font_word(std::string_view w) { return w == "f" || w == "af"; }

// These words take an index into the colour table as their parameter.
bool is_colour_word(std::string_view w) {
    return w == "cf" || w == "cb" || w == "highlight" || w == "chcbpat" || w == "chcfpat" ||
           w == "ulc" || w == "brdrcf" || w == "cbpat" || w == "cfpat";
}

namespace {

// A set's font entry that holds the disclaimer word, a paragraph mark or what opens a font or
// colour table is not carried into a signature's table: a later run would find it in front of
// the disclaimer, or take it for the table, and work from there.
bool can_carry(std::string_view entry) {
    // These are plain substring searches, so "\par" also rules out an entry with \pard or
    // \pararsid. The string is a named local because the list holds only a view of it.
    const std::string word = stored_text(kDisclaimerWord);
    for (const std::string_view found :
         {std::string_view(word), std::string_view("\\par"), std::string_view("{\\fonttbl"),
          std::string_view("{\\colortbl")}) {
        if (entry.find(found) != std::string_view::npos) return false;
    }
    return true;
}

// The words a style's entry lends the text that uses it.
bool is_style_formatting(std::string_view w) {
    static constexpr std::string_view kWords[] = {
        "b",  "i",  "ul", "ulnone",    "strike",  "caps",  "scaps", "f",
        "fs", "cf", "cb", "highlight", "chcbpat", "cbpat", "ql",    "qc",
        "qr", "qj", "sa", "sb",        "li",      "ri",    "fi"};
    for (const std::string_view word : kWords) {
        if (w == word) return true;
    }
    return false;
}

bool is_style_word(std::string_view w) { return w == "s" || w == "cs" || w == "ds" || w == "ts"; }

struct StyleEntry {
    StyleWords words;
    std::optional<long long> based_on;
};

// The style sheet's entries: each a group that names its style by \sN, \csN, \dsN or \tsN
// (\s0 where none is named, as the first of Word's is).
std::map<StyleKey, StyleEntry> read_style_sheet(std::string_view text, std::size_t open) {
    std::map<StyleKey, StyleEntry> entries;
    Scanner scanner(text, open + 1);
    Token token;
    scanner.next(token);  // \stylesheet
    while (scanner.next(token)) {
        if (token.kind == TokenKind::Close) break;
        if (token.kind != TokenKind::Open) continue;
        StyleKey key{"s", 0};
        StyleEntry entry;
        bool closed = false;
        while (!closed && scanner.next(token)) {
            if (token.kind == TokenKind::Close) {
                closed = true;
            } else if (token.kind == TokenKind::Open) {
                if (!scanner.skip_group()) return entries;
            } else if (token.kind == TokenKind::Word && token.param && is_style_word(token.name)) {
                key = {std::string(token.name), *token.param};
            } else if (is_word(token, "sbasedon") && token.param) {
                entry.based_on = token.param;
            } else if (token.kind == TokenKind::Word && is_style_formatting(token.name)) {
                entry.words.push_back({std::string(token.name), token.param});
            }
        }
        if (!closed) break;
        // If two entries name the same style, the first one stands.
        entries.try_emplace(key, std::move(entry));
    }
    return entries;
}

// How many styles a style's words come from, itself counted: deeper sheets are no one's.
constexpr std::size_t kLongestChain = 16;

// Each style's words with those of the styles it is based on in front, the chain followed
// as far as the sheet holds it, no further than kLongestChain and without a loop.
std::map<StyleKey, StyleWords> resolve_styles(const std::map<StyleKey, StyleEntry>& entries) {
    std::map<StyleKey, StyleWords> styles;
    for (const auto& [key, entry] : entries) {
        std::vector<const StyleEntry*> chain{&entry};
        // A base is looked up among styles of the same kind: \sbasedon1 in a \cs entry means \cs1,
        // not \s1. The bound on the chain's length also ends a circle: in a sheet of two styles
        // based on each other, it stops at two links.
        for (std::optional<long long> base = entry.based_on;
             base && chain.size() < std::min(entries.size(), kLongestChain);) {
            const auto found = entries.find({key.first, *base});
            if (found == entries.end()) break;
            chain.push_back(&found->second);
            base = found->second.based_on;
        }
        // The chain was gathered from the style up to its farthest base. Turned round, it puts the
        // style's own words last, so that a reader applying them in order lets them override what
        // the bases set.
        std::reverse(chain.begin(), chain.end());
        StyleWords& words = styles[key];
        for (const StyleEntry* link : chain)
            words.insert(words.end(), link->words.begin(), link->words.end());
    }
    return styles;
}

}  // namespace

// A table that is absent or cannot be read leaves its part of the result empty. Where a font
// number occurs twice, the first entry is kept.
SetTables read_set_tables(std::string_view text) {
    SetTables set;
    if (const std::size_t open = find_group(text, "fonttbl"); open != std::string_view::npos) {
        if (const auto table = read_font_table(text, open)) {
            for (const FontEntry& entry : table->entries) {
                std::string whole(text.substr(entry.begin, entry.end - entry.begin));
                if (!can_carry(whole)) {
                    // Kept by number, so that a font refused here can be told from one the table
                    // never had.
                    set.fonts_left_out.try_emplace(entry.number, std::move(whole));
                    continue;
                }
                SetTables::SetFont font{entry, std::move(whole)};
                // The number's offsets become relative to font.text, because renumber_fonts cuts
                // the number out of that copy. The entry's begin and end still refer to the set's
                // text.
                font.entry.number_begin -= entry.begin;
                font.entry.number_end -= entry.begin;
                set.fonts.try_emplace(entry.number, std::move(font));
            }
        }
    }
    if (const std::size_t open = find_group(text, "colortbl"); open != std::string_view::npos) {
        if (const auto table = read_colour_table(text, open)) {
            for (std::size_t i = 0; i < table->entries.size(); ++i)
                set.colours.emplace(static_cast<long long>(i), table->entries[i]);
        }
    }
    if (const std::size_t open = find_group(text, "stylesheet"); open != std::string_view::npos)
        set.styles = resolve_styles(read_style_sheet(text, open));
    return set;
}

namespace {

// A signature without a font table, or with one that holds no font, keeps the font words;
// one whose table cannot grow keeps those of the fonts it lacks.
void renumber_fonts(const SetTables& set, const std::vector<long long>& used,
                    const std::optional<FontTable>& table, Growth growth, Renumbering& out) {
    if (!table || table->entries.empty()) return;
    std::vector<FontEntry> entries = table->entries;
    long long largest = entries.front().number;
    for (const FontEntry& entry : entries) largest = std::max(largest, entry.number);
    const bool can_grow = growth.allowed_at(table->append_at);
    std::string added;
    for (const long long number : used) {
        const SetTables::SetFont& font = set.fonts.at(number);
        auto same = std::find_if(entries.begin(), entries.end(),
                                 [&](const FontEntry& e) { return e.same_font(font.entry); });
        if (same == entries.end()) {
            // A font that cannot be added gets no mapping. The loop goes on, because a later one
            // may match an entry that is already there.
            if (!can_grow || largest == kLargestNumber) continue;
            // Found by the next font of the same name, and by the next run.
            entries.push_back(font.entry);
            same = entries.end() - 1;
            // New numbers count up from the largest in use: a table with fonts 0 and 2 gets 3
            // next, and the gap at 1 is not filled.
            same->number = ++largest;
            // Only the digits are replaced: for "{\f4\fswiss Arial;}" the number spans 3 to 4, so
            // with 3 as the new number the result is "{\f3\fswiss Arial;}".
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
    // There is a font table but it could not be read to its end, so no place behind it is known.
    if (font_open != std::string_view::npos) return std::nullopt;
    Scanner scanner(text);
    Token open;
    Token word;
    if (scanner.next(open) && open.kind == TokenKind::Open && scanner.next(word) &&
        is_word(word, "rtf"))
        return word.end;
    return std::nullopt;
}

void renumber_colours(std::string_view text, const SetTables& set,
                      const std::vector<long long>& used, std::size_t font_open,
                      const std::optional<FontTable>& fonts, Growth growth, Renumbering& out) {
    // Without this return, text that uses no colour would still have the signature's table
    // searched for and read.
    if (used.empty()) return;
    std::vector<Colour> entries;
    std::size_t at = 0;
    std::string prefix;
    std::string suffix;
    const std::size_t open = find_group(text, "colortbl");
    if (open != std::string_view::npos) {
        const auto table = read_colour_table(text, open);
        // An unclosed colour table gives no place to append, so the colours get no mapping.
        if (!table) return;
        entries = table->entries;
        at = table->append_at;
    } else {
        // The font table's end lies behind its closing brace and its append_at before it, so this
        // edit and a font edit never share an offset.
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
    for (const long long number : used) {
        // Each number in `used` must be a key of set.colours, as at() throws otherwise. An "auto"
        // colour is compared like the rest and matches an empty entry wherever the table has one.
        const Colour& colour = set.colours.at(number);
        auto same = std::find(entries.begin(), entries.end(), colour);
        if (same == entries.end()) {
            if (!can_grow) continue;
            entries.push_back(colour);
            same = entries.end() - 1;
            added += colour_text(colour);
        }
        out.colours[number] = same - entries.begin();
    }
    // In a signature without a colour table, the first red added gives
    // "{\colortbl;\red255\green0\blue0;}" and index 1. If nothing was added, prefix and suffix are
    // dropped too, so no empty table is inserted.
    if (!added.empty()) out.edits.push_back({at, prefix + added + suffix});
}

}  // namespace

// The font table is read once and serves both steps, as the colour step may need its end. The
// offsets in the edits all refer to `text` as passed in, so an edit applied earlier in the text
// shifts the later ones. The font edit is listed first even if the colour table stands in front.
Renumbering renumber(std::string_view text, const SetTables& set,
                     const std::vector<long long>& used_fonts,
                     const std::vector<long long>& used_colours, Growth growth) {
    Renumbering out;
    const std::size_t font_open = find_group(text, "fonttbl");
    std::optional<FontTable> fonts;
    if (font_open != std::string_view::npos) fonts = read_font_table(text, font_open);
    renumber_fonts(set, used_fonts, fonts, growth, out);
    renumber_colours(text, set, used_colours, font_open, fonts, growth, out);
    return out;
}

}  // namespace brimlox
