// The HTML tokenizer and the body locators on any text: every tag reported stands where
// the tokenizer says, in document order, with its name as written in lower case; the
// locators' positions hold the body end tag and lie just past a '>'; and a text without
// body tags gives one of the system's failures.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "documents.hpp"
#include "fuzz_support.hpp"
#include "html_body_finder.hpp"
#include "html_tokenizer.hpp"
#include "unicode.hpp"

using namespace brimlox;

namespace {

char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c; }

// Checks each report against the text as it comes.
class CheckingTokenizer : public HtmlTokenizer {
  public:
    explicit CheckingTokenizer(std::u32string_view text) : text_(text) {
        line_starts_.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == U'\n') line_starts_.push_back(i + 1);
        }
    }
    std::size_t body_ends = 0;

  protected:
    void handle_starttag(std::u32string_view name, TextPoint at, TextPoint end) override {
        const std::size_t from = offset_of(at);
        const std::size_t to = offset_of(end);
        FUZZ_CHECK(from >= last_);
        FUZZ_CHECK(to > from + name.size() && to <= text_.size());
        FUZZ_CHECK(text_[from] == U'<' && text_[to - 1] == U'>');
        check_name(from + 1, name);
        last_ = from;
    }
    void handle_endtag(std::u32string_view name, TextPoint at) override {
        const std::size_t from = offset_of(at);
        FUZZ_CHECK(from >= last_);
        // A self-closing tag's end is reported at its start tag's '<'.
        if (text_.substr(from, 2) == U"</")
            check_name(from + 2, name);
        else
            check_name(from + 1, name);
        if (name == U"body") ++body_ends;
        last_ = from;
    }

  private:
    std::size_t offset_of(TextPoint point) const {
        FUZZ_CHECK(point.line >= 1 && point.line <= line_starts_.size());
        const std::size_t offset = line_starts_[point.line - 1] + point.column;
        FUZZ_CHECK(offset <= text_.size());
        if (point.line < line_starts_.size()) FUZZ_CHECK(offset < line_starts_[point.line]);
        return offset;
    }
    void check_name(std::size_t at, std::u32string_view name) const {
        FUZZ_CHECK(!name.empty() && at + name.size() <= text_.size());
        for (std::size_t k = 0; k < name.size(); ++k) {
            FUZZ_CHECK(ascii_lower(text_[at + k]) == name[k]);
        }
    }

    std::u32string_view text_;
    std::vector<std::size_t> line_starts_;
    std::size_t last_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u32string text =
        utf8_decode_lenient(std::string_view(reinterpret_cast<const char*>(data), size));
    CheckingTokenizer tokenizer(text);
    tokenizer.feed(text);

    const Lines lines = split_lines(text);
    TextLinePosition close;
    if (fuzz::succeeds([&] { close = find_body_end_tag(lines, "end"); })) {
        FUZZ_CHECK(tokenizer.body_ends > 0);
        FUZZ_CHECK(close.text_line < lines.size());
        const std::u32string& entry = lines[close.text_line];
        FUZZ_CHECK(close.column < entry.size());
        // "</body" or a self-closing "<body/>"
        FUZZ_CHECK(entry[close.column] == U'<');
    } else {
        FUZZ_CHECK(tokenizer.body_ends == 0);
    }
    TextLinePosition start;
    if (fuzz::succeeds([&] { start = find_body_content_start(lines, "start"); })) {
        FUZZ_CHECK(start.text_line < lines.size());
        const std::u32string& entry = lines[start.text_line];
        FUZZ_CHECK(start.column >= 1 && start.column <= entry.size());
        FUZZ_CHECK(entry[start.column - 1] == U'>');
    }
    return 0;
}
