// Where an HTML rendition's body begins and ends, found with the tokenizer so that body tags
// inside comments, conditional sections, style or script do not count.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "documents.hpp"
#include "html_tokenizer.hpp"

namespace brimlox {

// (line, column) in the text fed, both from 0; (-1, -1) while no such tag has been seen.
struct TagLocation {
    std::ptrdiff_t line = -1;
    std::ptrdiff_t column = -1;
    friend bool operator==(const TagLocation&, const TagLocation&) = default;
};

// Records the last body start tag and the last body end tag of the text fed.
class HtmlBodyFinder : public HtmlTokenizer {
  public:
    // The '<' of the body start tag.
    TagLocation start_body_location() const { return start_body_location_; }
    // Just past the '>' that ends the body start tag, where the body's content begins.
    TagLocation start_body_content_location() const { return start_body_content_location_; }
    // The '<' of the body end tag.
    TagLocation end_body_location() const { return end_body_location_; }
    // The same as offsets in the text fed, in characters; only with a location.
    std::size_t start_body_content_offset() const { return start_body_content_offset_; }
    std::size_t end_body_offset() const { return end_body_offset_; }

  protected:
    bool reports(std::u32string_view name) const override { return name == U"body"; }
    void handle_starttag(std::u32string_view name, TextPoint at, TextPoint end) override;
    void handle_endtag(std::u32string_view name, TextPoint at) override;

  private:
    TagLocation start_body_location_;
    TagLocation start_body_content_location_;
    TagLocation end_body_location_;
    std::size_t start_body_content_offset_ = 0;
    std::size_t end_body_offset_ = 0;
};

// A place in the text of a list's entries joined: the line of that text (from 0: the
// newlines in front of it) and the column in it. Not a Position, which names an entry of
// the list: the two agree only for a list of whole lines. Empty entries, as splicing
// leaves them, add nothing to the text and so do not count as lines.
struct TextLinePosition {
    std::size_t text_line = 0;
    std::size_t column = 0;
    friend bool operator==(const TextLinePosition&, const TextLinePosition&) = default;
};

// Just past the body start tag, in the joined text. Fails naming `friendly_hint` when the
// text has none.
TextLinePosition find_body_content_start(const Lines& lines, std::string_view friendly_hint);

// The '<' of the body end tag, in the joined text. Fails naming `friendly_hint` when the
// text has none.
TextLinePosition find_body_end_tag(const Lines& lines, std::string_view friendly_hint);

// The same two places as Positions: the entry of `lines` that holds them and the column
// there, what a copy, cut or insertion needs (the list may hold pieces of lines, where a
// line of the joined text begins in an earlier entry than the tag's). The same failures.
Position find_body_content_start_entry(const Lines& lines, std::string_view friendly_hint);
Position find_body_end_tag_entry(const Lines& lines, std::string_view friendly_hint);
// The end tag's through a finder of the caller's (one that watches an offset, say).
Position find_body_end_tag_entry(const Lines& lines, std::string_view friendly_hint,
                                 HtmlBodyFinder& finder);

}  // namespace brimlox
