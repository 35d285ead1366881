/*
 * Checks how the style rules of a disclaimer set are moved into the style attributes of its
 * content, so that the content keeps its look without the set's head. Most tests are tables of
 * CSS, content and expected text: a helper builds a whole document around the content, hands both
 * to the inliner and turns the result back into UTF-8. The tables go from matching selectors
 * through the cascade and CSS parsing to attribute quoting, then to the div that carries what the
 * body passes on. Expected texts are compared character by character, so the order of declarations
 * and the choice of quotes are part of what is checked.
 */
#include "html_styles.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"

namespace brimlox {
namespace {

using test::u32;
using test::u8;

// Stands for an empty result of the inliner, which means that nothing had to change. A row
// expecting it would fail if the inliner returned an equal copy of the content instead.
constexpr const char* kUnchanged = "(as it is)";

// What the inliner makes of `content` as the body of a set with the style block `css` (none
// when empty) and the body start tag `body_tag`.
std::string styled(const std::string& css, const std::string& content,
                   const std::string& body_tag = "<body lang=EN-US>") {
    // Without CSS the head has no style element at all, so such a row tests the body's own style
    // alone.
    const std::string head = css.empty() ? "" : "<style>" + css + "</style>";
    const std::u32string document =
        u32("<html><head>" + head + "</head>\n" + body_tag + content + "</body>\n</html>\n");
    // The content goes in twice: inside the document, which supplies the rules and the body tag,
    // and on its own as the text to rewrite. Only the rewritten content comes back, never the head
    // or the body tags.
    const auto out = inline_set_styles(document, u32(content));
    return out ? u8(*out) : kUnchanged;
}

// One row of a table that uses the default body tag. That tag has no style, so a div appears in
// the expected text only when the CSS itself matches the body, as "*" does.
struct Case {
    const char* what;
    std::string css;
    std::string content;
    std::string expected;
};

// EXPECT rather than ASSERT, so a failing row is reported under its name and the rows after it
// still run.
void check(const Case& c) { EXPECT_EQ(styled(c.css, c.content), c.expected) << c.what; }

// A selector the inliner does not support must match nothing, because matching too much would
// style the wrong elements. In the row for ":link" the first anchor has an href and takes the blue
// of the more specific rule; the second has only a name, so the plain "a" rule makes it red.
TEST(HtmlStyles, SelectorsMatchByTypeClassIdAndLink) {
    const Case cases[] = {
        {"type", "p {color:gray}", "<p>a</p><span>b</span>",
         "<p style='color:gray'>a</p><span>b</span>"},
        {"class, after the last attribute", ".d {font-size:8pt}", "<span id=x class=d>a</span>",
         "<span id=x class=d style='font-size:8pt'>a</span>"},
        {"type.class: the type must match too", "p.d {color:red}",
         "<span class=d>a</span><p class=\"d\">b</p>",
         "<span class=d>a</span><p class=\"d\" style='color:red'>b</p>"},
        {"one of several classes, and two classes in one compound",
         ".b {color:red} .a.c {font-style:italic}",
         "<p class='a b'>x</p><p class='c a'>y</p><p class=a>z</p>",
         "<p class='a b' style='color:red'>x</p><p class='c a' style='font-style:italic'>y</p>"
         "<p class=a>z</p>"},
        {"a comma list: each selector on its own, one this does not read passed over",
         "a:hover, span.MsoHyperlink, P {color:blue}",
         "<span class=MsoHyperlink>a</span><p>b</p><a href=x>c</a>",
         "<span class=MsoHyperlink style='color:blue'>a</span><p style='color:blue'>b</p>"
         "<a href=x>c</a>"},
        {"types in any case, classes as written", "P.Note {color:red} .note {color:blue}",
         "<P CLASS=Note>a</P><p class=NOTE>b</p>",
         "<P CLASS=Note style='color:red'>a</P><p class=NOTE>b</p>"},
        {"'*' (also on the body, so on the wrapper) and an id",
         "* {color:gray} #legal {font-weight:bold}", "<p id=legal>a<b>b</b></p>",
         "<div style='color:gray'><p id=legal style='color:gray;font-weight:bold'>a<b "
         "style='color:gray'>b</b></p></div>"},
        {":link applies to a link only", "a:link {color:#0563C1} a {color:red}",
         "<a href=\"https://x\">a</a><a name=top>b</a>",
         "<a href=\"https://x\" style='color:#0563C1'>a</a><a name=top style='color:red'>b</a>"},
        {"combinators, attribute selectors, other pseudo-classes and pseudo-elements apply to no "
         "element",
         "div p {color:red} p>span {color:red} p + p {color:red} p[lang] {color:red} "
         "p::first-line {color:red} p:first-child {color:red} p:visited {color:red}",
         "<div><p lang=de>a<span>b</span></p><p>c</p></div>", kUnchanged},
        {"elements that show nothing are passed over", "style, script, meta {color:gray}",
         "<style>p {}</style><script>x</script><meta name=a>", kUnchanged},
    };
    for (const Case& c : cases) check(c);
}

// Declarations are written from the weakest to the strongest, and a property appears where its
// winner stands. With "p" setting colour and size 8pt and "p.d" setting size 9pt and a font, the
// 8pt is dropped and the result is colour, 9pt, font. The element's own style text follows
// unedited, so a rule's property that it overrides has to be left out, and an important one needs
// its flag to win against the text behind it.
TEST(HtmlStyles, TheCascadeWeighsSpecificityThenOrderAndTheElementsOwnStyleWins) {
    const Case cases[] = {
        {"specificity beats order; what is overridden is left out",
         "p.d {color:red} p {color:blue}", "<p class=d>a</p>",
         "<p class=d style='color:red'>a</p>"},
        {"an id beats any number of classes", "#x {color:red} p.a.b.c {color:blue}",
         "<p id=x class='a b c'>a</p>", "<p id=x class='a b c' style='color:red'>a</p>"},
        {"equal specificity: the later rule", ".a {color:red} .b {color:blue}",
         "<p class='b a'>a</p>", "<p class='b a' style='color:blue'>a</p>"},
        {"several rules: each property from the rule that wins it, in the cascade's order",
         "p {color:gray; font-size:8pt} p.d {font-size:9pt; font-family:Arial}", "<p class=d>a</p>",
         "<p class=d style='color:gray;font-size:9pt;font-family:Arial'>a</p>"},
        {"a selector list that matches twice counts with its most specific selector",
         "p.d, p {color:red} .d {color:blue}", "<p class=d>a</p>",
         "<p class=d style='color:red'>a</p>"},
        {"the own style attribute wins and stays as it is, behind the rules'",
         "p {color:gray; font-size:8pt}", "<p style='COLOR: red '>a</p>",
         "<p style='font-size:8pt;COLOR: red '>a</p>"},
        {"an important rule beats the own style, and keeps its flag",
         "p {color:gray ! IMPORTANT} p.d {color:blue}", "<p class=d style=\"color:red\">a</p>",
         "<p class=d style=\"color:gray !important;color:red\">a</p>"},
        {"an important own declaration beats an important rule", "p {color:gray !important}",
         "<p style='color:red !important'>a</p>", kUnchanged},
        {"important beats specificity", "p.d {color:red} p {color:blue !important}",
         "<p class=d>a</p>", "<p class=d style='color:blue !important'>a</p>"},
    };
    for (const Case& c : cases) check(c);
    // Two style blocks: the second's rules come later.
    const std::u32string document =
        U"<html><head><style>.a {color:red}</style><style>.b {color:blue}</style></head>"
        U"<body><p class='b a'>x</p></body></html>";
    // Both classes weigh the same, so blue can win only if the rules of all style blocks are
    // numbered as one sequence.
    const auto out = inline_set_styles(document, U"<p class='b a'>x</p>");
    ASSERT_TRUE(out);
    EXPECT_EQ(u8(*out), "<p class='b a' style='color:blue'>x</p>");
}

// The parser has to recover as CSS does, losing the broken part and nothing more. In the last row
// the stray brace becomes part of the prelude "} p", which is no selector, so that rule goes and
// the one for span still applies. Among the broken declarations "nonsense" has no colon, ":x" no
// name and "y:" no value.
TEST(HtmlStyles, StyleBlocksAreReadAsCssReadsThem) {
    const Case cases[] = {
        {"Word's block: comment-wrapped, with comments and declarations over several lines",
         "\n<!--\n /* Style Definitions */\n p.MsoNormal, li.MsoNormal, div.MsoNormal\n"
         "\t{mso-style-unhide:no;\n\tmso-style-parent:\"\";\n\tmargin:0cm;\n\tfont-size:11.0pt;\n"
         "\tfont-family:\"Calibri\",sans-serif;\n\tmso-fareast-language:EN-US;}\n-->\n",
         "<p class=MsoNormal>a<o:p></o:p></p>",
         "<p class=MsoNormal style='mso-style-unhide:no;mso-style-parent:\"\";margin:0cm;"
         "font-size:11.0pt;font-family:\"Calibri\",sans-serif;mso-fareast-language:EN-US'>a"
         "<o:p></o:p></p>"},
        {"at-rules and their blocks are passed over",
         "@font-face {font-family:Calibri; panose-1:2 15 5 2 2 2 4 3 2 4;} "
         "@page WordSection1 {size:612.0pt 792.0pt;} @import url(x.css); "
         "@media print {p {color:red}} @list l0:level1 {mso-level-text:x;} p {color:gray}",
         "<p>a</p>", "<p style='color:gray'>a</p>"},
        {"braces and semicolons in strings and comments do not end a rule",
         "p {font-family:\"A;}B\" /* ; } */; color:gray}", "<p>a</p>",
         "<p style='font-family:\"A;}B\";color:gray'>a</p>"},
        {"white space folded, empty and broken declarations dropped",
         "p { color : gray ;; font-family: \"Times New Roman\",\n serif ; nonsense; :x; y: ; }",
         "<p>a</p>", "<p style='color:gray;font-family:\"Times New Roman\", serif'>a</p>"},
        {"a rule left open at the end of the block still applies", "p {color:gray", "<p>a</p>",
         "<p style='color:gray'>a</p>"},
        {"a prelude that is no selector drops only its rule", "} p {color:red} span {color:gray}",
         "<p>a</p><span>b</span>", "<p>a</p><span style='color:gray'>b</span>"},
    };
    for (const Case& c : cases) check(c);
}

// A new attribute is put in apostrophes unless its value contains one, in which case it gets
// double quotes. An attribute that is already quoted keeps its quotes, so a double quote from a
// rule has to be written as a reference there or it would end the attribute early. The element's
// own references must be decoded before its declarations are told apart, since the semicolon
// closing a reference does not end a declaration.
TEST(HtmlStyles, DeclarationsAreWrittenIntoTheStyleAttributeAsHtmlReadsIt) {
    const Case cases[] = {
        {"a value with an apostrophe goes in quotes", "p {font-family:'Segoe UI'}", "<p>a</p>",
         "<p style=\"font-family:'Segoe UI'\">a</p>"},
        {"into a double-quoted attribute: its quote and '&' as references",
         "p {font-family:\"A&B\"}", "<p style=\"color:red\">a</p>",
         "<p style=\"font-family:&quot;A&amp;B&quot;;color:red\">a</p>"},
        {"an unquoted attribute gets quotes", "p {font-size:8pt}", "<p style=color:red>a</p>",
         "<p style='font-size:8pt;color:red'>a</p>"},
        {"an attribute without value or with an empty one", "p {font-size:8pt}",
         "<p style>a</p><p style=\"\">b</p>",
         "<p style='font-size:8pt'>a</p><p style=\"font-size:8pt\">b</p>"},
        {"the own style's references are read (&quot;) and kept", "p {font-family:Arial}",
         "<p style=\"font-family:&quot;Verdana&quot;\">a</p>", kUnchanged},
        {"only the first style attribute counts, as in HTML", "p {color:gray}",
         "<p style='color:red' style='x:y'>a</p>", kUnchanged},
        {"self-closing tags and a '>' in a quoted value", "br, img {color:gray}",
         "<br/><img alt='a > b' />",
         "<br style='color:gray'/><img alt='a > b' style='color:gray' />"},
        {"markup in comments and raw text is no element", "p {color:gray}",
         "<!-- <p> --><script>'<p>'</script><p>a</p>",
         "<!-- <p> --><script>'<p>'</script><p style='color:gray'>a</p>"},
    };
    for (const Case& c : cases) check(c);
}

// What the content inherits from the set's html and body elements goes onto a div around it,
// and the content stays as it is where the set gives it nothing.
TEST(HtmlStyles, WhatTheBodyPassesOnWrapsTheContentAndNothingMeansNoChange) {
    // These rows bring their own body tag, which the shared row type has no place for. In the row
    // about the cascade, the italic comes from the rule, the font from the body's own style and
    // the gray from the important rule, in rising weight. The flag is left off because inheritance
    // passes on a value, not its importance. Margin and tab-interval are not inherited, so they
    // never reach the div.
    const struct {
        const char* what;
        std::string css;
        std::string body_tag;
        std::string content;
        std::string expected;
    } cases[] = {
        {"the body's own style: only the properties that are inherited", "",
         "<body style='font-family:Verdana;font-size:8pt;margin:0;tab-interval:35.4pt;"
         "word-wrap:break-word'>",
         "\n", "<div style='font-family:Verdana;font-size:8pt;word-wrap:break-word'>\n</div>"},
        {"the html and body rules, the body's value where both set one",
         "html {color:gray; font-size:9pt; line-height:1.2} body {font-size:8pt}", "<body>", "text",
         "<div style='color:gray;line-height:1.2;font-size:8pt'>text</div>"},
        {"the body's cascade decides, and the winners' flags are spent",
         "body {color:gray !important; font-family:Arial; font-style:italic}",
         "<body style=\"color:red;font-family:'Segoe UI'\">", "text",
         "<div style=\"font-style:italic;font-family:'Segoe UI';color:gray\">text</div>"},
        {"inline styles only", "", "<body lang=DE link=\"#0563C1\" style='tab-interval:35.4pt'>",
         "<p><span style='font-size:8.0pt;color:gray'>a</span></p>", kUnchanged},
        {"rules for no element of the content",
         "a:visited {color:purple} h1 {color:red} body.other {color:red} @page {margin:0}",
         "<body>", "<p>a</p>", kUnchanged},
    };
    for (const auto& c : cases)
        EXPECT_EQ(styled(c.css, c.content, c.body_tag), c.expected) << c.what;
}

// A signature's rules for p or MsoNormal would beat what the disclaimer's elements inherit
// from the wrapper: each says "inherit" for the look properties the wrapper sets, unless it
// sets them itself or is one the browser gives them to.
TEST(HtmlStyles, ElementsInheritingTheWrappersLookSaySo) {
    // The expected text leaves out the surrounding div, which is the same for each row and is
    // added in the loop. An "inherit" goes behind the declarations from rules but in front of the
    // element's own style. In the row on browser defaults, the link lacks the colour, the code
    // element the font family and size, and the small element the size, so that their usual look
    // survives.
    const struct {
        const char* what;
        std::string content;
        std::string expected;
    } cases[] = {
        {"every look property the wrapper sets, in one order", "<p class=x>a<span>b</span></p>",
         "<p class=x style='color:inherit;font-family:inherit;font-size:inherit'>a<span "
         "style='color:inherit;font-family:inherit;font-size:inherit'>b</span></p>"},
        {"not what the element's rules or own style set, the font shorthand setting all but the "
         "colour",
         "<p class=d>a</p><p style='font:9pt Arial'>b</p>",
         "<p class=d style='font-size:7pt;color:inherit;font-family:inherit'>a</p><p "
         "style='color:inherit;font:9pt Arial'>b</p>"},
        {"not what the browser gives an element",
         "<b>a</b><a href=x>b</a><code>c</code><small>d</small><font color=red>e</font>",
         "<b style='color:inherit;font-family:inherit;font-size:inherit'>a</b><a href=x "
         "style='font-family:inherit;font-size:inherit'>b</a><code "
         "style='color:inherit'>c</code><small style='color:inherit;font-family:inherit'>d</small>"
         "<font color=red>e</font>"},
        {"nothing for elements without text", "<br><img src=x>", "<br><img src=x>"},
    };
    for (const auto& c : cases) {
        // The body sets the family first and the colour last, and the div keeps that order. The
        // "inherit" declarations come as colour, family, size all the same, so their order does
        // not depend on the rule.
        const std::string css =
            "body {font-family:Georgia; font-size:9pt; color:#555} .d {font-size:7pt}";
        EXPECT_EQ(
            styled(css, c.content, "<body>"),
            "<div style='font-family:Georgia;font-size:9pt;color:#555'>" + c.expected + "</div>")
            << c.what;
    }
}

TEST(HtmlStyles, TheSameSetGivesTheSameTextEveryTime) {
    // The first paragraph matches "p.a", which outweighs ".b", so its colour comes after the size.
    // The second matches only ".b" in both rules, so their order in the block decides and the
    // colour comes first. In both, the margin from the plain "p" rule is weakest and leads.
    const std::u32string document =
        U"<html><head><style><!-- p.a, .b {color:gray} .b {font-size:8pt} p {margin:0} --></style>"
        U"</head><body style='font-family:Arial'><p class='a b'>x</p><p "
        U"class=b>y</p></body></html>";
    const std::u32string content = U"<p class='a b'>x</p><p class=b>y</p>";
    const auto first = inline_set_styles(document, content);
    // ASSERT, because the next statement dereferences the result.
    ASSERT_TRUE(first);
    EXPECT_EQ(
        u8(*first),
        "<div style='font-family:Arial'><p class='a b' "
        "style='margin:0;font-size:8pt;color:gray;font-family:inherit'>x</p>"
        "<p class=b style='margin:0;color:gray;font-size:8pt;font-family:inherit'>y</p></div>");
    // The second call gets the original content again, not the first result, so this shows that
    // equal input gives equal output. It does not show that styling already styled content changes
    // nothing.
    EXPECT_EQ(inline_set_styles(document, content), first);
}

}  // namespace
}  // namespace brimlox
