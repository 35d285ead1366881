/*
 * Finds the picture sources in an HTML disclaimer, rewrites chosen ones, and converts between file
 * names and src values. The two functions that take a disclaimer share one tokenizer pass, which
 * records for each src its byte range in the stored text and its value with "&amp;" undone. The
 * list of relative sources holds those undone values, and the rewriting matches on them too, so a
 * listed source can serve unchanged as the first of a pair. The byte ranges let the rewriting copy
 * the text between the values as it stands.
 */
#include "rules_images.hpp"

#include <algorithm>
#include <optional>

#include "html_tokenizer.hpp"
#include "unicode.hpp"

namespace brimlox {

namespace {

bool equals_nocase(std::string_view a, std::string_view b) {
    // Going through unsigned char keeps a byte above 0x7F from turning into a huge char32_t where
    // char is signed.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(static_cast<char32_t>(static_cast<unsigned char>(x))) ==
                      ascii_lower(static_cast<char32_t>(static_cast<unsigned char>(y)));
           });
}

// Whether a source names a file beside the set, not a place of its own.
bool relative(std::string_view src) {
    // The test for a leading '/' also turns down "//host/a.png", which has no colon for the scheme
    // test to find.
    if (src.empty() || src[0] == '/' || src[0] == '\\' || src[0] == '#') return false;
    const std::size_t colon = src.find(':');
    if (colon == std::string_view::npos) return true;
    // A scheme (http:, cid:, data:, file:) or a drive letter: either way not beside the set.
    const std::size_t slash = src.find_first_of("/\\");
    // A colon behind the first slash belongs to a name: "pics/a:b.png" has its slash at 4 and its
    // colon at 6, so it is relative.
    return slash != std::string_view::npos && slash < colon;
}

// An src attribute's value: where it stands in the disclaimer's stored text, and what it says.
struct FoundSource {
    std::size_t begin, end;
    std::string value;  // "&amp;" read as '&'
};

// Every src of the picture tags.
class PictureSourceFinder : public HtmlTokenizer {
  public:
    // Keeps only a view, so the text must outlive the finder, and it must be the text that is fed:
    // the attribute offsets index into it.
    explicit PictureSourceFinder(std::string_view html) : html_(html) {}
    const std::vector<FoundSource>& found() const { return found_; }

  protected:
    bool reports(std::u32string_view name) const override {
        return name == U"img" || name == U"v:imagedata";
    }
    bool reports_attributes() const override { return true; }
    void handle_starttag(std::u32string_view, TextPoint, TextPoint) override {
        for (const Attribute& a : attributes()) {
            if (!equals_nocase(html_.substr(a.name_begin, a.name_end - a.name_begin), "src"))
                continue;
            std::string value(html_.substr(a.value_begin, a.value_end - a.value_begin));
            // Searching on from behind the '&' undoes one level only: "&amp;amp;" becomes "&amp;",
            // not "&".
            for (std::size_t amp = value.find("&amp;"); amp != std::string::npos;
                 amp = value.find("&amp;", amp + 1))
                value.erase(amp + 1, 4);
            found_.push_back({a.value_begin, a.value_end, std::move(value)});
        }
    }

  private:
    std::string_view html_;
    std::vector<FoundSource> found_;
};

std::vector<FoundSource> sources_in(const Lines& disclaimer) {
    PictureSourceFinder finder(disclaimer.text());
    finder.feed_utf8(disclaimer.text());
    return finder.found();
}

}  // namespace

std::vector<std::string> relative_picture_sources(const Lines& disclaimer) {
    std::vector<std::string> sources;
    for (const auto& f : sources_in(disclaimer)) {
        // Values are compared with "&amp;" undone, so "a&amp;b.png" and "a&b.png" count as one
        // source.
        if (relative(f.value) &&
            std::find(sources.begin(), sources.end(), f.value) == sources.end())
            sources.push_back(f.value);
    }
    return sources;
}

Lines with_picture_sources(const Lines& disclaimer,
                           const std::vector<std::pair<std::string, std::string>>& moved) {
    const std::string_view text = disclaimer.text();
    std::string out;
    out.reserve(text.size());
    std::vector<std::size_t> ends;
    std::size_t entry = 0, from = 0;
    // Entry ends shift by what the replacements before them added.
    const auto copy_up_to = [&](std::size_t to) {
        // Closes the entries that end at or before `to`, recording where each now ends in the
        // output. With ends 10 and 25 and the value at 12 to 15 replaced by five characters, the
        // new ends are 10 and 27.
        while (entry < disclaimer.size() && disclaimer.entry_end(entry) <= to) {
            out.append(text.substr(from, disclaimer.entry_end(entry) - from));
            from = disclaimer.entry_end(entry);
            ends.push_back(out.size());
            ++entry;
        }
        out.append(text.substr(from, to - from));
        from = to;
    };
    for (const auto& f : sources_in(disclaimer)) {
        // The match is exact, case included, and the first fitting pair wins; a source without a
        // pair is copied along with the text around it.
        const auto pair = std::find_if(moved.begin(), moved.end(),
                                       [&](const auto& p) { return p.first == f.value; });
        if (pair == moved.end()) continue;
        copy_up_to(f.begin);
        for (const char c : pair->second) {
            if (c == '&') {
                out += "&amp;";
            } else if (c == '"') {
                out += "&quot;";
            } else {
                out += c;
            }
        }
        from = f.end;
    }
    // Copies what follows the last replacement and closes the remaining entries; without a
    // replacement this is the whole text.
    copy_up_to(text.size());
    return Lines::from_text(std::move(out), std::move(ends));
}

std::string picture_source_for(const std::string& folder, const std::string& file_name) {
    std::string out;
    for (const char c : folder + "/" + file_name) {
        const auto u = static_cast<unsigned char>(c);
        // '%' is encoded too, so that a name's own percent sign is not read as an escape: "50%
        // off.png" becomes "50%25%20off.png". '&' stays, as with_picture_sources escapes it when
        // writing the attribute.
        if (u < 0x80 && (u <= 0x20 || c == '%' || c == '"' || c == '#' || c == '?' || c == '\'' ||
                         c == '<' || c == '>' || c == '\\' || u == 0x7F)) {
            out += '%';
            out += "0123456789ABCDEF"[u >> 4];
            out += "0123456789ABCDEF"[u & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string picture_path_of(const std::string& source) {
    std::string bytes = percent_decode(source);
    const std::size_t query = bytes.find_first_of("?#");
    if (query != std::string::npos) bytes.resize(query);
    return bytes;
}

}  // namespace brimlox
