#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "lines_support.hpp"
#include "rules.hpp"
#include "rules_support.hpp"

namespace brimlox {
namespace {

namespace fs = std::filesystem;
using test::failure_message;
using test::lines;
using test::read_bytes;
using test::ScratchDir;
using test::show;
using test::write_bytes;

const std::string kFixtures = "fixtures/rtf/";

std::string write_temp(const ScratchDir& dir, const std::string& name, const std::string& bytes) {
    write_bytes(dir / name, bytes);
    return platform::path_to_utf8(dir / name);
}

TEST(RtfRules, WorkedExample) {
    ScratchDir dir("rtf");
    const std::string path =
        write_temp(dir, "d.rtf", "{\\rtf1 Intro\\par\r\nDISCLAIMER: internal\\par\r\n}\r\n");
    const Lines disclaimer = _grab_disclaimer_rtf(load_disclaimer_file(path));
    EXPECT_EQ(disclaimer, lines({"\\par\n", "DISCLAIMER: internal\\par\n", "}"}))
        << show(disclaimer);

    const Lines signature = lines({"{\\rtf1 Kind regards,\\par\n", "Anna\\par\n", "}\n"});
    const Lines inserted = test::RTF_RULES.insert(signature, disclaimer);
    // In front of the final brace, at (2, 0).
    EXPECT_EQ(inserted, lines({"{\\rtf1 Kind regards,\\par\n", "Anna\\par\n", "", "\\par\n",
                               "DISCLAIMER: internal\\par\n", "}", "}\n"}))
        << show(inserted);

    const Lines reread = split_lines(join_lines(inserted));
    EXPECT_EQ(reread, lines({"{\\rtf1 Kind regards,\\par\n", "Anna\\par\n", "\\par\n",
                             "DISCLAIMER: internal\\par\n", "}}\n"}));
    const Lines removed = test::RTF_RULES.remove(reread);
    EXPECT_EQ(removed, lines({"{\\rtf1 Kind regards,\\par\n", "Anna\\par\n", "", "}\n"}))
        << show(removed);
    EXPECT_EQ(join_lines(removed), join_lines(signature));
}

TEST(RtfRules, GrabTakesAFinalBraceWithoutNewline) {
    ScratchDir dir("rtf");
    const std::string path = write_temp(dir, "d.rtf", "{\\rtf1 Intro\\par\r\nDISCLAIMER\\par}");
    EXPECT_EQ(_grab_disclaimer_rtf(load_disclaimer_file(path)),
              lines({"\\par\n", "DISCLAIMER\\par}"}));
}

struct PositionCase {
    const char* name;
    Lines signature;
    Lines expected;
};

TEST(RtfRules, InsertionFindsTheBraceAfterTheLastParagraphMark) {
    const Lines block = lines({"[D]"});
    const PositionCase cases[] = {
        {"brace on the mark's line is counted from the mark", lines({"{\\rtf1 a\\par b\\par }}\n"}),
         lines({"{\\rtf1 a\\par b\\par ", "[D]", "}}\n"})},
        {"brace on a later line keeps its own column", lines({"{\\rtf1 x\\par\n", "  }\n"}),
         lines({"{\\rtf1 x\\par\n", "  ", "[D]", "}\n"})},
        {"\\pard counts as a paragraph mark", lines({"{\\rtf1 a\\par\n", "\\pard x}\n"}),
         lines({"{\\rtf1 a\\par\n", "\\pard x", "[D]", "}\n"})},
        {"a final brace without newline counts", lines({"{\\rtf1 a\\par}"}),
         lines({"{\\rtf1 a\\par", "[D]", "}"})},
        {"a brace before the last mark does not", lines({"{\\rtf1 {a}\\par b\n", "}"}),
         lines({"{\\rtf1 {a}\\par b\n", "", "[D]", "}"})},
    };
    for (const auto& c : cases) {
        const Lines got = test::RTF_RULES.insert(c.signature, block);
        EXPECT_EQ(got, c.expected) << c.name << ": got " << show(got);
    }
}

TEST(RtfRules, RemovalCutsFromTheMarkBeforeTheWordThroughTheBrace) {
    const PositionCase cases[] = {
        {"the signature's own disclaimer word",
         lines({"{\\rtf1 Hi\\par Own DISCLAIMER\\par\n", "\\par\n", "DISCLAIMER: x\\par\n", "}}"}),
         lines({"{\\rtf1 Hi", "}"})},
        {"a mark overlapping the word is not in front of it",
         lines({"{\\rtf1 a\\par b\\parDISCLAIMER\\par }"}), lines({"{\\rtf1 a\\par b", ""})},
    };
    for (const auto& c : cases) {
        const Lines got = test::RTF_RULES.remove(c.signature);
        EXPECT_EQ(got, c.expected) << c.name << ": got " << show(got);
    }
}

TEST(RtfRules, FailureMessages) {
    ScratchDir dir("rtf");
    struct Grab {
        const char* content;
        const char* hint;
    };
    const Grab grabs[] = {
        {"{\\rtf1 Intro\\par }\r\n", "Disclaimer tag in rtf file at {}"},
        {"{\\rtf1 DISCLAIMER\\par }\r\n", "last par before disclaimer start in rtf file at {}"},
        {"{\\rtf1 \\par DISCLAIMER \r\n", "closing bracket in rtf lines up to last par at {}"},
    };
    for (const auto& g : grabs) {
        const std::string path = write_temp(dir, "d.rtf", g.content);
        EXPECT_EQ(failure_message([&] { _grab_disclaimer_rtf(load_disclaimer_file(path)); }),
                  "_get_multi_line_index failed. Failed to get " + format_message(g.hint, path));
    }
    // The hints for a missing last mark in the grab and the removal cannot be reached: the
    // disclaimer start, searched first, already needs a mark in the list.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { test::RTF_RULES.remove(lines({"{\\rtf1 \\par x}"})); },
         "Disclaimer tag in rtf lines."},
        {[] { test::RTF_RULES.remove(lines({"{\\rtf1 DISCLAIMER\\par }"})); },
         "Disclaimer start in rtf lines."},
        {[] { test::RTF_RULES.remove(lines({"{\\rtf1 \\par DISCLAIMER\n"})); },
         "Disclaimer end in rtf lines."},
        {[] { test::RTF_RULES.insert(lines({"{\\rtf1 Anna}\n"}), lines({"x"})); },
         "last par in rtf lines when inserting disclaimer."},
        {[] { test::RTF_RULES.insert(lines({"{\\rtf1 Anna}\\par\n"}), lines({"x"})); },
         "closing bracket in rtf lines when inserting disclaimer."},
    };
    for (const auto& [action, hint] : cases)
        EXPECT_EQ(failure_message(action), "_get_multi_line_index failed. Failed to get " + hint);
}

class RtfCorpus : public ::testing::Test {
  protected:
    ScratchDir dir{"corpus"};
};

TEST_F(RtfCorpus, SecondApplicationGivesTheSameBytes) {
    const char* signatures[] = {"sig_word.rtf", "sig_word_final_newline.rtf", "sig_wordpad.rtf"};
    for (const char* disclaimer : {"disclaimer_plain.rtf", "disclaimer_word.rtf"}) {
        const Lines block = _grab_disclaimer_rtf(load_disclaimer_file(kFixtures + disclaimer));
        for (const char* name : signatures) {
            const fs::path file = dir / name;
            const std::string original = read_bytes(kFixtures + name);
            write_bytes(file, original);
            test::apply_disclaimer(test::RTF_RULES, file, kFixtures + disclaimer);
            const std::string once = read_bytes(file);
            test::apply_disclaimer(test::RTF_RULES, file, kFixtures + disclaimer);
            EXPECT_EQ(read_bytes(file), once) << name << " with " << disclaimer;
            // The block went in whole, and nothing of the signature was lost.
            const std::string block_bytes = encode_document(block, TextEncoding::CodePage);
            const auto at = once.find(block_bytes);
            ASSERT_NE(at, std::string::npos) << name << " with " << disclaimer;
            EXPECT_EQ(once.substr(0, at) + once.substr(at + block_bytes.size()), original)
                << name << " with " << disclaimer;
        }
    }
}

TEST_F(RtfCorpus, WordDisclaimerRunsFromTheMarkBeforeTheWordToTheBraceAfterTheLast) {
    const Lines block =
        _grab_disclaimer_rtf(load_disclaimer_file(kFixtures + "disclaimer_word.rtf"));
    const std::string text = test::u8(join_lines(block));
    // \pararsid of the disclaimer's own paragraph is the last "\par" in front of the word.
    EXPECT_EQ(text.rfind("\\pararsid9044345 \\rtlch", 0), 0u) << text;
    EXPECT_NE(text.find("\\b\\insrsid9044345 DISCLAIMER:}"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 7), "\n\\par }") << text;
    EXPECT_EQ(text.find("themedata"), std::string::npos);
    EXPECT_EQ(text.find("Company notes"), std::string::npos);
}

TEST_F(RtfCorpus, NewDisclaimerReplacesTheOldOne) {
    const fs::path file = dir / "sig.rtf";
    write_bytes(file, read_bytes(kFixtures + "sig_word.rtf"));
    test::apply_disclaimer(test::RTF_RULES, file, kFixtures + "disclaimer_word.rtf");
    test::apply_disclaimer(test::RTF_RULES, file, kFixtures + "disclaimer_plain.rtf");
    const fs::path fresh = dir / "fresh.rtf";
    write_bytes(fresh, read_bytes(kFixtures + "sig_word.rtf"));
    test::apply_disclaimer(test::RTF_RULES, fresh, kFixtures + "disclaimer_plain.rtf");
    EXPECT_EQ(read_bytes(file), read_bytes(fresh));
}

}  // namespace
}  // namespace brimlox
