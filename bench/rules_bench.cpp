// How long one rendition update takes as the rendition grows: take the disclaimer from
// the set's loaded file, cut the old one, insert the new one (and, in the whole update,
// load the set's file, read the rendition, update its bytes with update_rendition and
// write them back). Every step must be linear, so time per byte stays flat.
// The steps take the signature's list by value, as the run hands it on; the rules-only
// case therefore copies the prepared list with the clock stopped, so that each timed
// iteration starts from a fresh list as a run holds it after reading the file, and the
// copy itself is not counted. Freeing the result is counted: a run does it too.
// "--peak-memory" reports the memory a whole update takes instead.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document_codecs.hpp"
#include "errors.hpp"
#include "file_contents.hpp"
#include "file_reports.hpp"
#include "platform.hpp"
#include "rules.hpp"

namespace brimlox {
namespace {

namespace fs = std::filesystem;

// A file of a disclaimer set, read as a run reads the set.
DisclaimerFile load_disclaimer_file(const std::string& path) {
    return decode_disclaimer_file(platform::read_file_bytes(path), path);
}

// A signature rendition of about `bytes` bytes, before any disclaimer, and the
// disclaimer set's file of the same format.
struct BenchFormat {
    const char* name;
    const char* extension;
    std::string (*make_signature)(std::size_t bytes);
    const char* disclaimer;
    const FormatRules& rules;
};

std::string make_txt(std::size_t bytes) {
    std::string text = "Kind regards,\r\n";
    for (std::size_t n = 0; text.size() < bytes; ++n)
        text += "Line " + std::to_string(n) +
                " of a long plain-text signature, Hauptstra\xDF"
                "e\r\n";
    return text;
}

std::string make_rtf(std::size_t bytes) {
    std::string text =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Calibri;}}\r\n"
        "{\\colortbl;\\red0\\green0\\blue255;}\\viewkind4\\uc1\r\n";
    for (std::size_t n = 0; text.size() < bytes; ++n) {
        text +=
            "\\pard\\plain \\ltrpar\\ql\\pararsid6960185 {\\rtlch\\fcs1 \\insrsid6960185 Line " +
            std::to_string(n) + " M\\'fcller}{\\rtlch\\fcs1 \\insrsid6960185 \r\n\\par }";
    }
    return text + "{\\*\\themedata 504b030414000600}\r\n}";
}

// A Word-style signature: Word's head (conditional comments, a style block in a comment),
// a body start tag over two lines, then paragraphs with o:p, VML in conditional comments
// and downlevel-revealed sections, in the code page.
std::string make_htm(std::size_t bytes) {
    std::string text =
        "<html xmlns:v=\"urn:schemas-microsoft-com:vml\"\r\n"
        "xmlns:o=\"urn:schemas-microsoft-com:office:office\">\r\n<head>\r\n"
        "<meta http-equiv=Content-Type content=\"text/html; charset=windows-1252\">\r\n"
        "<!--[if gte mso 9]><xml>\r\n <o:OfficeDocumentSettings>\r\n  <o:AllowPNG/>\r\n"
        " </o:OfficeDocumentSettings>\r\n</xml><![endif]-->\r\n"
        "<style>\r\n<!--\r\np.MsoNormal {margin:0cm; font-family:\"Calibri\",sans-serif;}\r\n"
        "-->\r\n</style>\r\n</head>\r\n\r\n"
        "<body lang=DE link=\"#0563C1\" vlink=\"#954F72\" style='tab-interval:35.4pt;\r\n"
        "word-wrap:break-word'>\r\n\r\n<div class=WordSection1>\r\n\r\n";
    for (std::size_t n = 0; text.size() < bytes; ++n) {
        const std::string id = std::to_string(n);
        text += "<p class=MsoNormal><span style='mso-fareast-language:DE'>Zeile " + id +
                ", M\xFC"
                "ller &amp; S\xF6"
                "hne<o:p></o:p></span></p>\r\n"
                "<p class=MsoNormal><!--[if gte vml 1]><v:shape id=\"s" +
                id +
                "\" style='width:9pt;height:3pt'>\r\n <v:imagedata src=\"a_files/image001.png\" "
                "o:title=\"\"/>\r\n</v:shape><![endif]--><![if !vml]><img width=12 height=4\r\n"
                "src=\"a_files/image001.png\" alt=\"Logo > M\xFC"
                "ller\"><![endif]><o:p></o:p></p>\r\n";
    }
    return text + "\r\n</div>\r\n\r\n</body>\r\n\r\n</html>\r\n";
}

const BenchFormat kBenchFormats[] = {
    {"txt", ".txt", make_txt,
     "Company notes\r\nDISCLAIMER: This e-mail is confidential.\r\nExample GmbH, M\xFCnchen\r\n",
     rules_of(brimlox::Format::Txt)},
    {"rtf", ".rtf", make_rtf,
     "{\\rtf1\\ansi Intro\\par\r\n{\\b DISCLAIMER:} This e-mail is confidential.\\par\r\n}\r\n",
     rules_of(brimlox::Format::Rtf)},
    {"htm", ".htm", make_htm,
     "<html><head><style><!-- p.d {color:gray} --></style></head>\r\n<body lang=DE>\r\n"
     "<p class=d>DISCLAIMER: Diese E-Mail ist vertraulich. M\xFC"
     "ller &amp; S\xF6"
     "hne GmbH</p>\r\n</body></html>\r\n",
     rules_of(brimlox::Format::Htm)},
};

// 100 MB lies beyond every cache, as 10 MB already does: time per byte from 10 MB on
// shows the growth itself, free of the step where the data stops fitting in a cache.
const std::size_t kSizes[] = {10 * 1024, 1024 * 1024, 10 * 1024 * 1024, 100 * 1024 * 1024};

fs::path bench_dir() {
    static const fs::path dir = [] {
        fs::path d = platform::to_path(platform::temp_folder()) /
                     ("brimlox-bench-" + std::to_string(platform::process_id()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The files of one case: the disclaimer, and a signature that already holds it, as
// after an earlier run, so that every update cuts one out and puts one in.
struct Case {
    std::string disclaimer_path;
    std::string signature_path;
    std::string signature_bytes;
    Lines signature_lines;
    DisclaimerFile disclaimer;
};

Case prepare(const BenchFormat& f, std::size_t size) {
    Case c;
    const fs::path dir = bench_dir();
    c.disclaimer_path = platform::path_to_utf8(dir / (std::string("disclaimer") + f.extension));
    c.signature_path = platform::path_to_utf8(dir / ("sig-" + std::to_string(size) + f.extension));
    platform::replace_file_atomically(c.disclaimer_path, f.disclaimer, log_written_in_place);
    c.disclaimer = load_disclaimer_file(c.disclaimer_path);
    Document fresh = decode_document(f.make_signature(size), c.signature_path);
    c.signature_lines = f.rules.insert(std::move(fresh.lines), f.rules.grab(c.disclaimer));
    c.signature_bytes = encode_document(c.signature_lines, fresh.encoding);
    c.signature_lines = decode_document(c.signature_bytes, c.signature_path).lines;
    return c;
}

void set_per_byte(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["per_byte"] = benchmark::Counter(
        static_cast<double>(bytes),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// grab + replace (the removal and the insertion) on the line list.
void rules_only(benchmark::State& state, const BenchFormat& f, std::size_t size) {
    const Case c = prepare(f, size);
    for (auto _ : state) {
        state.PauseTiming();
        Lines signature = c.signature_lines;
        state.ResumeTiming();
        const Disclaimer disclaimer = f.rules.grab(c.disclaimer);
        Lines updated = f.rules.replace(std::move(signature), disclaimer);
        benchmark::DoNotOptimize(updated);
    }
    set_per_byte(state, c.signature_bytes.size());
}

// The whole update of a rendition as a run makes it: take the disclaimer, read the
// file, update its bytes, write them back.
void update_file(const FormatRules& rules, const std::string& signature_path,
                 const std::string& disclaimer_path) {
    const Disclaimer disclaimer = rules.grab(load_disclaimer_file(disclaimer_path));
    platform::replace_file_atomically(
        signature_path,
        update_rendition(rules.format, platform::read_file_bytes(signature_path), disclaimer,
                         signature_path),
        log_written_in_place);
}

void whole_update(benchmark::State& state, const BenchFormat& f, std::size_t size) {
    const Case c = prepare(f, size);
    platform::replace_file_atomically(c.signature_path, c.signature_bytes, log_written_in_place);
    for (auto _ : state) update_file(f.rules, c.signature_path, c.disclaimer_path);
    set_per_byte(state, c.signature_bytes.size());
}

// The process's peak resident memory so far, in bytes.
std::size_t peak_memory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// The rules of the format whose files end in `extension` (a command-line argument).
const FormatRules& rules_for_extension(std::string_view extension) {
    for (const FormatRules& rules : kFormats) {
        if (extension == rules.extension) return rules;
    }
    fail("Unknown rendition extension {}", extension);
}

// "--update-once EXT SIGNATURE DISCLAIMER": one whole update in a fresh process, which
// prints what the update added to the peak memory the process had before it.
int update_once(const std::string& extension, const std::string& signature_path,
                const std::string& disclaimer_path) {
    const std::size_t before = peak_memory();
    update_file(rules_for_extension(extension), signature_path, disclaimer_path);
    std::printf("%zu\n", peak_memory() - before);
    return 0;
}

// "--peak-memory": the memory one whole update takes beside the rendition, per format
// and size, each update in a process of its own so that nothing else counts.
int report_peak_memory(const char* self) {
    std::printf("| format | size | rendition bytes | peak memory added by the update | ratio |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    for (const BenchFormat& f : kBenchFormats) {
        for (const std::size_t size : kSizes) {
            if (size < 1024 * 1024) continue;  // the process's own pages hide the file
            std::size_t bytes = 0;
            {
                const Case c = prepare(f, size);
                platform::replace_file_atomically(c.signature_path, c.signature_bytes,
                                                  log_written_in_place);
                bytes = c.signature_bytes.size();
            }
            const fs::path dir = bench_dir();
            const std::string command =
                std::string("'") + self + "' --update-once " + f.extension + " '" +
                platform::path_to_utf8(dir / ("sig-" + std::to_string(size) + f.extension)) +
                "' '" + platform::path_to_utf8(dir / (std::string("disclaimer") + f.extension)) +
                "'";
            FILE* pipe = popen(command.c_str(), "r");
            std::size_t added = 0;
            if (pipe == nullptr || std::fscanf(pipe, "%zu", &added) != 1) return 1;
            if (pclose(pipe) != 0) return 1;
            std::printf("| %s | %zu MB | %zu | %.1f MB | %.2f |\n", f.name, size >> 20, bytes,
                        static_cast<double>(added) / (1 << 20),
                        static_cast<double>(added) / static_cast<double>(bytes));
        }
    }
    return 0;
}

std::string size_label(std::size_t size) {
    return size >= 1024 * 1024 ? std::to_string(size / (1024 * 1024)) + "MB"
                               : std::to_string(size / 1024) + "KB";
}

}  // namespace
}  // namespace brimlox

int main(int argc, char** argv) {
    using namespace brimlox;
    // As the tool's process does: a large buffer is mapped fresh and given back each time,
    // at every size, so that 10 MB is not measured with buffers the heap kept from the
    // iteration before while 100 MB pays for its pages.
    platform::prepare_memory_for_large_files();
    if (argc == 5 && std::string(argv[1]) == "--update-once")
        return update_once(argv[2], argv[3], argv[4]);
    if (argc == 2 && std::string(argv[1]) == "--peak-memory") {
        const int status = report_peak_memory(argv[0]);
        std::error_code ec;
        fs::remove_all(bench_dir(), ec);
        return status;
    }
    for (const BenchFormat& f : kBenchFormats) {
        for (std::size_t size : kSizes) {
            const std::string label = std::string(f.name) + "/" + size_label(size);
            benchmark::RegisterBenchmark(("rules/" + label).c_str(), rules_only, f, size)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("update/" + label).c_str(), whole_update, f, size)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(bench_dir(), ec);
    return 0;
}
