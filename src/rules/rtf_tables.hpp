// An RTF file's font, colour and style tables as the disclaimer rules read them, and the
// renumbering of a disclaimer set's fonts and colours into a signature's tables.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtf_scanner.hpp"

namespace brimlox {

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
    void take(std::string_view text, const Token& token);
};

struct FontTable {
    std::vector<FontEntry> entries;  // those with a number
    std::size_t append_at = 0;       // behind its last whole entry
    std::size_t end = 0;             // behind its closing brace
};

// The table whose group opens at `open`; nothing when the text ends inside it. An entry is
// a group, or (as some writers put them) the words and text up to a ';' outside one.
std::optional<FontTable> read_font_table(std::string_view text, std::size_t open);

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

std::optional<ColourTable> read_colour_table(std::string_view text, std::size_t open);

// A control word with its parameter, as a style's formatting is kept.
struct RtfWord {
    std::string name;
    std::optional<long long> param;
    friend bool operator==(const RtfWord&, const RtfWord&) = default;
};

// Whether a word names a font or a colour by its number in the tables.
bool is_font_word(std::string_view w);
bool is_colour_word(std::string_view w);

// The words of a style that the disclaimer's text needs to look as the style makes it: its
// character formatting and its paragraph's spacing, alignment and shading, with those of the
// style it is based on in front.
using StyleWords = std::vector<RtfWord>;

// A style of the style sheet by its word and number: "s15", "cs16".
using StyleKey = std::pair<std::string, long long>;

// The set's tables as the disclaimer needs them, read once per run.
struct SetTables {
    // The set's fonts by number, each with its whole entry's text and its number's place
    // in that text; the first of a number counts.
    struct SetFont {
        FontEntry entry;
        std::string text;
    };
    std::map<long long, SetFont> fonts;
    std::map<long long, Colour> colours;
    std::map<StyleKey, StyleWords> styles;
    // Fonts of the set's table that cannot go into a signature's: their entries' text by
    // number.
    std::map<long long, std::string> fonts_left_out;
};

SetTables read_set_tables(std::string_view text);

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

// The signature `text`'s numbers for the set's fonts and colours `used_fonts` and
// `used_colours` (ascending, each in the set's tables), and the entries its tables get for
// those they lack. A signature without a font table, or with one that holds no font, keeps
// the font words; one whose table cannot grow keeps those of the fonts and colours it lacks.
Renumbering renumber(std::string_view text, const SetTables& set,
                     const std::vector<long long>& used_fonts,
                     const std::vector<long long>& used_colours, Growth growth);

}  // namespace brimlox
