/*
 * Works out one element's look from its parent's look and a stream of declarations. A LookBuilder
 * starts from the parent's values, apply() sends each declaration to the code for its property,
 * and finish() settles what had to wait for the final font size. Relative values are measured
 * against the parent, not against what an earlier declaration of the same element gave. Values
 * that cannot be worked out leave the look as it stood and are written to a list shared through a
 * reference. The small number and unit parsers at the top serve sizes, weights and line heights
 * alike.
 */
#include "css_values.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>
#include <utility>

#include "unicode.hpp"

namespace brimlox::css {

namespace {

// A number in CSS's form at the start of `text`, and the unit behind it (lower case).
std::optional<std::pair<double, Text>> number_and_unit(View text) {
    // Only a sign, digits and dots are taken as the number, so an exponent lands in the unit:
    // "1e3" gives 1 and "e3", which matches no unit here.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == U'+' || text[i] == U'-')) ++i;
    const std::size_t digits = i;
    while (i < text.size() && ((text[i] >= U'0' && text[i] <= U'9') || text[i] == U'.')) ++i;
    // A sign alone or a word such as "auto" has no digits and is no number. Past this test `text`
    // holds at least one character, so text[0] below is in range.
    if (i == digits) return std::nullopt;
    std::string number;
    // std::from_chars accepts a leading '-' but not a '+', so a plus sign is left out of the copy.
    // The narrowing to char loses nothing, as the loop above let only ASCII through.
    for (std::size_t k = text[0] == U'+' ? 1 : 0; k < i; ++k)
        number.push_back(static_cast<char>(text[k]));
    double value = 0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole run must be used up: "1.2.3" parses as 1.2 with ".3" left over and is refused, and
    // "." alone fails outright.
    if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size())
        return std::nullopt;
    return std::pair{value, lower(text.substr(i))};
}

// A length in CSS pixels, when `unit` is an absolute one.
std::optional<double> absolute_px(double value, View unit) {
    // CSS fixes an inch at 96 pixels and the other units follow from it: a point is 96/72, so 12pt
    // is 16 pixels. The names are in lower case and compared exactly, so `unit` must be lowered
    // beforehand, as number_and_unit does.
    static constexpr std::pair<View, double> kUnits[] = {
        {U"px", 1.0},         {U"pt", 4.0 / 3.0},   {U"pc", 16.0},       {U"in", 96.0},
        {U"cm", 96.0 / 2.54}, {U"mm", 96.0 / 25.4}, {U"q", 96.0 / 101.6}};
    for (const auto& [name, px] : kUnits) {
        if (unit == name) return value * px;
    }
    return std::nullopt;
}

// `px` as a CSS length, to the six significant digits a browser shows it with.
Text px_text(double px) {
    // Six significant digits with sign, point and exponent fit easily in 32 characters, so the
    // result of to_chars is used without a test. 11pt, 14.666... pixels, comes out as "14.6667px".
    char buffer[32];
    const auto written =
        std::to_chars(std::begin(buffer), std::end(buffer), px, std::chars_format::general, 6);
    Text out(buffer, written.ptr);
    return out + U"px";
}

}  // namespace

// The properties a disclaimer's look is written with.
bool is_look(View name) {
    static constexpr View kNames[] = {U"color",
                                      U"font",
                                      U"font-family",
                                      U"font-size",
                                      U"font-style",
                                      U"font-weight",
                                      U"line-height",
                                      U"text-decoration",
                                      U"text-decoration-line",
                                      U"background-color"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Properties an element passes on to the elements inside it.
bool is_inherited(View name) {
    static constexpr View kInherited[] = {
        U"border-collapse",
        U"border-spacing",
        U"caption-side",
        U"caret-color",
        U"color",
        U"cursor",
        U"direction",
        U"empty-cells",
        U"font",
        U"hyphens",
        U"letter-spacing",
        U"line-height",
        U"list-style",
        U"list-style-image",
        U"list-style-position",
        U"list-style-type",
        U"orphans",
        U"overflow-wrap",
        U"quotes",
        U"tab-size",
        U"text-align",
        U"text-align-last",
        U"text-indent",
        U"text-justify",
        U"text-rendering",
        U"text-shadow",
        U"text-transform",
        U"text-underline-position",
        U"visibility",
        U"white-space",
        U"widows",
        U"word-break",
        U"word-spacing",
        U"word-wrap",
        U"writing-mode",
        U"-webkit-text-size-adjust",
    };
    // The prefix covers every font longhand, font-size and font-family among them; the bare
    // shorthand "font" has no hyphen and so stands in the list.
    return name.substr(0, 5) == U"font-" ||
           std::find(std::begin(kInherited), std::end(kInherited), name) != std::end(kInherited);
}

Text Look::size_text() const {
    // The written form is kept so that "12pt" stays "12pt" instead of turning into "16px". It
    // would be wrong where the monospace scaling changes the size, so pixels are given then: a
    // keyword's 16 in monospace reads "13px".
    return size_written.empty() || shown_px() != size_px ? px_text(shown_px()) : size_written;
}

Text Look::weight_text() const {
    if (weight == 400) return U"normal";
    if (weight == 700) return U"bold";
    const std::string digits = std::to_string(weight);
    return Text(digits.begin(), digits.end());
}

// Copying the whole parent look makes inheritance the default for whatever no declaration touches.
// The parent is also held by reference for inherit and relative values, so it must outlive the
// builder and stay in place.
LookBuilder::LookBuilder(const Look& parent, std::vector<Text>& not_carried)
    : parent_(parent), look_(parent), not_carried_(not_carried) {
    // These two are not inherited in CSS, so the copied values are reset before any declaration is
    // applied.
    look_.decoration = U"none";
    look_.background.clear();
}

// A declaration of the element, in the cascade's order: a later one overrides it.
void LookBuilder::apply(View name, View raw_value) {
    const Text value(trim(raw_value));
    const Text lowered = lower(value);
    // These functions need context that is not at hand here, so the declaration is passed over and
    // the value set before it stays.
    if (lowered.find(U"var(") != npos || lowered.find(U"calc(") != npos ||
        lowered.find(U"attr(") != npos) {
        if (is_look(name)) note(U"the value '" + value + U"' of " + Text(name));
        return;
    }
    const bool inherit = lowered == U"inherit";
    const bool initial = lowered == U"initial" || lowered == U"revert";
    if (name == U"color") {
        // Colour is inherited, so "unset" means the parent's value, and "currentcolor" on the
        // colour property itself means the same. For the decoration and background below, which
        // are not inherited, "unset" means the initial value instead.
        look_.color = inherit || lowered == U"currentcolor" || lowered == U"unset"
                          ? parent_.color
                          : (initial ? Look().color : value);
    } else if (name == U"font-family") {
        look_.font_family = inherit || lowered == U"unset" ? parent_.font_family
                                                           : (initial ? Look().font_family : value);
    } else if (name == U"font-size") {
        font_size(value);
    } else if (name == U"font-weight") {
        font_weight(lowered);
    } else if (name == U"font-style") {
        look_.style =
            inherit || lowered == U"unset" ? parent_.style : (initial ? U"normal" : lowered);
    } else if (name == U"line-height") {
        line_height(value);
    } else if (name == U"text-decoration" || name == U"text-decoration-line") {
        look_.decoration =
            inherit ? parent_.decoration : (initial || lowered == U"unset" ? U"none" : value);
    } else if (name == U"background-color") {
        look_.background =
            inherit ? parent_.background : (initial || lowered == U"unset" ? Text() : value);
        // No background has one form, the empty text, so that a caller looking for a backdrop need
        // only test for empty.
        if (lower(look_.background) == U"transparent") look_.background.clear();
    } else if (name == U"background") {
        look_.background = inherit ? parent_.background : background_colour(value);
    } else if (name == U"font") {
        font(value);
    }
}

// The element's size from `value` (a length, a percentage, a keyword).
void LookBuilder::font_size(View value) {
    const Text lowered = lower(value);
    // These sizes count as keyword sizes, which shown_px() scales for monospace: "medium" is
    // stored as 16 and shown as 13 there. The scaling is left out here because the family may
    // still change.
    static constexpr std::pair<View, double> kKeywords[] = {
        {U"xx-small", 9}, {U"x-small", 10}, {U"small", 13},    {U"medium", 16},
        {U"large", 18},   {U"x-large", 24}, {U"xx-large", 32}, {U"xxx-large", 48}};
    if (lowered == U"inherit" || lowered == U"unset") {
        take_size(parent_.size_px, parent_.size_written, parent_.size_from_keyword);
        return;
    }
    if (lowered == U"initial") return lowered_keyword(16);
    for (const auto& [keyword, px] : kKeywords) {
        if (lowered == keyword) return lowered_keyword(px);
    }
    if (lowered == U"smaller" || lowered == U"larger") {
        const double factor = lowered == U"smaller" ? 1 / 1.2 : 1.2;
        // A relative size hands on the parent's keyword flag, so the monospace scaling still
        // applies further down: 1.5em of a keyword's 16 is stored as 24 and shown as 19.5 in
        // monospace. The written text is left empty, as it would mean another size elsewhere.
        return take_size(parent_.size_px * factor, {}, parent_.size_from_keyword);
    }
    const auto number = number_and_unit(lowered);
    if (!number || number->first < 0) return note(U"the font size '" + Text(value) + U"'");
    const auto [amount, unit] = *number;
    // Zero is the one length CSS lets stand without a unit; any other bare number falls through to
    // the note at the end.
    if (unit.empty() && amount == 0) return take_size(0, U"0", false);
    if (const auto px = absolute_px(amount, unit)) return take_size(*px, Text(value), false);
    if (unit == U"em") return take_size(parent_.size_px * amount, {}, parent_.size_from_keyword);
    if (unit == U"%")
        return take_size(parent_.size_px * amount / 100, {}, parent_.size_from_keyword);
    // An ex is taken as half an em, since the font's real x-height is not known here.
    if (unit == U"ex")
        return take_size(parent_.size_px * amount / 2, {}, parent_.size_from_keyword);
    if (unit == U"rem") return take_size(16 * amount, {}, false);
    note(U"the font size '" + Text(value) + U"'");
}

// The size of <font size=n>: 1 to 7, or one more or less than 3 with a sign.
void LookBuilder::font_element_size(View value) {
    static constexpr double kSizes[] = {10, 13, 16, 18, 24, 32, 48};
    const View text = trim(value);
    const auto number = number_and_unit(text);
    if (!number || !number->second.empty()) return;
    // A signed value counts from 3: "+1" gives 4 and so 18 pixels, "-2" gives 1 and so 10. The
    // clamp keeps the index inside the table, so "+9" ends at 7, 48 pixels.
    int size = static_cast<int>(number->first);
    if (!text.empty() && (text[0] == U'+' || text[0] == U'-')) size += 3;
    lowered_keyword(kSizes[std::clamp(size, 1, 7) - 1]);
}

void LookBuilder::note(Text what) {
    // The list is shared by the builders of many elements, so the same value met on each of them
    // is listed once.
    if (std::find(not_carried_.begin(), not_carried_.end(), what) == not_carried_.end())
        not_carried_.push_back(std::move(what));
}

void LookBuilder::lowered_keyword(double px) { take_size(px, {}, true); }

void LookBuilder::take_size(double px, Text written, bool from_keyword) {
    // The three fields describe one size and change together; a written text left from an earlier
    // length would otherwise be shown for the new size.
    look_.size_px = px;
    look_.size_written = std::move(written);
    look_.size_from_keyword = from_keyword;
}

void LookBuilder::font_weight(View lowered) {
    if (lowered == U"inherit" || lowered == U"unset") {
        look_.weight = parent_.weight;
    } else if (lowered == U"normal" || lowered == U"initial") {
        look_.weight = 400;
    } else if (lowered == U"bold") {
        look_.weight = 700;
    } else if (lowered == U"bolder") {
        const int p = parent_.weight;
        // The steps of CSS's relative weights, taken from the parent: 300 becomes 400, 400 becomes
        // 700 and 700 becomes 900. "lighter" below goes the other way, 700 to 400 and 400 to 100.
        look_.weight = p < 350 ? 400 : (p < 550 ? 700 : 900);
    } else if (lowered == U"lighter") {
        const int p = parent_.weight;
        look_.weight = p < 550 ? 100 : (p < 750 ? 400 : 700);
    } else if (const auto number = number_and_unit(lowered);
               number && number->second.empty() && number->first >= 1 && number->first <= 1000) {
        look_.weight = static_cast<int>(number->first);
    } else {
        note(U"the font weight '" + Text(lowered) + U"'");
    }
}

void LookBuilder::line_height(View value) {
    const Text lowered = lower(value);
    if (lowered == U"inherit" || lowered == U"unset") {
        look_.line_height = parent_.line_height;
        return;
    }
    if (lowered == U"normal" || lowered == U"initial") {
        look_.line_height = U"normal";
        return;
    }
    const auto number = number_and_unit(lowered);
    if (!number || number->first < 0) return note(U"the line height '" + Text(value) + U"'");
    const auto [amount, unit] = *number;
    // A number is inherited as it is; a length as the length it gives here.
    if (unit.empty() || absolute_px(amount, unit)) {
        // A bare number stays a factor, so a child with another font size multiplies it by its own
        // size.
        look_.line_height = Text(value);
    } else if (unit == U"em" || unit == U"%") {
        // Worked out once the element's size is known (finish()).
        pending_line_height_ = unit == U"em" ? amount : amount / 100;
        look_.line_height.clear();
    } else {
        note(U"the line height '" + Text(value) + U"'");
    }
}

// The colour in a background shorthand: the token that is neither an image, a position,
// a size, a repetition nor a box; none (transparent) without one.
Text LookBuilder::background_colour(View value) {
    static constexpr View kNotColours[] = {
        U"none",       U"repeat",      U"no-repeat",   U"repeat-x", U"repeat-y",
        U"space",      U"round",       U"scroll",      U"fixed",    U"local",
        U"top",        U"bottom",      U"left",        U"right",    U"center",
        U"border-box", U"padding-box", U"content-box", U"cover",    U"contain",
        U"auto",       U"/",           U"transparent", U"initial",  U"unset"};
    // Splitting outside brackets keeps "rgb(1, 2, 3)" in one piece. For "url(a.png) no-repeat 50%
    // #FFF" the first three tokens are passed over and "#FFF" is returned as written.
    for (const View token : css::split_outside(value, U" ")) {
        const Text t = lower(trim(token));
        if (t.empty() || t.substr(0, 4) == U"url(" || t.find(U"gradient(") != npos) continue;
        // No colour begins with a digit, a sign or a dot, so such a token is a position or a size,
        // like "50%" or "-4px".
        if ((t[0] >= U'0' && t[0] <= U'9') || t[0] == U'-' || t[0] == U'.' || t[0] == U'+')
            continue;
        if (std::find(std::begin(kNotColours), std::end(kNotColours), t) != std::end(kNotColours))
            continue;
        return Text(trim(token));
    }
    return {};
}

// The font shorthand: [style] [variant] [weight] size[/line-height] family.
void LookBuilder::font(View value) {
    const Text lowered = lower(value);
    if (lowered == U"inherit" || lowered == U"unset") {
        look_.style = parent_.style;
        look_.weight = parent_.weight;
        take_size(parent_.size_px, parent_.size_written, parent_.size_from_keyword);
        look_.line_height = parent_.line_height;
        look_.font_family = parent_.font_family;
        return;
    }
    static constexpr View kSystem[] = {U"caption",     U"icon",          U"menu",
                                       U"message-box", U"small-caption", U"status-bar"};
    if (std::find(std::begin(kSystem), std::end(kSystem), lowered) != std::end(kSystem))
        return note(U"the system font '" + Text(value) + U"'");
    const std::vector<View> tokens = css::split_outside(value, U" ");
    Text style = U"normal";
    int weight = 400;
    std::size_t i = 0;
    // Style, variant and weight may come in any order, so they are read until a token is none of
    // them; that token is taken as the size. Variant and width words are skipped, as the look has
    // no field for them.
    for (; i < tokens.size(); ++i) {
        const Text t = lower(tokens[i]);
        if (t == U"normal" || t == U"small-caps" || t.find(U"condensed") != npos ||
            t.find(U"expanded") != npos) {
            continue;
        }
        if (t == U"italic" || t == U"oblique") {
            style = t;
        } else if (t == U"bold") {
            weight = 700;
        } else if (t == U"bolder" || t == U"lighter") {
            // The relative step is worked out by font_weight from the parent's weight, which
            // leaves its answer in look_.weight.
            font_weight(t);
            weight = look_.weight;
        } else if (t.size() == 3 && t[1] == U'0' && t[2] == U'0' && t[0] >= U'1' && t[0] <= U'9') {
            weight = static_cast<int>(t[0] - U'0') * 100;
        } else {
            break;
        }
    }
    if (i >= tokens.size()) return;  // no size: the declaration is dropped, as CSS drops it
    Text size(tokens[i++]);
    Text line;
    // Three spellings are read: "12px/1.5" is split here, while "12px /1.5" and "12px / 1.5" have
    // the slash in the next token and are handled below.
    if (const std::size_t slash = size.find(U'/'); slash != npos) {
        line = size.substr(slash + 1);
        size.resize(slash);
    }
    if (line.empty() && i < tokens.size() && tokens[i].substr(0, 1) == U"/") {
        line = Text(tokens[i++].substr(1));
        if (line.empty() && i < tokens.size()) line = Text(tokens[i++]);
    }
    Text family;
    for (; i < tokens.size(); ++i) family += (family.empty() ? U"" : U" ") + Text(tokens[i]);
    // CSS requires a family in the shorthand, so without one the return comes before the style,
    // size, line height and family are stored.
    if (family.empty()) return;
    look_.style = style;
    look_.weight = weight;
    font_size(size);
    // The shorthand resets what it leaves out, so the line height goes back to normal first. An em
    // factor waiting from an earlier declaration must go too, or finish() would write it over this
    // value.
    look_.line_height = U"normal";
    pending_line_height_.reset();
    if (!line.empty()) line_height(line);
    look_.font_family = family;
}

// The look once every declaration is in: a line height in ems is the element's size's.
Look LookBuilder::finish() {
    // This waits until the end because a later font-size or font-family can still change the shown
    // size. 1.5em at 20 pixels becomes "30px", and children inherit that fixed length, not the
    // factor.
    if (pending_line_height_) look_.line_height = px_text(look_.shown_px() * *pending_line_height_);
    if (look_.line_height.empty()) look_.line_height = U"normal";
    return look_;
}

}  // namespace brimlox::css
