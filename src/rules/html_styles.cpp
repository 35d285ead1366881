#include "html_styles.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "html_tokenizer.hpp"
#include "unicode.hpp"

namespace brimlox {

namespace {

using Text = std::u32string;
using View = std::u32string_view;
constexpr std::size_t npos = View::npos;

bool is_space(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f';
}

Text lower(View text) {
    Text out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower<char32_t>);
    return out;
}

bool is_ident_char(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           c == U'-' || c == U'_' || c >= 0x80;
}

View trim(View text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// ---- CSS text ----

// Where the comment or string that opens at `i` ends (a string also at the end of its line,
// as CSS ends an unclosed one); `i` itself when none opens there.
std::size_t past_comment_or_string(View css, std::size_t i) {
    if (css.substr(i, 2) == U"/*") {
        const std::size_t close = css.find(U"*/", i + 2);
        return close == npos ? css.size() : close + 2;
    }
    const char32_t quote = css[i];
    if (quote != U'"' && quote != U'\'') return i;
    for (std::size_t k = i + 1; k < css.size(); ++k) {
        if (css[k] == U'\\') {
            ++k;
        } else if (css[k] == quote) {
            return k + 1;
        } else if (css[k] == U'\n') {
            return k;
        }
    }
    return css.size();
}

// The first of `stops` at or after `from` that stands outside comments, strings and
// brackets opened after `from`; npos when there is none.
std::size_t find_outside(View css, std::size_t from, View stops) {
    int depth = 0;
    for (std::size_t i = from; i < css.size();) {
        const std::size_t past = past_comment_or_string(css, i);
        if (past != i) {
            i = past;
            continue;
        }
        const char32_t c = css[i];
        if (depth == 0 && stops.find(c) != npos) return i;
        if (c == U'(' || c == U'[' || c == U'{') {
            ++depth;
        } else if ((c == U')' || c == U']' || c == U'}') && depth > 0) {
            --depth;
        }
        ++i;
    }
    return npos;
}

// The pieces of `css` between the stops found by find_outside, and the last piece.
std::vector<View> split_outside(View css, View stop) {
    std::vector<View> pieces;
    for (std::size_t i = 0;;) {
        const std::size_t end = find_outside(css, i, stop);
        pieces.push_back(css.substr(i, end == npos ? npos : end - i));
        if (end == npos) return pieces;
        i = end + 1;
    }
}

// `css` without comments, each run of white space outside strings one space, trimmed.
Text folded(View css) {
    Text out;
    bool space = false;
    for (std::size_t i = 0; i < css.size();) {
        const std::size_t past = past_comment_or_string(css, i);
        if ((past != i && css[i] == U'/') || is_space(css[i])) {
            space = true;
            i = past != i ? past : i + 1;
            continue;
        }
        if (space && !out.empty()) out.push_back(U' ');
        space = false;
        const std::size_t end = past != i ? past : i + 1;
        out.append(css.substr(i, end - i));
        i = end;
    }
    return out;
}

struct Declaration {
    Text name;   // in lower case
    Text value;  // folded, without "!important"
    bool important = false;
};

// Whether `value` ends in "!important" (in any case, white space allowed after the '!');
// if so, the flag is taken off it.
bool take_important(Text& value) {
    constexpr View kWord = U"important";
    if (value.size() < kWord.size() ||
        lower(View(value).substr(value.size() - kWord.size())) != kWord)
        return false;
    const View rest = trim(View(value).substr(0, value.size() - kWord.size()));
    if (rest.empty() || rest.back() != U'!') return false;
    value = Text(trim(rest.substr(0, rest.size() - 1)));
    return true;
}

// The declarations of a block or a style attribute; one without a name or a value is
// dropped, as CSS drops it.
std::vector<Declaration> parse_declarations(View block) {
    std::vector<Declaration> out;
    for (const View piece : split_outside(block, U";")) {
        const Text text = folded(piece);
        const std::size_t colon = text.find(U':');
        if (colon == npos) continue;
        const View name = trim(View(text).substr(0, colon));
        if (name.empty() || !std::all_of(name.begin(), name.end(), is_ident_char)) continue;
        Declaration declaration{lower(name), Text(trim(View(text).substr(colon + 1)))};
        declaration.important = take_important(declaration.value);
        if (!declaration.value.empty()) out.push_back(std::move(declaration));
    }
    return out;
}

// (ids, classes and pseudo-classes, types), compared in that order.
using Specificity = std::array<unsigned, 3>;

struct Selector {
    Text type;  // in lower case; empty for '*' or none
    Text id;
    std::vector<Text> classes;
    bool link = false;  // ":link" or ":any-link"
    Specificity specificity{};
};

struct Rule {
    std::vector<Selector> selectors;
    std::vector<Declaration> declarations;
};

// The identifier at `i`, which is moved past it; empty when none begins there.
View read_ident(View text, std::size_t& i) {
    const std::size_t begin = i;
    while (i < text.size() && is_ident_char(text[i])) ++i;
    return text.substr(begin, i - begin);
}

// One selector of a list, when it is a compound this reads.
std::optional<Selector> parse_selector(View piece) {
    const Text text = folded(piece);
    if (text.empty()) return std::nullopt;
    Selector selector;
    std::size_t i = 0;
    if (text[0] == U'*') {
        ++i;
    } else if (const View type = read_ident(text, i); !type.empty()) {
        selector.type = lower(type);
        ++selector.specificity[2];
    }
    while (i < text.size()) {
        const char32_t c = text[i++];
        const View name = read_ident(text, i);
        if (name.empty()) return std::nullopt;
        if (c == U'.') {
            selector.classes.emplace_back(name);
            ++selector.specificity[1];
        } else if (c == U'#' && selector.id.empty()) {
            selector.id = name;
            ++selector.specificity[0];
        } else if (c == U':' && (lower(name) == U"link" || lower(name) == U"any-link")) {
            selector.link = true;
            ++selector.specificity[1];
        } else {
            return std::nullopt;
        }
    }
    return selector;
}

bool starts_with(View text, std::size_t at, View prefix) {
    return text.substr(at, prefix.size()) == prefix;
}

// The rules of one style block, added to `rules` in their order.
void parse_style_sheet(View css, std::vector<Rule>& rules) {
    for (std::size_t i = 0; i < css.size();) {
        const std::size_t past = past_comment_or_string(css, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (is_space(css[i])) {
            ++i;
            continue;
        }
        if (starts_with(css, i, U"<!--") || starts_with(css, i, U"-->")) {
            i += css[i] == U'<' ? 4 : 3;
            continue;
        }
        // An at-rule ends at its ';' or with its block; a rule's prelude at its block.
        const bool at_rule = css[i] == U'@';
        const std::size_t open = find_outside(css, i, at_rule ? U";{" : U"{");
        if (open == npos) return;
        const View prelude = css.substr(i, open - i);
        if (css[open] == U';') {
            i = open + 1;
            continue;
        }
        const std::size_t close = find_outside(css, open + 1, U"}");
        const View block = css.substr(open + 1, close == npos ? npos : close - open - 1);
        i = close == npos ? css.size() : close + 1;
        if (at_rule) continue;
        Rule rule;
        for (const View piece : split_outside(prelude, U",")) {
            if (auto selector = parse_selector(piece))
                rule.selectors.push_back(std::move(*selector));
        }
        if (rule.selectors.empty()) continue;
        rule.declarations = parse_declarations(block);
        if (!rule.declarations.empty()) rules.push_back(std::move(rule));
    }
}

// ---- HTML ----

// An attribute of a start tag: offsets in the tag's text.
struct Attribute {
    Text name;  // in lower case
    std::size_t name_end = 0;
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
    bool has_value = false;
    char32_t quote = 0;  // the value's quote; 0 for an unquoted one
};

// A start tag's name and attributes, read as HTML reads them from the text from its '<'
// to its '>' (which the tokenizer found).
struct StartTag {
    Text name;
    std::vector<Attribute> attributes;
    std::size_t attributes_end = 0;  // just past the name or the last attribute

    const Attribute* find(View name_wanted) const {
        for (const Attribute& attribute : attributes) {
            if (attribute.name == name_wanted) return &attribute;
        }
        return nullptr;
    }
};

StartTag read_start_tag(View tag, View lower_name) {
    StartTag out;
    out.name = Text(lower_name);
    const std::size_t limit = tag.size() - 1;  // the closing '>'
    std::size_t i = 1 + lower_name.size();
    out.attributes_end = i;
    const auto skip_space = [&](std::size_t k) {
        while (k < limit && is_space(tag[k])) ++k;
        return k;
    };
    while (true) {
        while (i < limit && (is_space(tag[i]) || tag[i] == U'/')) ++i;
        if (i >= limit) break;
        Attribute attribute;
        const std::size_t name_begin = i++;  // a name may begin with '='
        while (i < limit && !is_space(tag[i]) && tag[i] != U'/' && tag[i] != U'=') ++i;
        attribute.name = lower(tag.substr(name_begin, i - name_begin));
        attribute.name_end = i;
        out.attributes_end = i;
        if (std::size_t k = skip_space(i); k < limit && tag[k] == U'=') {
            k = skip_space(k + 1);
            attribute.has_value = true;
            if (k < limit && (tag[k] == U'"' || tag[k] == U'\'')) {
                attribute.quote = tag[k];
                const std::size_t close = std::min(tag.find(tag[k], k + 1), limit);
                attribute.value_begin = k + 1;
                attribute.value_end = close;
                i = std::min(close + 1, limit);
            } else {
                attribute.value_begin = k;
                while (k < limit && !is_space(tag[k])) ++k;
                attribute.value_end = k;
                i = k;
            }
            out.attributes_end = i;
        }
        out.attributes.push_back(std::move(attribute));
    }
    return out;
}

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

// The start tags of a text, as offsets of their '<' and just past their '>', and the
// content of its style elements.
class TagList : public HtmlTokenizer {
  public:
    struct Found {
        Text name;
        std::size_t at = 0;
        std::size_t end = 0;
    };
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    explicit TagList(View text) {
        feed(text);
        // A style element without an end tag holds the rest of the text.
        if (open_style_ != npos) styles.push_back({open_style_, text.size()});
    }

    std::vector<Found> tags;
    std::vector<Range> styles;

  protected:
    void handle_starttag(View name, TextPoint at, TextPoint end) override {
        tags.push_back({Text(name), at.offset, end.offset});
        if (name == U"style" && open_style_ == npos) open_style_ = end.offset;
    }
    void handle_endtag(View name, TextPoint at) override {
        // A self-closing "<style/>" reports its end at its start; its content runs on.
        if (name != U"style" || open_style_ == npos || at.offset < open_style_) return;
        styles.push_back({open_style_, at.offset});
        open_style_ = npos;
    }

  private:
    std::size_t open_style_ = npos;
};

// What selectors match an element by.
struct Element {
    Text name;
    Text id;
    std::vector<Text> classes;
    bool link = false;
};

Element element_of(const StartTag& tag, View text) {
    Element element;
    element.name = tag.name;
    const auto value = [&](const Attribute* attribute) {
        return attribute ? decoded(text.substr(attribute->value_begin,
                                               attribute->value_end - attribute->value_begin))
                         : Text();
    };
    element.id = value(tag.find(U"id"));
    const Text classes = value(tag.find(U"class"));
    for (std::size_t i = 0; i < classes.size();) {
        while (i < classes.size() && is_space(classes[i])) ++i;
        const std::size_t begin = i;
        while (i < classes.size() && !is_space(classes[i])) ++i;
        if (i > begin) element.classes.push_back(classes.substr(begin, i - begin));
    }
    element.link = (tag.name == U"a" || tag.name == U"area") && tag.find(U"href");
    return element;
}

bool matches(const Selector& selector, const Element& element) {
    if (!selector.type.empty() && selector.type != element.name) return false;
    if (!selector.id.empty() && selector.id != element.id) return false;
    if (selector.link && !element.link) return false;
    return std::all_of(selector.classes.begin(), selector.classes.end(), [&](const Text& name) {
        return std::find(element.classes.begin(), element.classes.end(), name) !=
               element.classes.end();
    });
}

// Each property only in its last place in `declarations`, where a later one overrides it.
std::vector<Declaration> last_of_each(const std::vector<Declaration>& declarations) {
    std::vector<Declaration> out;
    std::set<Text> seen;
    for (std::size_t i = declarations.size(); i-- > 0;) {
        if (seen.insert(declarations[i].name).second) out.push_back(declarations[i]);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// The declarations of the rules that apply to `element` in the order the cascade weighs
// them (important after normal, then by specificity, then by the rules' order), each
// property only where it wins.
std::vector<Declaration> cascade(const std::vector<Rule>& rules, const Element& element) {
    struct Applied {
        const Declaration* declaration;
        Specificity specificity;
    };
    std::vector<Applied> applied;
    for (const Rule& rule : rules) {
        std::optional<Specificity> best;
        for (const Selector& selector : rule.selectors) {
            if (matches(selector, element) && (!best || *best < selector.specificity))
                best = selector.specificity;
        }
        if (!best) continue;
        for (const Declaration& declaration : rule.declarations)
            applied.push_back({&declaration, *best});
    }
    std::stable_sort(applied.begin(), applied.end(), [](const Applied& a, const Applied& b) {
        if (a.declaration->important != b.declaration->important) return b.declaration->important;
        return a.specificity < b.specificity;
    });
    std::vector<Declaration> ordered;
    ordered.reserve(applied.size());
    for (const Applied& entry : applied) ordered.push_back(*entry.declaration);
    return last_of_each(ordered);
}

Text joined(const std::vector<Declaration>& declarations) {
    Text out;
    for (const Declaration& declaration : declarations) {
        if (!out.empty()) out.push_back(U';');
        out += declaration.name + U":" + declaration.value;
        if (declaration.important) out += U" !important";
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
    return name.substr(0, 5) == U"font-" ||
           std::find(std::begin(kInherited), std::end(kInherited), name) != std::end(kInherited);
}

// The declarations of the rules that still count beside an element's own `own`: those of a
// property it does not set, and the important ones where its own is not.
std::vector<Declaration> not_overridden(std::vector<Declaration> ruled,
                                        const std::vector<Declaration>& own) {
    std::erase_if(ruled, [&own](const Declaration& rule) {
        return std::any_of(own.begin(), own.end(), [&rule](const Declaration& mine) {
            return mine.name == rule.name && (mine.important || !rule.important);
        });
    });
    return ruled;
}

// Elements that show nothing: no style is written into them.
bool shows_nothing(View name) {
    static constexpr View kNames[] = {U"base", U"body",   U"head",  U"html", U"link",
                                      U"meta", U"script", U"style", U"title"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The properties of a text's look. Where the set's html or body gives one, an element of
// the disclaimer that inherits it (its own cascade sets none) says so with "inherit": in the
// signature, that signature's rules for the element's type or class would win over what
// it inherits from the wrapper.
constexpr View kLook[] = {U"color", U"font-family", U"font-size", U"font-style", U"font-weight"};

// Whether `declaration` sets the look property `property`; "font" sets all but the colour.
bool sets(const Declaration& declaration, View property) {
    return declaration.name == property || (declaration.name == U"font" && property != U"color");
}

// Whether "<name>" is in `names`, a list of names each with a space on both sides.
bool listed(View names, View name) { return names.find(U" " + Text(name) + U" ") != npos; }

// Whether an element inherits `property` from its parent unless told otherwise: not where
// the browser's own style sheet (in either rendering mode) or the element's attributes
// (<font>) give it one, and not in elements that hold no text.
bool inherits_by_default(View name, View property) {
    static constexpr View kHoldNoText =
        U" area base br col embed hr img input link meta param source track wbr ";
    static constexpr View kFormControls = U" button optgroup option select textarea ";
    struct Styled {
        View property;
        View names;
    };
    static constexpr Styled kStyled[] = {
        {U"color", U" a font mark "},
        {U"font-family", U" code font kbd listing plaintext pre samp tt xmp "},
        {U"font-size",
         U" big code font h1 h2 h3 h4 h5 h6 kbd listing plaintext pre samp small sub sup table "
         U"tt xmp "},
        {U"font-style", U" address cite dfn em i table var "},
        {U"font-weight", U" b h1 h2 h3 h4 h5 h6 strong table th "},
    };
    if (listed(kHoldNoText, name) || listed(kFormControls, name)) return false;
    return std::none_of(std::begin(kStyled), std::end(kStyled), [&](const Styled& styled) {
        return styled.property == property && listed(styled.names, name);
    });
}

// A change of the content: `erase` characters at `at` replaced by `insert`.
struct Edit {
    std::size_t at = 0;
    std::size_t erase = 0;
    Text insert;
};

// How the style attribute of the tag at `tag_at` takes the declarations `ruled` in front of
// its own.
Edit style_edit(const StartTag& tag, std::size_t tag_at, View tag_text, View ruled) {
    const Attribute* style = tag.find(U"style");
    if (!style) return {tag_at + tag.attributes_end, 0, U" style=" + quoted(ruled)};
    if (!style->has_value) return {tag_at + style->name_end, 0, U"=" + quoted(ruled)};
    const View own = tag_text.substr(style->value_begin, style->value_end - style->value_begin);
    const Text separator = trim(own).empty() ? Text() : Text(U";");
    if (style->quote == 0) {
        // Into quotes, which an unquoted value hardly ever holds.
        const bool apostrophe = ruled.find(U'\'') != npos || own.find(U'\'') != npos;
        const char32_t quote = apostrophe ? U'"' : U'\'';
        return {tag_at + style->value_begin, own.size(),
                quote + escaped(ruled, quote) + separator + escaped(own, quote, true) + quote};
    }
    return {tag_at + style->value_begin, 0, escaped(ruled, style->quote) + separator};
}

// A start tag found by a TagList, read, with the text of its style attribute decoded.
struct ReadTag {
    View text;
    StartTag tag;
    std::vector<Declaration> own;

    ReadTag(const TagList::Found& found, View source)
        : text(source.substr(found.at, found.end - found.at)),
          tag(read_start_tag(text, found.name)) {
        if (const Attribute* style = tag.find(U"style")) {
            own = parse_declarations(
                decoded(text.substr(style->value_begin, style->value_end - style->value_begin)));
        }
    }
};

// The winning declarations of the set's html or body element that its content inherits.
std::vector<Declaration> inherited_from(const std::vector<Rule>& rules, const TagList::Found& found,
                                        View document) {
    const ReadTag read(found, document);
    const std::vector<Declaration> ruled =
        not_overridden(cascade(rules, element_of(read.tag, read.text)), read.own);
    // The cascade's order: the normal ones of the rules, of the element, then the important.
    std::vector<Declaration> all;
    for (const bool important : {false, true}) {
        for (const std::vector<Declaration>* part : {&ruled, &read.own}) {
            std::copy_if(part->begin(), part->end(), std::back_inserter(all),
                         [important](const Declaration& d) { return d.important == important; });
        }
    }
    std::vector<Declaration> out = last_of_each(all);
    std::erase_if(out, [](const Declaration& d) { return !is_inherited(d.name); });
    return out;
}

}  // namespace

std::optional<std::u32string> inline_set_styles(std::u32string_view document,
                                                std::u32string_view content) {
    const TagList document_tags(document);
    std::vector<Rule> rules;
    for (const TagList::Range& range : document_tags.styles)
        parse_style_sheet(document.substr(range.begin, range.end - range.begin), rules);

    // What the body's content inherits: from the first html element and from the last body
    // element (the one the content is taken from), the body's where both set a property.
    // The wrapper sets the values each element's cascade gave, so their weight is spent.
    std::vector<Declaration> wrapper;
    const TagList::Found* html = nullptr;
    const TagList::Found* body = nullptr;
    for (const TagList::Found& found : document_tags.tags) {
        if (found.name == U"html" && !html) html = &found;
        if (found.name == U"body") body = &found;
    }
    if (html) wrapper = inherited_from(rules, *html, document);
    if (body) {
        std::vector<Declaration> own = inherited_from(rules, *body, document);
        std::erase_if(wrapper, [&own](const Declaration& outer) {
            return std::any_of(own.begin(), own.end(), [&outer](const Declaration& inner) {
                return inner.name == outer.name;
            });
        });
        wrapper.insert(wrapper.end(), own.begin(), own.end());
    }
    for (Declaration& declaration : wrapper) declaration.important = false;

    std::vector<View> carried;
    for (const View property : kLook) {
        if (std::any_of(wrapper.begin(), wrapper.end(),
                        [property](const Declaration& d) { return sets(d, property); }))
            carried.push_back(property);
    }

    std::vector<Edit> edits;
    if (!rules.empty() || !carried.empty()) {
        for (const TagList::Found& found : TagList(content).tags) {
            if (shows_nothing(found.name)) continue;
            const ReadTag read(found, content);
            std::vector<Declaration> ruled =
                not_overridden(cascade(rules, element_of(read.tag, read.text)), read.own);
            for (const View property : carried) {
                const auto set_here = [property](const Declaration& d) {
                    return sets(d, property);
                };
                if (inherits_by_default(found.name, property) &&
                    std::none_of(ruled.begin(), ruled.end(), set_here) &&
                    std::none_of(read.own.begin(), read.own.end(), set_here))
                    ruled.push_back({Text(property), U"inherit"});
            }
            if (!ruled.empty())
                edits.push_back(style_edit(read.tag, found.at, read.text, joined(ruled)));
        }
    }
    if (edits.empty() && wrapper.empty()) return std::nullopt;

    Text out;
    if (!wrapper.empty()) out += U"<div style=" + quoted(joined(wrapper)) + U">";
    std::size_t copied = 0;
    for (const Edit& edit : edits) {
        out.append(content.substr(copied, edit.at - copied));
        out += edit.insert;
        copied = edit.at + edit.erase;
    }
    out.append(content.substr(copied));
    if (!wrapper.empty()) out += U"</div>";
    return out;
}

}  // namespace brimlox
