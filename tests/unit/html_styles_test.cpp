#include "html_styles.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace brimlox {
namespace {

using test::u32;
using test::u8;

// What the inliner makes of `content` as the body of a set with the style block `css` (none
// when empty), the body start tag `body_tag` and the doctype `doctype` (quirks mode without).
StyledContent styled_content(const std::string& css, const std::string& content,
                             const std::string& body_tag = "<body lang=EN-US>",
                             const std::string& doctype = "<!DOCTYPE html>") {
    const std::string head = css.empty() ? "" : "<style>" + css + "</style>";
    const std::string before = doctype + "<html><head>" + head + "</head>\n" + body_tag;
    const std::u32string document = u32(before + content + "</body>\n</html>\n");
    const std::size_t begin = u32(before).size();
    return inline_set_styles(document, begin, begin + u32(content).size());
}

std::string styled(const std::string& css, const std::string& content,
                   const std::string& body_tag = "<body lang=EN-US>",
                   const std::string& doctype = "<!DOCTYPE html>") {
    return u8(styled_content(css, content, body_tag, doctype).content);
}

// The declarations of the style attribute of the first start tag of `html` that begins with
// `tag` ("<p class=d"), as (name in lower case, value) in their order, the attribute's
// references read.
std::vector<std::pair<std::string, std::string>> style_of(const std::string& html,
                                                          const std::string& tag) {
    std::vector<std::pair<std::string, std::string>> out;
    // The tag's name or value ends where `tag` does: "<p" is not "<pre"; "<p>" is a p
    // without attributes of its own, with the style written into it or not.
    const bool bare = tag.back() == '>';
    const std::string start = bare ? tag.substr(0, tag.size() - 1) : tag;
    const auto ends_there = [&](std::size_t at) {
        const std::string rest = html.substr(at + start.size(), 8);
        if (bare) return rest.substr(0, 1) == ">" || rest == " style=\"" || rest == " style='";
        const char next = rest.empty() ? ' ' : rest[0];
        return !(std::isalnum(static_cast<unsigned char>(next)) || next == '-' || next == ':');
    };
    std::size_t at = html.find(start);
    while (at != std::string::npos && !ends_there(at)) at = html.find(start, at + 1);
    if (at == std::string::npos) return {{"(no tag)", ""}};
    at += start.rfind('<');  // the tag is the last that `tag` opens
    // The tag's end: the first '>' outside quotes.
    std::size_t end = at;
    for (char quote = 0; end < html.size() && (quote || html[end] != '>'); ++end) {
        if (quote && html[end] == quote) {
            quote = 0;
        } else if (!quote && (html[end] == '"' || html[end] == '\'')) {
            quote = html[end];
        }
    }
    const std::string text = html.substr(at, end - at);
    const std::size_t style = text.find(" style=");
    if (style == std::string::npos) return out;
    std::size_t i = style + 7;
    const char quote = text[i] == '"' || text[i] == '\'' ? text[i++] : ' ';
    std::string value = text.substr(i, text.find(quote, i) - i);
    for (const auto& [reference, character] :
         {std::pair<std::string, std::string>{"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
        for (std::size_t k; (k = value.find(reference)) != std::string::npos;)
            value.replace(k, reference.size(), character);
    }
    char in_string = 0;
    std::string piece;
    const auto take = [&] {
        const std::size_t colon = piece.find(':');
        if (colon != std::string::npos) {
            const auto trimmed = [](std::string s) {
                s.erase(0, s.find_first_not_of(' '));
                s.erase(s.find_last_not_of(' ') + 1);
                return s;
            };
            std::string name = trimmed(piece.substr(0, colon));
            for (char& ch : name)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            out.emplace_back(name, trimmed(piece.substr(colon + 1)));
        }
        piece.clear();
    };
    for (const char c : value) {
        if (in_string) {
            if (c == in_string) in_string = 0;
        } else if (c == '"' || c == '\'') {
            in_string = c;
        } else if (c == ';') {
            take();
            continue;
        }
        piece.push_back(c);
    }
    take();
    return out;
}

// The value the style attribute of that tag gives `property`: its last declaration of it
// (the look is written last); "-" when it has none.
std::string written(const std::string& html, const std::string& tag, const std::string& property) {
    std::string found = "-";
    for (const auto& [name, value] : style_of(html, tag)) {
        if (name == "(no tag)") return name;
        if (name == property) found = value;
    }
    return found;
}

// One expectation: the value `tag`'s style attribute gives `property`.
struct Check {
    std::string tag;
    std::string property;
    std::string value;
};

struct Case {
    const char* what;
    std::string css;
    std::string content;
    std::vector<Check> checks;
    std::string body_tag = "<body lang=EN-US>";
    std::string doctype = "<!DOCTYPE html>";
};

void check(const Case& c) {
    const std::string out = styled(c.css, c.content, c.body_tag, c.doctype);
    for (const Check& expected : c.checks) {
        EXPECT_EQ(written(out, expected.tag, expected.property), expected.value)
            << c.what << ": " << expected.tag << " " << expected.property << "\n"
            << out;
    }
}

TEST(HtmlStyles, SelectorsMatchByTypeClassIdLinkAndTheirAncestors) {
    const Case cases[] = {
        {"type",
         "p {color:gray}",
         "<p>a</p><span>b</span>",
         {{"<p", "color", "gray"}, {"<span", "color", "#000000"}}},
        {"class, after the last attribute",
         ".d {font-size:8pt}",
         "<span id=x class=d>a</span>",
         {{"<span", "font-size", "8pt"}}},
        {"type.class: the type must match too",
         "p.d {color:red}",
         "<span class=d>a</span><p class=\"d\">b</p>",
         {{"<span", "color", "#000000"}, {"<p", "color", "red"}}},
        {"one of several classes, and two classes in one compound",
         ".b {color:red} .a.c {font-style:italic}",
         "<p class='a b'>x</p><p class='c a'>y</p><p class=a>z</p>",
         {{"<p class='a b'", "color", "red"},
          {"<p class='c a'", "font-style", "italic"},
          {"<p class=a", "font-style", "normal"}}},
        {"a comma list: each selector on its own, a state applying to none",
         "a:hover, span.MsoHyperlink, P {color:blue}",
         "<span class=MsoHyperlink>a</span><p>b</p><a href=x>c</a>",
         {{"<span", "color", "blue"}, {"<p", "color", "blue"}, {"<a", "color", "#0000EE"}}},
        {"types in any case, classes as written",
         "P.Note {color:red} .note {color:blue}",
         "<P CLASS=Note>a</P><p class=NOTE>b</p>",
         {{"<P", "color", "red"}, {"<p", "color", "#000000"}}},
        {"'*' and an id",
         "* {color:gray} #legal {font-weight:bold}",
         "<p id=legal>a<b>b</b></p>",
         {{"<div", "color", "gray"},
          {"<p", "color", "gray"},
          {"<p", "font-weight", "bold"},
          {"<b", "font-weight", "900"}}},
        {":link applies to a link only, :visited and :hover to none",
         "a:link {color:#0563C1} a {color:red} a:visited {color:purple} a:hover {color:green}",
         "<a href=\"https://x\">a</a><a name=top>b</a>",
         {{"<a href", "color", "#0563C1"}, {"<a name", "color", "red"}}},
        {"descendant and child combinators, through the body and html elements",
         "div p {color:red} div > p {font-style:italic} body > p {font-size:7pt} "
         "html body .x {font-weight:bold} .legal strong {color:#C00000}",
         "<div class=legal><p>a<strong>b</strong></p><section><p id=deep>c</p></section></div>"
         "<p class=x>d</p>",
         {{"<p>", "color", "red"},
          {"<p>", "font-style", "italic"},
          {"<strong", "color", "#C00000"},
          {"<p id=deep", "color", "red"},
          {"<p id=deep", "font-style", "normal"},
          {"<p class=x", "color", "#000000"},
          {"<p class=x", "font-size", "7pt"},
          {"<p class=x", "font-weight", "bold"}}},
        {"the tree as HTML builds it: a block closes the paragraph, a cell the cell",
         "p span {color:red} td td {color:blue} li li {color:green}",
         "<p>a<div><span>b</span></div><table><tr><td>c<td id=second>d</table>"
         "<ul><li>e<li id=next>f</ul>",
         {{"<span", "color", "#000000"},
          {"<td id=second", "color", "#000000"},
          {"<li id=next", "color", "#000000"}}},
        {"combinators and selectors not read apply to no element",
         "p + p {color:red} p ~ p {color:red} p[lang] {color:red} p::first-line {color:red} "
         "p:first-child {color:red}",
         "<div><p lang=de>a<span>b</span></p><p>c</p></div>",
         {{"<p lang", "color", "#000000"}, {"<p>", "color", "#000000"}}},
        {"elements that show nothing are passed over",
         "style, script, meta {color:gray}",
         "<style>p {}</style><script>x</script><meta name=a>",
         {{"<style", "color", "-"}, {"<script", "color", "-"}, {"<meta", "color", "-"}}},
    };
    for (const Case& c : cases) check(c);
}

// A long descendant selector that fails only at its end, over a deep tree: matching it
// must not try every way of pairing its compounds with the ancestors.
TEST(HtmlStyles, ALongSelectorOverADeepTreeIsMatchedInTime) {
    std::string content;
    for (int i = 0; i < 300; ++i) content += "<div>";
    content += "<p>a</p>";
    for (int i = 0; i < 300; ++i) content += "</div>";
    const std::string out = styled(
        "span div div div div div div div div div p {color:red} div div div div div div div div "
        "div > p {color:blue}",
        content);
    EXPECT_EQ(written(out, "<p", "color"), "blue");
}

TEST(HtmlStyles, TheCascadeWeighsSpecificityThenOrderAndTheElementsOwnStyle) {
    const Case cases[] = {
        {"specificity beats order",
         "p.d {color:red} p {color:blue}",
         "<p class=d>a</p>",
         {{"<p", "color", "red"}}},
        {"an id beats any number of classes",
         "#x {color:red} p.a.b.c {color:blue}",
         "<p id=x class='a b c'>a</p>",
         {{"<p", "color", "red"}}},
        {"equal specificity: the later rule",
         ".a {color:red} .b {color:blue}",
         "<p class='b a'>a</p>",
         {{"<p", "color", "blue"}}},
        {"several rules: each property from the rule that wins it",
         "p {color:gray; font-size:8pt} p.d {font-size:9pt; font-family:Arial}",
         "<p class=d>a</p>",
         {{"<p", "color", "gray"}, {"<p", "font-size", "9pt"}, {"<p", "font-family", "Arial"}}},
        {"a selector list that matches twice counts with its most specific selector",
         "p.d, p {color:red} .d {color:blue}",
         "<p class=d>a</p>",
         {{"<p", "color", "red"}}},
        {"the own style wins over the rules",
         "p {color:gray; font-size:8pt}",
         "<p style='COLOR: red '>a</p>",
         {{"<p", "color", "red"}, {"<p", "font-size", "8pt"}}},
        {"an important rule beats the own style",
         "p {color:gray ! IMPORTANT} p.d {color:blue}",
         "<p class=d style=\"color:red\">a</p>",
         {{"<p", "color", "gray"}}},
        {"an important own declaration beats an important rule",
         "p {color:gray !important}",
         "<p style='color:red !important'>a</p>",
         {{"<p", "color", "red"}}},
        {"important beats specificity",
         "p.d {color:red} p {color:blue !important}",
         "<p class=d>a</p>",
         {{"<p", "color", "blue"}}},
        {"a shorthand and a longhand: the one that weighs more, whichever it is",
         "p {font-size:8pt} p.d {font:italic bold 10pt/1.5 \"Segoe UI\", sans-serif} "
         "p.e {font:9pt Arial} p#f {font-size:11pt}",
         "<p class=d>a</p><p class=e id=f>b</p>",
         {{"<p class=d", "font-size", "10pt"},
          {"<p class=d", "font-style", "italic"},
          {"<p class=d", "font-weight", "bold"},
          {"<p class=d", "line-height", "1.5"},
          {"<p class=d", "font-family", "\"Segoe UI\", sans-serif"},
          {"<p class=e", "font-size", "11pt"},
          {"<p class=e", "font-family", "Arial"}}},
    };
    for (const Case& c : cases) check(c);
    // Two style blocks: the second's rules come later.
    const std::string before =
        "<html><head><style>.a {color:red}</style><style>.b {color:blue}"
        "</style></head><body>";
    const std::u32string document = u32(before + "<p class='b a'>x</p></body></html>");
    const StyledContent out = inline_set_styles(document, u32(before).size(), document.size() - 14);
    EXPECT_EQ(written(u8(out.content), "<p", "color"), "blue");
    // What is written is plain values: an important rule's flag is spent.
    EXPECT_EQ(
        styled("p {color:gray !important; margin:0 !important}", "<p style='margin:2px'>a</p>")
            .find("!important"),
        std::string::npos);
}

TEST(HtmlStyles, StyleBlocksAreReadAsCssReadsThem) {
    const Case cases[] = {
        {"Word's block: comment-wrapped, with comments and declarations over several lines",
         "\n<!--\n /* Style Definitions */\n p.MsoNormal, li.MsoNormal, div.MsoNormal\n"
         "\t{mso-style-unhide:no;\n\tmso-style-parent:\"\";\n\tmargin:0cm;\n\tfont-size:11.0pt;\n"
         "\tfont-family:\"Calibri\",sans-serif;\n\tmso-fareast-language:EN-US;}\n-->\n",
         "<p class=MsoNormal>a<o:p></o:p></p>",
         {{"<p", "mso-style-unhide", "no"},
          {"<p", "mso-style-parent", "\"\""},
          {"<p", "margin", "0cm"},
          {"<p", "font-size", "11.0pt"},
          {"<p", "font-family", "\"Calibri\",sans-serif"},
          {"<p", "mso-fareast-language", "EN-US"},
          {"<o:p", "color", "-"}}},
        {"at-rules and their blocks are passed over",
         "@font-face {font-family:Calibri; panose-1:2 15 5 2 2 2 4 3 2 4;} "
         "@page WordSection1 {size:612.0pt 792.0pt;} @import url(x.css); "
         "@media print {p {color:red}} @list l0:level1 {mso-level-text:x;} p {color:gray}",
         "<p>a</p>",
         {{"<p", "color", "gray"}, {"<p", "panose-1", "-"}, {"<p", "size", "-"}}},
        {"the rules for every screen count, those for print not",
         "@media screen {p {color:blue}} @media only all, print {span {color:green}} "
         "@media print {b {color:red}}",
         "<p>a</p><span>b</span><b>c</b>",
         {{"<p", "color", "blue"}, {"<span", "color", "green"}, {"<b", "color", "#000000"}}},
        {"braces and semicolons in strings and comments do not end a rule",
         "p {font-family:\"A;}B\" /* ; } */; color:gray}",
         "<p>a</p>",
         {{"<p", "font-family", "\"A;}B\""}, {"<p", "color", "gray"}}},
        {"white space folded, empty and broken declarations dropped",
         "p { color : gray ;; font-family: \"Times New Roman\",\n serif ; nonsense; :x; y: ; }",
         "<p>a</p>",
         {{"<p", "color", "gray"},
          {"<p", "font-family", "\"Times New Roman\", serif"},
          {"<p", "y", "-"}}},
        {"a rule left open at the end of the block still applies",
         "p {color:gray",
         "<p>a</p>",
         {{"<p", "color", "gray"}}},
        {"a prelude that is no selector drops only its rule",
         "} p {color:red} span {color:gray}",
         "<p>a</p><span>b</span>",
         {{"<p", "color", "#000000"}, {"<span", "color", "gray"}}},
    };
    for (const Case& c : cases) check(c);
}

// The quoting of the style attribute, seen where no look is written (elements without
// text) and in the look's values read back.
TEST(HtmlStyles, DeclarationsAreWrittenIntoTheStyleAttributeAsHtmlReadsIt) {
    const struct {
        const char* what;
        std::string css;
        std::string content;
        std::string expected;
    } exact[] = {
        {"in front of the own declarations, into their quotes", "img {margin:0}",
         "<img style=\"border:0\">", "<img style=\"margin:0;border:0\">"},
        {"a value with an apostrophe goes in quotes", "img {alt-text:'a b'}", "<img src=x>",
         "<img src=x style=\"alt-text:'a b'\">"},
        {"into a double-quoted attribute: its quote and '&' as references", "img {x-name:\"A&B\"}",
         "<img style=\"border:0\">", "<img style=\"x-name:&quot;A&amp;B&quot;;border:0\">"},
        {"an unquoted attribute gets quotes", "hr {margin:0}", "<hr style=border:0>",
         "<hr style='margin:0;border:0'>"},
        {"an attribute without value or with an empty one", "img {margin:0}",
         "<img style><img style=\"\">", "<img style='margin:0'><img style=\"margin:0\">"},
        {"the own style's references are kept as written", "img {margin:0}",
         "<img style=\"font-family:&quot;Verdana&quot;\">",
         "<img style=\"margin:0;font-family:&quot;Verdana&quot;\">"},
        {"only the first style attribute counts, as in HTML", "img {margin:0}",
         "<img style='margin:2px' style='x:y'>", "<img style='margin:2px' style='x:y'>"},
        {"self-closing tags and a '>' in a quoted value", "br, img {margin:0}",
         "<br/><img alt='a > b' />", "<br style='margin:0'/><img alt='a > b' style='margin:0' />"},
        {"a rule that wins over the own declaration goes behind it", "img {margin:0 !important}",
         "<img style='margin:2px'>", "<img style='margin:2px;margin:0'>"},
    };
    for (const auto& c : exact) {
        const std::string out = styled(c.css, c.content);
        const std::string inner = out.substr(out.find('>') + 1);
        EXPECT_EQ(inner.substr(0, inner.size() - 6), c.expected) << c.what;
    }
    const Case cases[] = {
        {"a family with apostrophes and quotes, into either quote",
         "p {font-family:'Segoe UI'} span {font-family:\"A&B\", serif}",
         "<p style=\"margin:0\">a</p><span style='margin:0'>b</span><p class=x "
         "style=margin:0>c</p>",
         {{"<p style", "font-family", "'Segoe UI'"},
          {"<p style", "margin", "0"},
          {"<span", "font-family", "\"A&B\", serif"},
          {"<p class=x", "margin", "0"},
          {"<p class=x", "font-family", "'Segoe UI'"}}},
        {"markup in comments and raw text is no element",
         "p {color:gray}",
         "<!-- <p> --><script>'<p>'</script><p>a</p>",
         {{"<!-- <p> --><script>'<p>'</script><p style", "color", "gray"}}},
    };
    for (const Case& c : cases) check(c);
}

// Each element states every value of its look, worked out through its ancestors in the set,
// so that a signature's rules for its type or class, its links or its tables change none.
TEST(HtmlStyles, EveryElementStatesTheLookItHasInTheSet) {
    const Case cases[] = {
        {"what a container passes on, each descendant states",
         "body {font-family:Georgia; font-size:9pt; color:#555} .d {font-size:7pt}",
         "<div><p class=d>a<span>b</span></p><p style='font:9pt Arial'>c</p></div>",
         {{"<div", "font-family", "Georgia"},
          {"<p class=d", "font-size", "7pt"},
          {"<p class=d", "color", "#555"},
          {"<span", "font-size", "7pt"},
          {"<span", "font-family", "Georgia"},
          {"<p style", "font-family", "Arial"},
          {"<p style", "font-size", "9pt"},
          {"<p style", "color", "#555"}}},
        {"the browser's defaults are stated too",
         "",
         "<p>a</p>",
         {{"<p", "color", "#000000"},
          {"<p", "font-family", "\"Times New Roman\""},
          {"<p", "font-size", "16px"},
          {"<p", "font-weight", "normal"},
          {"<p", "font-style", "normal"},
          {"<p", "line-height", "normal"},
          {"<p", "text-decoration", "none"},
          {"<p", "background-color", "transparent"}}},
        {"what the browser gives elements",
         "body {color:#555; font-size:12px}",
         "<b>a</b><a href=x>b</a><code>c</code><small>d</small><h1>e</h1><i>f</i><u>g</u>"
         "<s>h</s><th>i</th><mark>j</mark><b><b id=twice>k</b></b><a name=n>l</a>",
         {{"<b>", "font-weight", "bold"},
          {"<a href", "color", "#0000EE"},
          {"<a href", "text-decoration", "underline"},
          {"<code", "font-family", "monospace"},
          {"<code", "font-size", "12px"},
          {"<small", "font-size", "10px"},
          {"<h1", "font-size", "24px"},
          {"<h1", "font-weight", "bold"},
          {"<i>", "font-style", "italic"},
          {"<u>", "text-decoration", "underline"},
          {"<s>", "text-decoration", "line-through"},
          {"<th", "font-weight", "bold"},
          {"<mark", "background-color", "yellow"},
          {"<mark", "color", "black"},
          {"<b id=twice", "font-weight", "900"},
          {"<a name", "color", "#555"},
          {"<a name", "text-decoration", "none"}}},
        {"monospace at the browser's size is shown smaller",
         "",
         "<code>a</code><pre>b</pre>",
         {{"<code", "font-size", "13px"}, {"<pre", "font-size", "13px"}}},
        {"relative sizes, weights and line heights become values",
         "body {font-size:9pt} .p {font-size:80%} .e {font-size:2em} .x {font-size:larger} "
         ".r {font-size:1.5rem} .k {font-size:x-small} .l {font-weight:lighter} "
         ".h {line-height:1.5em} .n {line-height:150%}",
         "<p class=p>a<span class=e>b</span></p><span class=x>c</span><span class=r>d</span>"
         "<span class=k>e</span><b><span class=l>f</span></b><p class=h>g<span>h</span></p>"
         "<p class=n style='font-size:10px'>i</p>",
         {{"<p class=p", "font-size", "9.6px"},
          {"<span class=e", "font-size", "19.2px"},
          {"<span class=x", "font-size", "14.4px"},
          {"<span class=r", "font-size", "24px"},
          {"<span class=k", "font-size", "10px"},
          {"<span class=l", "font-weight", "normal"},
          {"<p class=h", "line-height", "18px"},
          {"<span>", "line-height", "18px"},
          {"<p class=n", "line-height", "15px"}}},
        {"inherit, initial and currentColor",
         "p {color:red; font-size:8pt} .i {color:inherit; font-size:initial} "
         ".c {color:currentColor} .u {font-weight:inherit}",
         "<p>a<span class=i>b</span><span class=c>c</span><b class=u>d</b></p>",
         {{"<span class=i", "color", "red"},
          {"<span class=i", "font-size", "16px"},
          {"<span class=c", "color", "red"},
          {"<b class=u", "font-weight", "normal"}}},
        {"decorations: not inherited, each element states its own",
         "a {text-decoration:none} .x {text-decoration:underline} .y "
         "{text-decoration-line:overline}",
         "<a href=x>a<span>b</span></a><span class=x>c<b>d</b></span><span class=y>e</span>",
         {{"<a", "text-decoration", "none"},
          {"<span>", "text-decoration", "none"},
          {"<span class=x", "text-decoration", "underline"},
          {"<b", "text-decoration", "none"},
          {"<span class=y", "text-decoration", "overline"}}},
        {"backgrounds: the element's own, from a shorthand or an attribute",
         "td {background:url(x.png) no-repeat #EEEEEE} .t {background:transparent}",
         "<table bgcolor=336699><tr><td>a</td><td class=t>b</td></tr></table>",
         {{"<table", "background-color", "#336699"},
          {"<td>", "background-color", "#EEEEEE"},
          {"<td>", "background", "url(x.png) no-repeat #EEEEEE"},
          {"<td class=t", "background-color", "transparent"}}},
        {"quirks mode: a table starts the font afresh, all but its colour",
         "body {font-size:9pt; font-weight:bold; color:#444}",
         "<table><tr><td>a</td></tr></table>",
         {{"<td", "font-size", "16px"}, {"<td", "font-weight", "normal"}, {"<td", "color", "#444"}},
         "<body>",
         ""},
        {"standards mode: a table inherits it",
         "body {font-size:9pt; font-weight:bold; color:#444}",
         "<table><tr><td>a</td></tr></table>",
         {{"<td", "font-size", "9pt"}, {"<td", "font-weight", "bold"}}},
        {"HTML 4.0 Transitional renders in quirks mode, 4.01 Strict not",
         "body {font-size:9pt}",
         "<table><tr><td>a</td></tr></table>",
         {{"<td", "font-size", "16px"}},
         "<body>",
         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">"},
        {"HTML 4.01 Strict",
         "body {font-size:9pt}",
         "<table><tr><td>a</td></tr></table>",
         {{"<td", "font-size", "9pt"}},
         "<body>",
         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
         "\"http://www.w3.org/TR/html4/strict.dtd\">"},
        {"XHTML behind its XML declaration and a comment",
         "body {font-size:9pt}",
         "<table><tr><td>a</td></tr></table>",
         {{"<td", "font-size", "9pt"}},
         "<body>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- made by hand -->\n"
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"},
        {"<font>: colour, face and size, below every rule",
         "font.r {color:red}",
         "<font face=Arial size=1 color=808080>a<font size=+1 id=up>b</font></font>"
         "<font class=r color=blue>c</font>",
         {{"<font face", "color", "#808080"},
          {"<font face", "font-family", "Arial"},
          {"<font face", "font-size", "10px"},
          {"<font size=+1", "font-size", "18px"},
          {"<font class=r", "color", "red"}}},
        {"elements without text state nothing",
         "p {color:gray}",
         "<p>a<br><img src=x></p>",
         {{"<br", "color", "-"}, {"<img", "color", "-"}}},
    };
    for (const Case& c : cases) check(c);
}

// The div around the content states the look of the set's body, what the html and body
// elements pass on besides, and the background the content stands on in the set.
TEST(HtmlStyles, TheWrapperCarriesTheBodysLookAndWhatItStandsOn) {
    const Case cases[] = {
        {"the body's own style: the properties that are inherited",
         "",
         "\n",
         {{"<div", "font-family", "Verdana"},
          {"<div", "font-size", "8pt"},
          {"<div", "word-wrap", "break-word"},
          {"<div", "margin", "-"},
          {"<div", "tab-interval", "-"}},
         "<body style='font-family:Verdana;font-size:8pt;margin:0;tab-interval:35.4pt;"
         "word-wrap:break-word'>"},
        {"the html and body rules, the body's value where both set one",
         "html {color:gray; font-size:9pt; line-height:1.2} body {font-size:8pt}",
         "text",
         {{"<div", "color", "gray"}, {"<div", "line-height", "1.2"}, {"<div", "font-size", "8pt"}},
         "<body>"},
        {"the body's cascade decides",
         "body {color:gray !important; font-family:Arial; font-style:italic}",
         "text",
         {{"<div", "font-style", "italic"},
          {"<div", "font-family", "'Segoe UI'"},
          {"<div", "color", "gray"}},
         "<body style=\"color:red;font-family:'Segoe UI'\">"},
        {"the body's attributes: text, link and background colours",
         "a {font-weight:bold}",
         "a<p><a href=x>b</a></p>",
         {{"<div", "color", "#666666"},
          {"<div", "background-color", "#1E1E1E"},
          {"<p", "color", "#666666"},
          {"<a", "color", "#008000"},
          {"<a", "text-decoration", "underline"}},
         "<body text=#666666 link=008000 vlink=#800080 bgcolor=#1E1E1E>"},
        {"a rule beats the body's attributes",
         "body {color:#333} a {color:red}",
         "<p><a href=x>b</a></p>",
         {{"<p", "color", "#333"}, {"<a", "color", "red"}},
         "<body text=#666666 link=#008000>"},
        {"a background on the html element, when the body has none",
         "html {background-color:#000} body {color:#EEE}",
         "<p>a</p>",
         {{"<div", "background-color", "#000"}, {"<p", "background-color", "transparent"}},
         "<body>"},
        {"the body's background before the html element's",
         "html {background:#000} body {background:#222 url(bg.png) no-repeat}",
         "<p>a</p>",
         {{"<div", "background-color", "#222"}},
         "<body>"},
        {"no background without one in the set",
         "body {color:#333}",
         "<p>a</p>",
         {{"<div", "background-color", "-"}},
         "<body>"},
    };
    for (const Case& c : cases) check(c);
}

// What a set holds that the look is not worked out with is named, each once; what leaves
// the look alone is not.
TEST(HtmlStyles, WhatCannotBeCarriedIsNamed) {
    const struct {
        const char* what;
        std::string css;
        std::string content;
        std::vector<std::string> named;
    } cases[] = {
        {"selectors",
         "p + p, p ~ p {color:red} p[lang] {color:red} p::first-line {color:red} "
         "p:first-child {color:red} p + p {color:blue}",
         "<p>a</p>",
         {"the selector 'p + p' (the sibling combinator '+')",
          "the selector 'p ~ p' (the sibling combinator '~')",
          "the selector 'p[lang]' (an attribute selector)",
          "the selector 'p::first-line' (the pseudo-element '::first-line')",
          "the selector 'p:first-child' (the pseudo-class ':first-child')"}},
        {"at-rules that can change the look",
         "@media screen and (max-width: 600px) {p {color:red}} @import url(x.css); "
         "@supports (display:grid) {p {color:red}}",
         "<p>a</p>",
         {"the at-rule @media screen and (max-width: 600px)", "the at-rule @import",
          "the at-rule @supports"}},
        {"values",
         "p {font-size:calc(1em + 2px)} span {font:menu} b {font-size:10vw}",
         "<p>a</p><span>b</span><b>c</b>",
         {"the value 'calc(1em + 2px)' of font-size", "the system font 'menu'",
          "the font size '10vw'"}},
        {"what leaves the look alone: fonts' and pages' definitions, states",
         "@font-face {font-family:X} @page {margin:0} @list l0 {x:y} a:hover {color:red} "
         "a:visited {color:red} p {mso-style-name:x; width:calc(100% - 2px)}",
         "<p>a</p><a href=x>b</a>",
         {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> named;
        for (const std::u32string& what : styled_content(c.css, c.content).not_carried)
            named.push_back(u8(what));
        EXPECT_EQ(named, c.named) << c.what;
    }
    // A style sheet the set links to is not in it.
    const std::string before =
        "<html><head><link rel=StyleSheet href=\"https://example.com/mail.css\"><link rel=icon "
        "href=x.ico></head><body>";
    const std::u32string document = u32(before + "<p>a</p></body></html>");
    const std::vector<std::u32string> linked =
        inline_set_styles(document, u32(before).size(), u32(before).size() + 8).not_carried;
    EXPECT_EQ(linked, std::vector<std::u32string>{
                          U"the linked style sheet 'https://example.com/mail.css'"});
}

TEST(HtmlStyles, AStyleBlockForPrintIsNotTheScreens) {
    const struct {
        const char* media;
        std::string colour;
    } cases[] = {
        {"", "red"},
        {" media=print", "#000000"},
        {" media=\"screen, print\"", "red"},
        {" media='ALL'", "red"},
        {" media=\"screen and (min-width: 10px)\"", "red"},
    };
    for (const auto& c : cases) {
        const std::string before =
            std::string("<html><head><style") + c.media + ">p {color:red}</style></head><body>";
        const std::u32string document = u32(before + "<p>a</p></body></html>");
        const StyledContent out =
            inline_set_styles(document, u32(before).size(), u32(before).size() + 8);
        EXPECT_EQ(written(u8(out.content), "<p", "color"), c.colour) << c.media;
    }
}

TEST(HtmlStyles, TheSameSetGivesTheSameTextEveryTime) {
    const std::u32string before =
        U"<html><head><style><!-- p.a, .b {color:gray} .b {font-size:8pt} p {margin:0} --></style>"
        U"</head><body style='font-family:Arial'>";
    const std::u32string content = U"<p class='a b'>x</p><p class=b>y</p>";
    const std::u32string document = before + content + U"</body></html>";
    const StyledContent first =
        inline_set_styles(document, before.size(), before.size() + content.size());
    EXPECT_EQ(u8(first.content),
              "<div style='color:#000000;font-family:Arial;font-size:16px;font-weight:normal;"
              "font-style:normal;line-height:normal;text-decoration:none'>"
              "<p class='a b' style='margin:0;color:gray;font-family:Arial;font-size:8pt;"
              "font-weight:normal;font-style:normal;line-height:normal;text-decoration:none;"
              "background-color:transparent'>x</p>"
              "<p class=b style='margin:0;color:gray;font-family:Arial;font-size:8pt;"
              "font-weight:normal;font-style:normal;line-height:normal;text-decoration:none;"
              "background-color:transparent'>y</p></div>");
    EXPECT_EQ(inline_set_styles(document, before.size(), before.size() + content.size()).content,
              first.content);
}

}  // namespace
}  // namespace brimlox
