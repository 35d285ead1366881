#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "logger.hpp"
#include "rtf_scanner.hpp"
#include "rtf_tables.hpp"
#include "rules.hpp"
#include "rules_rtf.hpp"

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
// The formatting in effect at a place of the set's file.

// What a word does to the formatting; a style's words through `styles`.
void apply(CharFormat& f, std::string_view w, std::optional<long long> param,
           const std::map<StyleKey, StyleWords>& styles) {
    const auto on = [&] { return !param || *param != 0; };
    if (w == "plain") {
        CharFormat plain;
        plain.paragraph_shading = f.paragraph_shading;
        plain.cell_shading = f.cell_shading;
        f = plain;
    } else if (w == "pard") {
        f.paragraph_shading.reset();
    } else if (w == "trowd") {
        f.cell_shading.reset();
    } else if (!param) {
        if (w == "b") f.bold = true;
        if (w == "i") f.italic = true;
        if (w == "ul") f.underline = true;
        if (w == "ulnone") f.underline = false;
        if (w == "intbl" && f.cell_shading && !f.paragraph_shading)
            f.paragraph_shading = f.cell_shading;
    } else if (w == "b") {
        f.bold = on();
    } else if (w == "i") {
        f.italic = on();
    } else if (w == "ul") {
        f.underline = on();
    } else if (w == "f") {
        f.font = param;
    } else if (w == "fs") {
        f.size = *param;
    } else if (w == "cf") {
        f.colour = *param;
    } else if (w == "chcbpat") {
        f.shading = param;
    } else if (w == "cb") {
        f.background = param;
    } else if (w == "highlight") {
        f.highlight = *param == 0 ? std::nullopt : param;
    } else if (w == "cbpat") {
        f.paragraph_shading = param;
    } else if (w == "clcbpat") {
        f.cell_shading = param;
    } else if (w == "s" || w == "cs" || w == "ds" || w == "ts") {
        const auto style = styles.find({std::string(w), *param});
        if (style == styles.end()) return;
        for (const RtfWord& word : style->second) apply(f, word.name, word.param, styles);
    }
}

struct StartFormat {
    CharFormat format;
    long long default_font = 0;
};

// The formatting in effect at places of the set's file, read on from the last place asked
// for: each place no further in front than the one before.
class FormatTracker {
  public:
    FormatTracker(std::string_view text, const SetTables& tables)
        : text_(text), tables_(tables), scanner_(text) {}

    // The formatting in effect at `limit`, and the set's \deff.
    StartFormat at(std::size_t limit) {
        for (;;) {
            Scanner ahead = scanner_;
            Token token;
            if (!ahead.next(token) || token.begin >= limit) break;
            if (token.kind == TokenKind::Open) {
                Scanner inside = ahead;
                Token first;
                if (inside.next(first) && is_destination(text_, first)) {
                    // A place inside the group has the formatting in front of it.
                    if (!ahead.skip_group() || ahead.at() > limit) break;
                    scanner_ = ahead;
                    continue;
                }
                saved_.push_back(f_);
            } else if (token.kind == TokenKind::Close) {
                if (!saved_.empty()) {
                    f_ = saved_.back();
                    saved_.pop_back();
                }
            } else if (token.kind == TokenKind::Word) {
                if (token.name == "deff" && token.param && !deff_) deff_ = token.param;
                apply(f_, token.name, token.param, tables_.styles);
            }
            scanner_ = ahead;
        }
        StartFormat result{f_, deff_.value_or(0)};
        if (!result.format.font) result.format.font = result.default_font;
        return result;
    }

  private:
    std::string_view text_;
    const SetTables& tables_;
    Scanner scanner_;
    CharFormat f_;
    std::vector<CharFormat> saved_;
    std::optional<long long> deff_;
};

// ---------------------------------------------------------------------------------------
// Where the disclaimer is in the set's file: its text only counts, not that of its
// destinations (the tables, the document's information, \* groups).

struct SetPlaces {
    std::optional<std::size_t> word;       // the first disclaimer word
    std::optional<std::size_t> mark;       // the last paragraph mark in front of it
    std::optional<std::size_t> last_mark;  // the last paragraph mark of all
};

// Where the block's text ends: at the first brace behind the last mark, or in front of a
// destination that opens before it (Word's \themedata and the like, which stay in the set).
std::optional<std::size_t> text_end(std::string_view text, std::size_t last_mark) {
    Scanner scanner(text, last_mark);
    Token token;
    scanner.next(token);
    while (scanner.next(token)) {
        if (token.kind == TokenKind::Close) return token.begin;
        if (token.kind != TokenKind::Open) continue;
        Scanner ahead = scanner;
        Token first;
        if (ahead.next(first) && is_destination(text, first)) return token.begin;
    }
    return std::nullopt;
}

SetPlaces find_in_text(std::string_view text) {
    SetPlaces found;
    const std::string word = stored_text(kDisclaimerWord);
    Scanner scanner(text);
    Token token;
    while (scanner.next(token)) {
        if (token.kind == TokenKind::Open) {
            Scanner ahead = scanner;
            Token first;
            if (ahead.next(first) && is_destination(text, first) && !scanner.skip_group()) break;
        } else if (token.kind == TokenKind::Text && !found.word) {
            const std::size_t at = text.substr(token.begin, token.end - token.begin).find(word);
            if (at != std::string_view::npos) found.word = token.begin + at;
        } else if (is_paragraph_word(token)) {
            if (!found.word) found.mark = token.begin;
            found.last_mark = token.begin;
        }
    }
    return found;
}

using Hole = RtfSetStyles::Hole;

// The disclaimer's block as it goes into a signature: from the paragraph mark in front of
// the word to where its text ends behind the last mark, closed by a brace of its own and made
// a whole: every brace in it closes a group it opened. A closing
// brace of a group opened in front of it is not taken (Word closes a run's group behind its
// paragraph mark), but the formatting it brings back is set in its place; a block whose
// text ends in such a group gets a group of its own around it, opened behind its mark. Of
// groups the block opens that are still open where its text ends, the innermost is closed by
// the block's brace; the others lose their opening brace, their formatting running on to the
// block's end as in the set.
// A table's cell becomes paragraphs with the cell's background: a row needs its definition,
// which lies in front of the block.
class BlockBuilder {
  public:
    BlockBuilder(std::string_view text, const SetTables& tables, const SetPlaces& at,
                 std::size_t end, RtfSetStyles& styles, std::vector<std::string>& notes)
        : text_(text),
          tables_(tables),
          at_(at),
          end_(end),
          styles_(styles),
          notes_(notes),
          behind_(text, tables) {}

    std::string build() {
        const Shape shape = shape_of();
        Scanner scanner(text_, *at_.mark);
        Token token;
        scanner.next(token);  // the mark
        copy(token);
        if (shape.wrap) out_ += '{';
        const std::size_t start_at = out_.size();
        std::size_t format_from = token.end;
        bool leading = true;
        bool in_row = false;
        int depth = 0;
        while (scanner.next(token) && token.begin < end_) {
            if (token.kind == TokenKind::Close && depth == 0) {
                // A brace of the set's group in front of the block: its formatting instead.
                if (leading) {
                    format_from = token.end;
                } else {
                    add_format(token.end);
                }
                continue;
            }
            const bool blank =
                token.kind == TokenKind::Text &&
                text_.substr(token.begin, token.end - token.begin).find_first_not_of(" \t\r\n") ==
                    std::string_view::npos;
            if (token.kind != TokenKind::Close && !blank) leading = false;
            if (in_row && token.kind == TokenKind::Word && token.name != "pard" &&
                token.name != "intbl") {
                if (token.name == "clcbpat" && token.param) row_cell_ = token.param;
                drop(token);
                continue;
            }
            if (in_row && !blank) in_row = false;
            if (token.kind == TokenKind::Open && shape.unclosed.count(token.begin) != 0) continue;
            if (token.kind == TokenKind::Open) ++depth;
            if (token.kind == TokenKind::Close) --depth;
            if (token.kind != TokenKind::Word) {
                copy(token);
                continue;
            }
            word(token, in_row);
        }
        const StartFormat start = FormatTracker(text_, tables_).at(format_from);
        styles_.default_font = start.default_font;
        styles_.formats.insert(styles_.formats.begin(), start.format);
        for (RtfSetStyles::Place& place : styles_.places) {
            if (place.hole == Hole::Format) ++place.number;
        }
        styles_.places.insert(styles_.places.begin(), {start_at, start_at, Hole::Format, 0});
        out_ += '}';
        return std::move(out_);
    }

  private:
    struct Shape {
        bool wrap = false;  // the text ends in a group opened in front
        // The opening braces of the block's groups open where its text ends, but for the
        // innermost.
        std::set<std::size_t> unclosed;
    };

    // How the block's braces pair up: those of groups opened in front of it pass as
    // nothing.
    Shape shape_of() const {
        Scanner scanner(text_, *at_.mark);
        Token token;
        std::vector<std::size_t> open;
        while (scanner.next(token) && token.begin < end_) {
            if (token.kind == TokenKind::Open) open.push_back(token.begin);
            if (token.kind == TokenKind::Close && !open.empty()) open.pop_back();
        }
        Shape shape;
        shape.wrap = open.empty();
        if (!open.empty()) shape.unclosed.insert(open.begin(), open.end() - 1);
        return shape;
    }

    void word(const Token& token, bool& in_row) {
        const std::string_view w = token.name;
        if (w == "trowd") {
            in_row = true;
            own_row_ = true;
            row_cell_.reset();
            drop(token);
        } else if (w == "intbl") {
            // The cell's background, on each of its paragraphs (each starts with \pard).
            const std::optional<long long> shading = own_row_ ? row_cell_ : cell_start();
            if (!shading) {
                drop(token);
                return;
            }
            out_ += "\\cbpat";
            places_colour(*shading);
            out_ += ' ';
            bare_ = false;
        } else if (w == "cell" || w == "nestcell") {
            if (w == "nestcell")
                note("a table inside a table, whose cells are taken as paragraphs");
            // In front of the word a cell's end is a tab: a mark there would be the one a
            // later run cuts from.
            const bool before_word = token.begin < *at_.word;
            out_ += before_word ? "\\tab" : "\\par";
            tail(token);
        } else if (w == "row" || w == "nestrow" ||
                   (w == "itap" && token.param && *token.param > 0)) {
            drop(token);
        } else if (token.param && (w == "s" || w == "cs" || w == "ds" || w == "ts")) {
            const auto style = tables_.styles.find({std::string(w), *token.param});
            if (style == tables_.styles.end()) {
                note("the style \\" + std::string(w) + std::to_string(*token.param) +
                     " that its style sheet does not hold, left as it is");
                copy(token);
                return;
            }
            if (style->second.empty()) {
                drop(token);
                return;
            }
            styles_.places.push_back({out_.size(), out_.size(), Hole::Style,
                                      static_cast<long long>(styles_.styles.size())});
            styles_.styles.push_back(style->second);
            bare_ = false;
        } else if (w == "plain") {
            copy(token);
            styles_.places.push_back({out_.size() - (token.end - token.param_end),
                                      out_.size() - (token.end - token.param_end), Hole::AfterPlain,
                                      0});
        } else if (token.param && (is_font_word(w) || is_colour_word(w))) {
            const std::size_t begin = out_.size() + (token.param_begin - token.begin);
            styles_.places.push_back({begin, begin + (token.param_end - token.param_begin),
                                      is_font_word(w) ? Hole::FontNumber : Hole::ColourNumber,
                                      *token.param});
            copy(token);
        } else {
            copy(token);
        }
    }

    // The cell background in effect where the block starts.
    std::optional<long long> cell_start() {
        if (!cell_known_) {
            cell_at_start_ = FormatTracker(text_, tables_).at(*at_.mark).format.cell_shading;
            cell_known_ = true;
        }
        return cell_at_start_;
    }

    void places_colour(long long number) {
        const std::string digits = std::to_string(number);
        styles_.places.push_back(
            {out_.size(), out_.size() + digits.size(), Hole::ColourNumber, number});
        out_ += digits;
    }

    void add_format(std::size_t from) {
        styles_.places.push_back({out_.size(), out_.size(), Hole::Format,
                                  static_cast<long long>(styles_.formats.size())});
        styles_.formats.push_back(behind_.at(from).format);
        bare_ = false;
    }

    void copy(const Token& token) {
        out_.append(text_, token.begin, token.end - token.begin);
        bare_ = token.kind == TokenKind::Word && token.end == token.param_end;
    }

    // What ends a word (its space) behind the word put in its place.
    void tail(const Token& token) {
        out_.append(text_, token.param_end, token.end - token.param_end);
        bare_ = token.end == token.param_end;
    }

    // A word left out: its space stays where a word in front needs it to end.
    void drop(const Token& token) {
        if (bare_ && token.kind == TokenKind::Word && token.end > token.param_end) {
            out_ += ' ';
            bare_ = false;
        }
    }

    void note(std::string what) {
        if (noted_.insert(what).second) notes_.push_back(std::move(what));
    }

    std::string_view text_;
    const SetTables& tables_;
    const SetPlaces& at_;
    std::size_t end_;
    RtfSetStyles& styles_;
    std::vector<std::string>& notes_;
    // The formatting behind the braces of groups opened in front, met in the order of the text.
    FormatTracker behind_;
    std::string out_;
    std::set<std::string> noted_;
    bool bare_ = false;
    // A row defined in the block, and the background of its cell.
    bool own_row_ = false;
    std::optional<long long> row_cell_;
    bool cell_known_ = false;
    std::optional<long long> cell_at_start_;
};

// The removal of a later run must find the block as it is inserted: its first mark the last
// in front of its first disclaimer word, its final brace the first behind its last mark.
bool found_again(std::string_view block) {
    const std::string word = stored_text(kDisclaimerWord);
    const std::string_view mark = "\\par";
    const std::size_t at = block.find(word);
    if (at == std::string_view::npos || at < mark.size()) return false;
    if (block.rfind(mark, at - mark.size()) != 0) return false;
    return block.find('}', block.rfind(mark)) + 1 == block.size();
}

void use(const std::map<long long, SetTables::SetFont>& fonts, long long number,
         std::vector<long long>& used) {
    if (fonts.count(number) != 0) used.push_back(number);
}
void use(const std::map<long long, Colour>& colours, std::optional<long long> number,
         std::vector<long long>& used) {
    if (number && colours.count(*number) != 0) used.push_back(*number);
}

void sort_unique(std::vector<long long>& numbers) {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

void find_used(RtfSetStyles& s, std::vector<std::string>& notes) {
    std::set<long long> noted;
    const auto font = [&](long long number) {
        use(s.tables.fonts, number, s.used_fonts);
        const auto left_out = s.tables.fonts_left_out.find(number);
        if (left_out == s.tables.fonts_left_out.end() || !noted.insert(number).second) return;
        notes.push_back("the font entry " + left_out->second +
                        ", which a signature's font table cannot take; its font words stay");
    };
    const auto colour = [&](std::optional<long long> number) {
        use(s.tables.colours, number, s.used_colours);
    };
    for (const CharFormat& f : s.formats) {
        font(*f.font);
        for (const auto number : {std::optional<long long>(f.colour), f.shading, f.background,
                                  f.highlight, f.paragraph_shading})
            colour(number);
    }
    for (const RtfSetStyles::Place& place : s.places) {
        if (place.hole == Hole::FontNumber) font(place.number);
        if (place.hole == Hole::ColourNumber) colour(place.number);
        if (place.hole == Hole::AfterPlain) font(s.default_font);
    }
    for (const StyleWords& words : s.styles) {
        for (const RtfWord& word : words) {
            if (!word.param) continue;
            if (is_font_word(word.name)) font(*word.param);
            if (is_colour_word(word.name)) colour(word.param);
        }
    }
    sort_unique(s.used_fonts);
    sort_unique(s.used_colours);
}

// ---------------------------------------------------------------------------------------
// Into one signature.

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

std::string formatting(const CharFormat& f, const Renumbering& numbers) {
    std::string text = "\\plain\\f" + numbers.font(*f.font) + "\\fs" + std::to_string(f.size) +
                       "\\cf" + numbers.colour(f.colour);
    if (f.bold) text += "\\b";
    if (f.italic) text += "\\i";
    if (f.underline) text += "\\ul";
    if (f.shading) text += "\\chcbpat" + numbers.colour(*f.shading);
    if (f.background) text += "\\cb" + numbers.colour(*f.background);
    if (f.highlight) text += "\\highlight" + numbers.colour(*f.highlight);
    if (f.paragraph_shading) text += "\\cbpat" + numbers.colour(*f.paragraph_shading);
    return text + " ";
}

std::string style_text(const StyleWords& words, const Renumbering& numbers) {
    std::string text;
    for (const RtfWord& word : words) {
        text += "\\" + word.name;
        if (!word.param) continue;
        text += is_font_word(word.name)     ? numbers.font(*word.param)
                : is_colour_word(word.name) ? numbers.colour(*word.param)
                                            : std::to_string(*word.param);
    }
    return text + " ";
}

Lines styled_block(const Lines& block, const RtfSetStyles& styles, const Renumbering& numbers) {
    ListBuilder out(block);
    for (const RtfSetStyles::Place& place : styles.places) {
        std::string number;
        switch (place.hole) {
            case Hole::AfterPlain:
                out.copy_to(place.begin);
                out.put("\\f" + numbers.font(styles.default_font));
                continue;
            case Hole::Format:
                out.copy_to(place.begin);
                out.put(
                    formatting(styles.formats[static_cast<std::size_t>(place.number)], numbers));
                continue;
            case Hole::Style:
                out.copy_to(place.begin);
                out.put(style_text(styles.styles[static_cast<std::size_t>(place.number)], numbers));
                continue;
            case Hole::FontNumber:
                if (numbers.fonts.count(place.number) == 0) continue;
                number = numbers.font(place.number);
                break;
            case Hole::ColourNumber:
                if (numbers.colours.count(place.number) == 0) continue;
                number = numbers.colour(place.number);
                break;
        }
        out.copy_to(place.begin);
        out.put(number);
        out.skip_to(place.end);
    }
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
    const std::string_view text = file.lines.text();
    const auto missing = [&](std::string_view hint) {
        fail("_get_multi_line_index failed. Failed to get {}", format_message(hint, file.path));
    };
    const SetPlaces at = find_in_text(text);
    if (!at.word) missing("Disclaimer tag in rtf file at {}");
    if (!at.mark) missing("last par before disclaimer start in rtf file at {}");
    const std::optional<std::size_t> text_ends = text_end(text, *at.last_mark);
    if (!text_ends) missing("closing bracket in rtf lines up to last par at {}");
    const std::size_t end = *text_ends;
    // With the word behind that brace the block would not hold it: no later run could find
    // the disclaimer it inserted, and each run would add one more.
    if (*at.word > end) {
        missing(
            "Disclaimer tag in rtf file at {} in front of the closing bracket after the last par");
    }
    auto styles = std::make_shared<RtfSetStyles>();
    styles->tables = read_set_tables(text);
    std::vector<std::string> notes;
    std::string block = BlockBuilder(text, styles->tables, at, end, *styles, notes).build();
    if (!found_again(block)) {
        missing(
            "Disclaimer start in rtf file at {} as a later run finds it: a paragraph mark "
            "or brace of a destination or table stands between the marks and the tag");
    }
    find_used(*styles, notes);
    for (const std::string& what : notes) {
        BRIM_LOG_AS(Level::Warning, "grab_disclaimer_rtf",
                    format_message("The RTF disclaimer at {} holds {}.", file.path, what));
    }
    return {lines_of(std::move(block)), std::move(styles)};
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
    Renumbering numbers =
        renumber(signature.text(), styles.tables, styles.used_fonts, styles.used_colours, growth);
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
