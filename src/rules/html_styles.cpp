#include "html_styles.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include "css_style_sheet.hpp"
#include "css_values.hpp"
#include "html_tokenizer.hpp"
#include "unicode.hpp"

namespace brimlox {

namespace {

using css::Declaration;
using css::is_inherited;
using css::is_look;
using css::is_space;
using css::Look;
using css::LookBuilder;
using css::lower;
using css::npos;
using css::SelectorElement;
using css::StyleSheet;
using css::Text;
using css::trim;
using css::View;

// ---- The set's elements ----

// An attribute of a start tag as the tokenizer read it: offsets in the document.
struct TagAttribute {
    Text name;  // in lower case
    std::size_t name_end = 0;
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
    bool has_value = false;
    char32_t quote = 0;  // the value's quote; 0 for an unquoted one
};

struct StartTag {
    Text name;
    std::size_t at = 0;   // its '<'
    std::size_t end = 0;  // just past its '>'
    std::vector<TagAttribute> attributes;

    const TagAttribute* find(View wanted) const {
        for (const TagAttribute& attribute : attributes) {
            if (attribute.name == wanted) return &attribute;
        }
        return nullptr;
    }
    // Where a new attribute goes: just past the name or the last attribute.
    std::size_t attributes_end() const {
        if (attributes.empty()) return at + 1 + name.size();
        const TagAttribute& last = attributes.back();
        if (!last.has_value) return last.name_end;
        return last.value_end + (last.quote != 0 ? 1 : 0);
    }
};

// An attribute's value with the character references CSS text and names hold decoded.
Text decoded(View value) {
    static constexpr std::array<std::pair<View, char32_t>, 6> kNamed = {{
        {U"amp;", U'&'},
        {U"quot;", U'"'},
        {U"apos;", U'\''},
        {U"lt;", U'<'},
        {U"gt;", U'>'},
        {U"nbsp;", 0xA0},
    }};
    Text out;
    for (std::size_t i = 0; i < value.size();) {
        if (value[i] != U'&') {
            out.push_back(value[i++]);
            continue;
        }
        const View rest = value.substr(i + 1);
        const auto named = std::find_if(kNamed.begin(), kNamed.end(), [rest](const auto& entry) {
            return rest.substr(0, entry.first.size()) == entry.first;
        });
        if (named != kNamed.end()) {
            out.push_back(named->second);
            i += 1 + named->first.size();
            continue;
        }
        const bool hex = rest.size() > 1 && rest[0] == U'#' && (rest[1] == U'x' || rest[1] == U'X');
        std::size_t k = rest.empty() || rest[0] != U'#' ? 0 : (hex ? 2 : 1);
        std::uint32_t code = 0;
        const std::size_t digits_begin = k;
        for (; k > 0 && k < rest.size() && code <= 0x10FFFF; ++k) {
            const char32_t c = ascii_lower(rest[k]);
            if (c >= U'0' && c <= U'9') {
                code = code * (hex ? 16 : 10) + (c - U'0');
            } else if (hex && c >= U'a' && c <= U'f') {
                code = code * 16 + (c - U'a' + 10);
            } else {
                break;
            }
        }
        if (k == digits_begin) {
            out.push_back(value[i++]);
            continue;
        }
        out.push_back(code == 0 || code > 0x10FFFF ? U'\uFFFD' : static_cast<char32_t>(code));
        i += 1 + k + (k < rest.size() && rest[k] == U';' ? 1 : 0);
    }
    return out;
}

// Elements that hold no text of their own.
bool holds_no_text(View name) {
    static constexpr View kNames[] = {U"area",  U"base",   U"br",    U"col",  U"embed",
                                      U"hr",    U"img",    U"input", U"link", U"meta",
                                      U"param", U"source", U"track", U"wbr"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Elements that show nothing: no style is written into them.
bool shows_nothing(View name) {
    static constexpr View kNames[] = {U"base", U"body",   U"head",  U"html", U"link",
                                      U"meta", U"script", U"style", U"title"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

bool one_of(View name, std::initializer_list<View> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The start and end tags of the document as the tokenizer reads them, with the start
// tags' attributes, and the content of its style elements.
class TagReader : public HtmlTokenizer {
  public:
    struct Event {
        bool end = false;
        std::size_t tag = 0;  // the start tag's index, for a start
        Text name;            // the end tag's
    };
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t tag = 0;  // the style start tag's index
    };

    explicit TagReader(View text) : text_(text) {
        feed(text);
        // A style element without an end tag holds the rest of the text.
        if (open_style_ != npos) styles.push_back({open_style_, text.size(), style_tag_});
    }

    std::vector<StartTag> tags;
    std::vector<Event> events;
    std::vector<Range> styles;

  protected:
    bool reports_attributes() const override { return true; }
    void handle_starttag(View name, TextPoint at, TextPoint end) override {
        StartTag tag{Text(name), at.offset, end.offset, {}};
        for (const Attribute& read : attributes()) {
            TagAttribute attribute;
            attribute.name = lower(text_.substr(read.name_begin, read.name_end - read.name_begin));
            attribute.name_end = read.name_end;
            attribute.value_begin = read.value_begin;
            attribute.value_end = read.value_end;
            attribute.has_value = read.value_begin != read.name_end;
            if (attribute.has_value && read.value_begin > 0) {
                const char32_t before = text_[read.value_begin - 1];
                if (before == U'"' || before == U'\'') attribute.quote = before;
            }
            tag.attributes.push_back(std::move(attribute));
        }
        tags.push_back(std::move(tag));
        events.push_back({false, tags.size() - 1, {}});
        if (name == U"style" && open_style_ == npos) {
            open_style_ = end.offset;
            style_tag_ = tags.size() - 1;
        }
    }
    void handle_endtag(View name, TextPoint at) override {
        // A self-closing tag reports its end at its start: HTML reads "<span/>" as a start
        // tag, and void elements have no end anyway.
        if (!tags.empty() && tags.back().at == at.offset && !events.back().end) return;
        events.push_back({true, 0, Text(name)});
        if (name != U"style" || open_style_ == npos || at.offset < open_style_) return;
        styles.push_back({open_style_, at.offset, style_tag_});
        open_style_ = npos;
    }

  private:
    View text_;
    std::size_t open_style_ = npos;
    std::size_t style_tag_ = 0;
};

// The parent of each start tag as HTML builds its tree, with the end tags it leaves out
// implied: a block closes an open paragraph, an item, a cell or a row the one before it.
// A body start tag opens a body again inside the html element. -1: none.
std::vector<std::ptrdiff_t> parents_of(const TagReader& reader) {
    std::vector<std::ptrdiff_t> parents(reader.tags.size(), -1);
    std::vector<std::size_t> open;
    const auto name_of = [&](std::size_t k) -> const Text& { return reader.tags[open[k]].name; };
    // Closes up to and including the innermost open `name`, not beyond a `boundary`.
    const auto close = [&](View name, std::initializer_list<View> boundary) {
        for (std::size_t k = open.size(); k-- > 0;) {
            if (name_of(k) == name) {
                open.resize(k);
                return;
            }
            if (one_of(name_of(k), boundary)) return;
        }
    };
    for (const TagReader::Event& event : reader.events) {
        if (event.end) {
            if (event.name == U"body" || event.name == U"html") continue;
            close(event.name, {});
            continue;
        }
        const Text& name = reader.tags[event.tag].name;
        if (name == U"body") {
            while (!open.empty() && name_of(open.size() - 1) != U"html") open.pop_back();
        } else if (one_of(name,
                          {U"address", U"article", U"aside", U"blockquote", U"center", U"dd",
                           U"div",     U"dl",      U"dt",    U"fieldset",   U"figure", U"footer",
                           U"form",    U"h1",      U"h2",    U"h3",         U"h4",     U"h5",
                           U"h6",      U"header",  U"hr",    U"li",         U"main",   U"nav",
                           U"ol",      U"p",       U"pre",   U"section",    U"table",  U"ul"})) {
            close(U"p", {U"table", U"td", U"th", U"caption", U"html", U"button"});
        }
        if (name == U"li") close(U"li", {U"ul", U"ol", U"table"});
        if (name == U"dt" || name == U"dd") {
            close(U"dt", {U"dl", U"table"});
            close(U"dd", {U"dl", U"table"});
        }
        if (name == U"td" || name == U"th") {
            close(U"td", {U"tr", U"table"});
            close(U"th", {U"tr", U"table"});
        }
        if (name == U"tr") close(U"tr", {U"table"});
        if (!open.empty()) parents[event.tag] = static_cast<std::ptrdiff_t>(open.back());
        if (!holds_no_text(name)) open.push_back(event.tag);
    }
    return parents;
}

// Whether the document renders in quirks mode, as browsers decide it from its doctype:
// none, or one of HTML 4.0 and older (4.01 Transitional without its system identifier).
// In quirks mode tables do not inherit the font.
bool renders_in_quirks_mode(View document) {
    std::size_t i = 0;
    while (i < document.size() && (is_space(document[i]) || document[i] == 0xFEFF)) ++i;
    // Comments and an XML declaration (read as a comment) may stand in front of it.
    while (css::starts_with(document, i, U"<!--") || css::starts_with(document, i, U"<?")) {
        const bool comment = document[i + 1] == U'!';
        const std::size_t close = document.find(comment ? U"-->" : U">", i + 2);
        if (close == npos) return true;
        i = close + (comment ? 3 : 1);
        while (i < document.size() && is_space(document[i])) ++i;
    }
    const Text head = lower(document.substr(i, 9));
    if (head != U"<!doctype") return true;
    const std::size_t end = document.find(U'>', i);
    const Text doctype = lower(document.substr(i + 9, end == npos ? npos : end - i - 9));
    const std::size_t public_at = doctype.find(U"public");
    if (public_at == npos) return trim(doctype).substr(0, 4) != U"html";
    std::vector<Text> ids;
    for (std::size_t k = public_at; k < doctype.size() && ids.size() < 2;) {
        const std::size_t open = doctype.find_first_of(U"\"'", k);
        if (open == npos) break;
        const std::size_t close = doctype.find(doctype[open], open + 1);
        ids.push_back(doctype.substr(open + 1, close == npos ? npos : close - open - 1));
        k = close == npos ? doctype.size() : close + 1;
    }
    if (ids.empty()) return true;
    const View public_id = ids[0];
    const auto starts = [public_id](View prefix) {
        return public_id.substr(0, prefix.size()) == prefix;
    };
    static constexpr View kQuirks[] = {U"-//w3c//dtd html 4.0 transitional//",
                                       U"-//w3c//dtd html 4.0 frameset//",
                                       U"-//w3c//dtd html 3",
                                       U"-//ietf//",
                                       U"-//w3o//",
                                       U"-//microsoft//",
                                       U"-//netscape",
                                       U"-//softquad",
                                       U"-//w3c//dtd w3 html//",
                                       U"-//w3c//dtd html experimental",
                                       U"-//spyglass//",
                                       U"-//sun microsystems corp.//"};
    if (std::any_of(std::begin(kQuirks), std::end(kQuirks), starts)) return true;
    const bool loose = starts(U"-//w3c//dtd html 4.01 transitional//") ||
                       starts(U"-//w3c//dtd html 4.01 frameset//");
    return loose && ids.size() < 2;
}

// A colour as HTML's attributes give one: six or three hexadecimal digits may go without
// their '#'.
Text attribute_colour(View value) {
    const View text = trim(value);
    const bool hex = (text.size() == 6 || text.size() == 3) &&
                     std::all_of(text.begin(), text.end(), [](char32_t c) {
                         const char32_t l = ascii_lower(c);
                         return (l >= U'0' && l <= U'9') || (l >= U'a' && l <= U'f');
                     });
    return hex ? U"#" + Text(text) : Text(text);
}

// ---- Writing ----

Text joined(const std::vector<Declaration>& declarations) {
    Text out;
    for (const Declaration& declaration : declarations) {
        if (!out.empty()) out.push_back(U';');
        out += declaration.name + U":" + declaration.value;
    }
    return out;
}

// `text` as the content of an attribute value quoted by `quote`; raw attribute text (not
// `decoded`) keeps its '&' as it is.
Text escaped(View text, char32_t quote, bool raw = false) {
    Text out;
    for (const char32_t c : text) {
        if (c == U'&' && !raw) {
            out += U"&amp;";
        } else if (c == quote) {
            out += quote == U'"' ? U"&quot;" : U"&#39;";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A new attribute value: quoted as Word quotes it, with apostrophes, unless it holds one.
Text quoted(View text) {
    const char32_t quote = text.find(U'\'') == npos ? U'\'' : U'"';
    return quote + escaped(text, quote) + quote;
}

// The look as declarations of plain values.
std::vector<Declaration> look_declarations(const Look& look, bool with_background) {
    std::vector<Declaration> out = {
        {U"color", look.color},
        {U"font-family", look.font_family},
        {U"font-size", look.size_text()},
        {U"font-weight", look.weight_text()},
        {U"font-style", look.style},
        {U"line-height", look.line_height},
        {U"text-decoration", look.decoration},
    };
    if (with_background)
        out.push_back(
            {U"background-color", look.background.empty() ? U"transparent" : look.background});
    return out;
}

// A change of the content: `erase` characters at `at` replaced by `insert`.
struct Edit {
    std::size_t at = 0;
    std::size_t erase = 0;
    Text insert;
};

// How the style attribute of `tag` takes `front` in front of its own declarations and
// `back` behind them.
std::optional<Edit> style_edit(const StartTag& tag, View document, View front, View back) {
    if (front.empty() && back.empty()) return std::nullopt;
    const auto with = [](View a, View b) {
        return a.empty() ? Text(b) : (b.empty() ? Text(a) : Text(a) + U";" + Text(b));
    };
    const Text both = with(front, back);
    const TagAttribute* style = tag.find(U"style");
    if (!style) return Edit{tag.attributes_end(), 0, U" style=" + quoted(both)};
    if (!style->has_value) return Edit{style->name_end, 0, U"=" + quoted(both)};
    const View own = document.substr(style->value_begin, style->value_end - style->value_begin);
    const View own_text = trim(own);
    const bool closed = !own_text.empty() && own_text.back() == U';';
    char32_t quote = style->quote;
    if (quote == 0) {
        // Into quotes, which an unquoted value hardly ever holds.
        const bool apostrophe = both.find(U'\'') != npos || own.find(U'\'') != npos;
        quote = apostrophe ? U'"' : U'\'';
    }
    Text value;
    if (!front.empty()) value += escaped(front, quote) + (own_text.empty() ? U"" : U";");
    value += escaped(own, quote, true);
    if (!back.empty()) value += (own_text.empty() || closed ? U"" : U";") + escaped(back, quote);
    if (style->quote == 0) value = quote + value + quote;
    return Edit{style->value_begin, own.size(), value};
}

// ---- The set ----

class SetStyles {
  public:
    SetStyles(View document, std::size_t content_begin, std::size_t content_end)
        : document_(document),
          begin_(content_begin),
          end_(content_end),
          reader_(document),
          quirks_(renders_in_quirks_mode(document)) {
        for (const TagReader::Range& range : reader_.styles) {
            if (for_screens(reader_.tags[range.tag]))
                sheet_.add(document.substr(range.begin, range.end - range.begin));
        }
        not_carried_ = sheet_.not_carried();
        for (const StartTag& tag : reader_.tags) {
            const TagAttribute* rel = tag.find(U"rel");
            if (tag.name != U"link" || !rel || !rel->has_value ||
                lower(value(*rel)).find(U"stylesheet") == npos)
                continue;
            const TagAttribute* href = tag.find(U"href");
            const Text address = href && href->has_value ? value(*href) : Text();
            not_carried_.push_back(U"the linked style sheet '" + address + U"'");
        }
        const std::vector<std::ptrdiff_t> parents = parents_of(reader_);
        elements_.resize(reader_.tags.size());
        // The link colour of <body link=>, for every link of the document.
        for (const StartTag& tag : reader_.tags) {
            if (tag.name != U"body") continue;
            if (const TagAttribute* link = tag.find(U"link"); link && link->has_value)
                link_colour_ = attribute_colour(value(*link));
        }
        // Parents stand in front of their children.
        for (std::size_t i = 0; i < reader_.tags.size(); ++i) work_out(i, parents[i]);
    }

    StyledContent result() {
        const Element* body_element = nullptr;
        const Element* html_element = nullptr;
        for (std::size_t i = 0; i < reader_.tags.size(); ++i) {
            if (reader_.tags[i].at >= begin_) break;
            if (reader_.tags[i].name == U"body") body_element = &elements_[i];
            if (reader_.tags[i].name == U"html" && !html_element) html_element = &elements_[i];
        }
        std::vector<Edit> edits;
        for (std::size_t i = 0; i < reader_.tags.size(); ++i) {
            const StartTag& tag = reader_.tags[i];
            if (tag.at < begin_ || tag.at >= end_ || shows_nothing(tag.name)) continue;
            if (auto edit = element_edit(tag, elements_[i])) edits.push_back(std::move(*edit));
        }

        // The wrapper: what the html and body elements pass on, the body's look, and the
        // background the content stands on (the body's, else the html element's).
        std::vector<Declaration> wrapper;
        if (html_element) wrapper = passed_on(html_element->declarations);
        Look outer;
        outer.link_colour = link_colour_;
        if (body_element) {
            std::vector<Declaration> own = passed_on(body_element->declarations);
            std::erase_if(wrapper, [&own](const Declaration& outer_one) {
                return std::any_of(own.begin(), own.end(), [&](const Declaration& inner) {
                    return inner.name == outer_one.name;
                });
            });
            wrapper.insert(wrapper.end(), own.begin(), own.end());
            outer = body_element->look;
        }
        std::erase_if(wrapper, [](const Declaration& d) { return is_look(d.name); });
        std::vector<Declaration> look = look_declarations(outer, false);
        wrapper.insert(wrapper.end(), look.begin(), look.end());
        Text backdrop = outer.background;
        if (backdrop.empty() && html_element) backdrop = html_element->look.background;
        if (!backdrop.empty()) wrapper.push_back({U"background-color", backdrop});

        StyledContent out;
        out.content = U"<div style=" + quoted(joined(wrapper)) + U">";
        std::size_t copied = begin_;
        for (const Edit& edit : edits) {
            out.content.append(document_.substr(copied, edit.at - copied));
            out.content += edit.insert;
            copied = edit.at + edit.erase;
        }
        out.content.append(document_.substr(copied, end_ - copied));
        out.content += U"</div>";
        out.not_carried = not_carried_;
        return out;
    }

  private:
    struct Element {
        SelectorElement selector;
        // The declarations that set its properties in the cascade's order, flags spent:
        // the set's presentational attributes, the rules', its own style, the important
        // rules', its own important ones.
        std::vector<Declaration> declarations;
        std::vector<Declaration> ruled;  // the winning declarations of the rules
        std::vector<Declaration> own;
        Look look;
    };

    Text value(const TagAttribute& attribute) const {
        return decoded(
            document_.substr(attribute.value_begin, attribute.value_end - attribute.value_begin));
    }

    // Whether a style element's rules apply on a screen: not those of a block for print.
    bool for_screens(const StartTag& style) const {
        const TagAttribute* media = style.find(U"media");
        if (!media || !media->has_value) return true;
        const Text list = lower(value(*media));
        if (trim(list).empty()) return true;
        for (const View medium : css::split_outside(list, U",")) {
            const View name = trim(medium);
            if (name == U"all" || name == U"screen" || name.substr(0, 7) == U"screen " ||
                name.substr(0, 4) == U"all ")
                return true;
        }
        return false;
    }

    // What the browser's own style sheet gives an element (below every rule of the set).
    void browser_styles(const StartTag& tag, LookBuilder& builder) const {
        const View name = tag.name;
        if (one_of(name, {U"a", U"area"}) && tag.find(U"href")) {
            builder.look().color = link_colour_;
            builder.look().decoration = U"underline";
        }
        if (one_of(name, {U"b", U"strong"})) builder.apply(U"font-weight", U"bolder");
        if (one_of(name, {U"th", U"h1", U"h2", U"h3", U"h4", U"h5", U"h6"}))
            builder.apply(U"font-weight", U"bold");
        static constexpr std::pair<View, View> kHeadings[] = {
            {U"h1", U"2em"}, {U"h2", U"1.5em"},  {U"h3", U"1.17em"},
            {U"h4", U"1em"}, {U"h5", U"0.83em"}, {U"h6", U"0.67em"}};
        for (const auto& [heading, size] : kHeadings) {
            if (name == heading) builder.apply(U"font-size", size);
        }
        if (one_of(name, {U"i", U"em", U"cite", U"var", U"dfn", U"address"}))
            builder.apply(U"font-style", U"italic");
        if (one_of(name, {U"u", U"ins"})) builder.look().decoration = U"underline";
        if (one_of(name, {U"s", U"strike", U"del"})) builder.look().decoration = U"line-through";
        if (one_of(name, {U"small", U"sub", U"sup"})) builder.apply(U"font-size", U"smaller");
        if (name == U"big") builder.apply(U"font-size", U"larger");
        if (one_of(name,
                   {U"code", U"kbd", U"samp", U"tt", U"pre", U"listing", U"xmp", U"plaintext"}))
            builder.look().font_family = U"monospace";
        if (name == U"mark") {
            builder.look().background = U"yellow";
            builder.look().color = U"black";
        }
        if (quirks_ && name == U"table") {
            // Quirks mode: a table starts the font afresh, all but its colour.
            builder.apply(U"font-size", U"medium");
            builder.apply(U"font-weight", U"normal");
            builder.apply(U"font-style", U"normal");
            builder.apply(U"line-height", U"normal");
        }
    }

    // The set's presentational attributes of an element, as declarations.
    std::vector<Declaration> attribute_styles(const StartTag& tag, LookBuilder& builder) const {
        std::vector<Declaration> out;
        const auto given = [&](View name) -> std::optional<Text> {
            const TagAttribute* attribute = tag.find(name);
            if (!attribute || !attribute->has_value) return std::nullopt;
            return value(*attribute);
        };
        if (tag.name == U"font") {
            if (auto colour = given(U"color")) out.push_back({U"color", attribute_colour(*colour)});
            if (auto face = given(U"face")) out.push_back({U"font-family", Text(trim(*face))});
            if (auto size = given(U"size")) builder.font_element_size(*size);
        }
        if (tag.name == U"body") {
            if (auto colour = given(U"text")) out.push_back({U"color", attribute_colour(*colour)});
            if (given(U"background")) builder.note(U"the body's background image");
        }
        if (one_of(tag.name, {U"body", U"table", U"tr", U"td", U"th"})) {
            if (auto colour = given(U"bgcolor"))
                out.push_back({U"background-color", attribute_colour(*colour)});
        }
        return out;
    }

    void work_out(std::size_t index, std::ptrdiff_t parent) {
        const StartTag& tag = reader_.tags[index];
        Element& element = elements_[index];
        element.selector.name = tag.name;
        if (const TagAttribute* id = tag.find(U"id"); id && id->has_value)
            element.selector.id = value(*id);
        if (const TagAttribute* classes = tag.find(U"class"); classes && classes->has_value) {
            const Text list = value(*classes);
            for (std::size_t i = 0; i < list.size();) {
                while (i < list.size() && is_space(list[i])) ++i;
                const std::size_t begin = i;
                while (i < list.size() && !is_space(list[i])) ++i;
                if (i > begin) element.selector.classes.push_back(list.substr(begin, i - begin));
            }
        }
        element.selector.link = one_of(tag.name, {U"a", U"area"}) && tag.find(U"href");
        element.selector.parent = parent >= 0 ? &elements_[parent].selector : nullptr;
        if (const TagAttribute* style = tag.find(U"style"); style && style->has_value)
            element.own = css::parse_declarations(value(*style));
        element.ruled = css::cascade(sheet_, element.selector);

        Look root;
        root.link_colour = link_colour_;
        const Look& inherited = parent >= 0 ? elements_[parent].look : root;
        LookBuilder builder(inherited, not_carried_);
        browser_styles(tag, builder);
        for (const Declaration& d : attribute_styles(tag, builder))
            element.declarations.push_back(d);
        for (const bool important : {false, true}) {
            for (const std::vector<Declaration>* from : {&element.ruled, &element.own}) {
                std::copy_if(
                    from->begin(), from->end(), std::back_inserter(element.declarations),
                    [important](const Declaration& d) { return d.important == important; });
            }
        }
        for (Declaration& d : element.declarations) {
            d.important = false;
            builder.apply(d.name, d.value);
        }
        element.look = builder.finish();
    }

    // The inherited properties an element's declarations pass on, each with its winner.
    static std::vector<Declaration> passed_on(const std::vector<Declaration>& declarations) {
        std::vector<Declaration> out = css::last_of_each(declarations);
        std::erase_if(out, [](const Declaration& d) { return !is_inherited(d.name); });
        return out;
    }

    // The rules' declarations other than the look's, in front of the element's own style
    // (behind it where a rule wins over it), and the look behind all.
    std::optional<Edit> element_edit(const StartTag& tag, const Element& element) const {
        std::vector<Declaration> front;
        std::vector<Declaration> back;
        for (const Declaration& rule : element.ruled) {
            if (is_look(rule.name)) continue;
            const auto own =
                std::find_if(element.own.rbegin(), element.own.rend(),
                             [&](const Declaration& d) { return d.name == rule.name; });
            if (own == element.own.rend()) {
                front.push_back(rule);
            } else if (rule.important && !own->important) {
                back.push_back(rule);
            }
        }
        const bool shows_text = !holds_no_text(tag.name) && tag.name.find(U':') == npos;
        if (shows_text) {
            // Not where the element's own style already ends with the same value: what
            // follows that declaration there can only be a shorthand the look came from.
            for (const Declaration& stated : look_declarations(element.look, true)) {
                const auto own =
                    std::find_if(element.own.rbegin(), element.own.rend(),
                                 [&](const Declaration& d) { return d.name == stated.name; });
                if (own == element.own.rend() || own->value != stated.value || own->important)
                    back.push_back(stated);
            }
        }
        return style_edit(tag, document_, joined(front), joined(back));
    }

    View document_;
    std::size_t begin_;
    std::size_t end_;
    TagReader reader_;
    bool quirks_;
    StyleSheet sheet_;
    std::vector<Text> not_carried_;
    std::vector<Element> elements_;
    Text link_colour_ = U"#0000EE";
};

}  // namespace

StyledContent inline_set_styles(std::u32string_view document, std::size_t content_begin,
                                std::size_t content_end) {
    return SetStyles(document, content_begin, content_end).result();
}

}  // namespace brimlox
