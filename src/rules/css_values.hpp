// CSS values as a disclaimer's look takes them: the properties it is written with, and the
// look of one element worked out from its parent's and its declarations in the cascade's
// order, relative values (em, %, bolder, smaller) made into the values they give.
#pragma once

#include <optional>
#include <vector>

#include "css_text.hpp"

namespace brimlox::css {

// The properties a disclaimer's look is written with.
bool is_look(View name);

// Properties an element passes on to the elements inside it.
bool is_inherited(View name);

// How an element looks: what it inherits and what it sets itself.
struct Look {
    Text color = U"#000000";
    Text font_family = U"\"Times New Roman\"";
    // The size before the browser scales a keyword's size for "monospace"; as written when
    // an absolute length gave it, else empty.
    double size_px = 16;
    Text size_written;
    bool size_from_keyword = true;
    int weight = 400;
    Text style = U"normal";
    Text line_height = U"normal";
    Text decoration = U"none";  // the element's own; not inherited
    Text background;            // the element's own; empty: none
    Text link_colour = U"#0000EE";

    // The size as shown: browsers give "monospace" 13 of the 16 pixels of a keyword's size.
    double shown_px() const {
        return size_from_keyword && font_family == U"monospace" ? size_px * 13 / 16 : size_px;
    }
    // The size, weight as written: as the set wrote an absolute size, else in pixels; a
    // weight by its keyword where it has one.
    Text size_text() const;
    Text weight_text() const;
};

// The look of an element being worked out: the parent's, its own as far as set, and
// what the set holds that it cannot be worked out with (added to `not_carried`, each once).
class LookBuilder {
  public:
    LookBuilder(const Look& parent, std::vector<Text>& not_carried);

    Look& look() { return look_; }

    // A declaration of the element, in the cascade's order: a later one overrides it.
    void apply(View name, View raw_value);
    // The element's size from `value` (a length, a percentage, a keyword).
    void font_size(View value);
    // The size of <font size=n>: 1 to 7, or one more or less than 3 with a sign.
    void font_element_size(View value);
    void note(Text what);
    // The look once every declaration is in: a line height in ems is the element's size's.
    Look finish();

  private:
    void lowered_keyword(double px);
    void take_size(double px, Text written, bool from_keyword);
    void font_weight(View lowered);
    void line_height(View value);
    // The colour in a background shorthand: the token that is neither an image, a position,
    // a size, a repetition nor a box; none (transparent) without one.
    static Text background_colour(View value);
    // The font shorthand: [style] [variant] [weight] size[/line-height] family.
    void font(View value);

    const Look& parent_;
    Look look_;
    std::vector<Text>& not_carried_;
    std::optional<double> pending_line_height_;
};

}  // namespace brimlox::css
