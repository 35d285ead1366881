// What the .rtf rules work out once per run from the disclaimer set's file, for every
// signature of the run (Disclaimer::rtf): the set's tables, the formatting the block needs
// and the places in the block where a signature's numbers go.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "rtf_tables.hpp"

namespace brimlox {

// The formatting in effect at a place of the set's file, as the block sets it in a
// signature.
struct CharFormat {
    std::optional<long long> font;  // none: the default font
    long long size = 24;
    long long colour = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    // The text's background: \chcbpat, \cb, \highlight; \plain ends them.
    std::optional<long long> shading;
    std::optional<long long> background;
    std::optional<long long> highlight;
    // The paragraph's background (\cbpat), which \pard ends, and the cell's of the row
    // defined last (\clcbpat), which the cell's paragraphs (\intbl) take.
    std::optional<long long> paragraph_shading;
    std::optional<long long> cell_shading;
};

struct RtfSetStyles {
    // A place in the block where the signature's numbers or formatting go.
    enum class Hole { FontNumber, ColourNumber, AfterPlain, Format, Style };
    struct Place {
        std::size_t begin;
        std::size_t end;  // [begin, end) is replaced; for AfterPlain and Format begin == end
        Hole hole;
        long long number;  // the set's number; for Format and Style the index of its entry
    };

    SetTables tables;
    // The formatting the block sets where it starts and where a brace of the set closed a
    // group opened in front of the block.
    std::vector<CharFormat> formats;
    // The style words of the block, each replaced by the formatting its style stands for.
    std::vector<StyleWords> styles;
    long long default_font = 0;
    std::vector<Place> places;
    // The set's numbers the block uses that its tables hold, in ascending order.
    std::vector<long long> used_fonts;
    std::vector<long long> used_colours;
};

}  // namespace brimlox
