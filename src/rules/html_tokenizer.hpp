// A small HTML tokenizer that reports where start and end tags stand. Signatures come from
// Word and Outlook, so it has to see through what they are full of: comments, conditional
// comments and sections, XML declarations, and style blocks whose content looks like markup.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brimlox {

class HtmlTokenizer {
  public:
    // Where something stands in the text fed: line from 1 (one more than the newline
    // characters before it), column from 0 (characters since the last newline), and the
    // offset from the text's start in characters.
    struct TextPoint {
        std::size_t line = 1;
        std::size_t column = 0;
        std::size_t offset = 0;
        friend bool operator==(const TextPoint&, const TextPoint&) = default;
    };

    // One attribute of a start tag, as offsets in the units fed: its name as written, and
    // its value without the quotes (an empty range for an attribute without a value).
    struct Attribute {
        std::size_t name_begin = 0;
        std::size_t name_end = 0;
        std::size_t value_begin = 0;
        std::size_t value_end = 0;
    };

    HtmlTokenizer() = default;
    virtual ~HtmlTokenizer() = default;
    HtmlTokenizer(const HtmlTokenizer&) = delete;
    HtmlTokenizer& operator=(const HtmlTokenizer&) = delete;

    // Tokenizes the whole text in one pass, reporting tags in document order. The text is
    // taken as complete: a construct still open at its end is not reported. Comments,
    // anything opened by "<!" or "<?", and the raw text of script and style elements report
    // nothing. Malformed markup is read the way browsers read it; it never fails.
    void feed(std::u32string_view text);

    // The same over UTF-8 text (also the stretched UTF-8 of line lists), as its bytes: the
    // tokenizer decides on ASCII characters alone, and every byte of a character above
    // U+007F is above 0x7F, so it reports the same tags at the same points as for the
    // text itself, the points counting characters; only a character above U+007F in a
    // tag name is reported as U+FFFD. A quarter of the memory of code
    // points to go through, and byte searches are fast.
    void feed_utf8(std::string_view text);

    // Has the next feed note whether it reads a '<' at `offset` (in the units fed) as the
    // opening of something: a tag, a comment or other markup, or text. The tokenizer keeps
    // no state from one opening to the next, so it then reads what follows `offset` the
    // same whatever text stood before it.
    void watch_offset(std::size_t offset) {
        watched_ = offset;
        watched_opened_ = false;
    }
    bool watched_offset_opened() const { return watched_opened_; }

  protected:
    // Whether tags of this name are reported; the points of the others are never worked out.
    virtual bool reports(std::u32string_view name) const;
    // `name` in lower case; `at` is the tag's opening '<', `end` the point just after the
    // '>' that closes it (a '>' inside a quoted attribute value does not). A self-closing
    // tag ("<br/>") is reported as a start tag and then as an end tag at the same place.
    virtual void handle_starttag(std::u32string_view name, TextPoint at, TextPoint end);
    virtual void handle_endtag(std::u32string_view name, TextPoint at);
    // Whether start tags are reported with their attributes (attributes()); finders that
    // need only where tags stand leave it off and collect nothing.
    virtual bool reports_attributes() const { return false; }
    // The attributes of the start tag handle_starttag is given, in the order written.
    const std::vector<Attribute>& attributes() const { return attributes_; }

  private:
    template <typename Char>
    void tokenize(std::basic_string_view<Char> text, bool utf8);

    std::u32string name_;  // reused for every tag, so tokenizing does not allocate per tag
    std::vector<Attribute> attributes_;  // reused likewise
    std::size_t watched_ = std::string_view::npos;
    bool watched_opened_ = false;
};

}  // namespace brimlox
