// Reading a rendition from its bytes, whatever they are: a byte-order mark or none, broken
// surrogates, odd lengths, lone CRs. The result is always a well-formed line list, or one
// of the system's failures, and writing it back in the encoding it was read in and reading
// that again gives the same lines.
#include <cstddef>
#include <cstdint>

#include "document_codecs.hpp"
#include "fuzz_support.hpp"

using namespace brimlox;

namespace {

void check_well_formed(const Lines& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::u32string& entry = lines[i];
        FUZZ_CHECK(!entry.empty());
        FUZZ_CHECK(entry.find(U'\r') == std::u32string::npos);
        const auto nl = entry.find(U'\n');
        FUZZ_CHECK(nl == std::u32string::npos ? i + 1 == lines.size() : nl + 1 == entry.size());
    }
}

bool starts_like_a_mark(std::string_view bytes) {
    return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
           bytes.starts_with("\xEF\xBB\xBF");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const ReadRule rule : {ReadRule::Rendition, ReadRule::Disclaimer}) {
        Document doc;
        if (!fuzz::succeeds([&] { doc = decode_document(bytes, "fuzz.txt", rule); })) continue;
        check_well_formed(doc.lines);
        if (size == 0) FUZZ_CHECK(doc.lines.empty());

        std::string written;
        // Text read from a Unicode encoding, or from the code page, can always be written
        // back to it.
        FUZZ_CHECK(fuzz::succeeds([&] { written = encode_document(doc.lines, doc.encoding); }));
        // Code-page text that begins with what looks like a byte-order mark ("ÿþ" in
        // Windows-1252) was read in the code page only because the Unicode decoding after
        // the mark failed; with its line ends written as CR LF it may decode after all,
        // and then reads differently. Outlook writes no such file.
        if (doc.encoding == TextEncoding::CodePage && starts_like_a_mark(written)) continue;
        Document again;
        FUZZ_CHECK(fuzz::succeeds([&] { again = decode_document(written, "fuzz.txt", rule); }));
        FUZZ_CHECK(again.encoding == doc.encoding);
        FUZZ_CHECK(again.lines == doc.lines);
        FUZZ_CHECK(encode_document(again.lines, again.encoding) == written);
    }
    return 0;
}
