// The whole update of a .htm rendition from a fuzzed disclaimer file and signature.
#include <vector>

#include "html_body_finder.hpp"
#include "html_tokenizer.hpp"
#include "update_support.hpp"

using namespace brimlox;

namespace {

const FormatRules& kRules = rules_of(Format::Htm);

struct Tag {
    bool end;
    std::u32string name;
    std::size_t offset;
    friend bool operator==(const Tag&, const Tag&) = default;
};

// Every tag the tokenizer reports, with its offset in the text.
class TagRecorder : public HtmlTokenizer {
  public:
    explicit TagRecorder(std::u32string_view text) {
        line_starts_.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == U'\n') line_starts_.push_back(i + 1);
        }
        feed(text);
    }
    std::vector<Tag> tags;

  protected:
    void handle_starttag(std::u32string_view name, TextPoint at, TextPoint) override {
        tags.push_back({false, std::u32string(name), offset(at)});
    }
    void handle_endtag(std::u32string_view name, TextPoint at) override {
        tags.push_back({true, std::u32string(name), offset(at)});
    }

  private:
    std::size_t offset(TextPoint at) const { return line_starts_[at.line - 1] + at.column; }
    std::vector<std::size_t> line_starts_;
};

// The tags from `from` on, counted from there.
std::vector<Tag> tags_behind(std::u32string_view text, std::size_t from) {
    std::vector<Tag> out;
    for (Tag tag : TagRecorder(text).tags) {
        if (tag.offset < from) continue;
        tag.offset -= from;
        out.push_back(std::move(tag));
    }
    return out;
}

// Whether cutting the old disclaimer out changes how the text behind the cut reads. The
// marker is found by a plain text search, so one that stands inside other markup (in a
// comment, a quoted value, a tag) is cut as if it were a comment of its own, and what
// follows it then reads differently: another body end tag becomes the last, or none is left.
bool cut_changes_markup(std::string_view bytes) {
    const Lines lines = split_lines(join_lines(decode_document(bytes, "signature.htm").lines));
    const std::u32string text = join_lines(lines);
    const std::size_t start = text.find(kHtmDisclaimerMarker);
    if (start == std::u32string::npos) return false;
    TextLinePosition close;
    if (!fuzz::succeeds([&] { close = find_body_end_tag(lines, "end"); })) return false;
    std::size_t end = close.column;
    for (std::size_t i = 0; i < close.text_line; ++i) end += lines[i].size();
    if (end < start) return false;
    const std::u32string cut = text.substr(0, start) + text.substr(end);
    return tags_behind(text, end) != tags_behind(cut, start);
}

// The input is at fault, not the rule, when a marker stands inside other markup.
bool expected_to_move(const Lines&, std::string_view signature_bytes, std::string_view once) {
    return cut_changes_markup(signature_bytes) || cut_changes_markup(once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::check_update(kRules, data, size, expected_to_move);
}
