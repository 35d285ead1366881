// The disclaimer rules of the three renditions: what is taken from the disclaimer
// set's file, how an old disclaimer is cut from a signature, where the new one goes;
// the table of the three formats, and the update of one rendition's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "documents.hpp"

namespace brimlox {

// Put in front of the HTML disclaimer, so that later runs can find and remove it.
inline constexpr std::u32string_view kHtmDisclaimerMarker = U"<!-- DISCLAIMER -->";

// A file of the disclaimer set as read once (ReadRule::Disclaimer): its lines, and its
// UTF-8 path, which failures taking the disclaimer from it name.
struct DisclaimerFile {
    std::string path;
    Lines lines;
};

// A file of the disclaimer set from its bytes, as read from `path`
// (ReadRule::Disclaimer).
DisclaimerFile decode_disclaimer_file(std::string_view bytes, const std::string& path);

struct RtfSetStyles;

// A format's disclaimer as taken from the set's file once per run, for every signature of
// the run: its lines and, for RTF, what the set's tables and formatting say about them.
// Plain text and HTML need the lines only; an RTF disclaimer without the set's styles
// (one given as lines alone) is inserted as it is.
struct Disclaimer {
    Disclaimer() = default;
    // Not explicit: lines alone are a whole disclaimer.
    // cppcheck-suppress noExplicitConstructor
    Disclaimer(Lines disclaimer_lines) : lines(std::move(disclaimer_lines)) {}
    Disclaimer(Lines disclaimer_lines, std::shared_ptr<const RtfSetStyles> set_styles)
        : lines(std::move(disclaimer_lines)), rtf(std::move(set_styles)) {}

    Lines lines;
    std::shared_ptr<const RtfSetStyles> rtf;
};

// Removal and insertion take the signature's list by value and cut and splice it in
// place: a run hands its list on from step to step.

// Plain text: the disclaimer is everything from the line holding the disclaimer word
// to the end, and it stands at the end of the signature.
Lines grab_disclaimer_txt(const DisclaimerFile& file);
Lines remove_old_disclaimer_txt(Lines txt_lines);
Lines insert_new_disclaimer_txt(Lines signature_lines_txt, const Lines& disclaimer_lines_txt);

// HTML: the disclaimer file's body content, behind kHtmDisclaimerMarker, in front of the
// signature's body end tag.
Lines grab_disclaimer_htm(const DisclaimerFile& file);
Lines remove_old_disclaimer_htm(Lines htm_lines);
Lines insert_new_disclaimer_htm(Lines signature_lines_htm, const Lines& disclaimer_lines_htm);
// Removal and insertion in one, as insert_new_disclaimer_htm(remove_old_disclaimer_htm(..))
// gives them, with one pass of the tokenizer where one tells the other's answer.
Lines replace_disclaimer_htm(Lines htm_lines, const Lines& disclaimer_lines_htm);

// RTF: from the last paragraph mark in front of the disclaimer word to the first
// closing brace after the last paragraph mark, both looked for in the set's text only (not
// in its tables, \info or other destinations), the block made a whole whose braces close
// groups it opens; inserted in front of the signature's first closing brace after its last
// paragraph mark. The grab also works out the set's font, colour and style tables and the
// formatting in effect where the block starts (its background too), once per run; the
// insertion renumbers the block's font and colour words into the signature's tables,
// appending what they lack, puts the formatting of the set's styles for their numbers, and
// sets the formatting in effect behind the block's first control word. What the block
// cannot carry is named in a WARNING.
Disclaimer grab_disclaimer_rtf(const DisclaimerFile& file);
Lines remove_old_disclaimer_rtf(Lines rtf_lines);
Lines insert_new_disclaimer_rtf(Lines signature_lines_rtf, const Disclaimer& disclaimer_rtf);

enum class Format { Txt, Htm, Rtf };

// One rendition format: its file name extension and its three steps.
struct FormatRules {
    Format format;
    const char* extension;
    Disclaimer (*grab)(const DisclaimerFile& file);
    Lines (*remove)(Lines signature);
    Lines (*insert)(Lines signature, const Disclaimer& disclaimer);
    // remove, then insert: what an update does to a signature that holds a disclaimer.
    Lines (*replace)(Lines signature, const Disclaimer& disclaimer);
};

// The steps of a format whose disclaimer is its lines alone, as the table takes them.
template <Lines (*Grab)(const DisclaimerFile&)>
Disclaimer grab_lines(const DisclaimerFile& file) {
    return Grab(file);
}
template <Lines (*Step)(Lines, const Lines&)>
Lines with_lines(Lines signature, const Disclaimer& disclaimer) {
    return Step(std::move(signature), disclaimer.lines);
}

// The replace step of a format with nothing to share between its removal and insertion.
template <Lines (*Remove)(Lines), Lines (*Insert)(Lines, const Disclaimer&)>
Lines remove_then_insert(Lines signature, const Disclaimer& disclaimer) {
    return Insert(Remove(std::move(signature)), disclaimer);
}

// The one table of the formats, in the order every per-rendition loop follows (a run
// updates a signature's renditions, a backup copies them, a disclaimer set is read, in
// this order); each format stands at the index its enumerator has.
inline constexpr std::array<FormatRules, 3> kFormats = {{
    {Format::Txt, ".txt", grab_lines<grab_disclaimer_txt>, remove_old_disclaimer_txt,
     with_lines<insert_new_disclaimer_txt>,
     remove_then_insert<remove_old_disclaimer_txt, with_lines<insert_new_disclaimer_txt>>},
    {Format::Htm, ".htm", grab_lines<grab_disclaimer_htm>, remove_old_disclaimer_htm,
     with_lines<insert_new_disclaimer_htm>, with_lines<replace_disclaimer_htm>},
    {Format::Rtf, ".rtf", grab_disclaimer_rtf, remove_old_disclaimer_rtf, insert_new_disclaimer_rtf,
     remove_then_insert<remove_old_disclaimer_rtf, insert_new_disclaimer_rtf>},
}};

constexpr std::size_t index_of(Format format) { return static_cast<std::size_t>(format); }
static_assert(kFormats[index_of(Format::Txt)].format == Format::Txt &&
              kFormats[index_of(Format::Htm)].format == Format::Htm &&
              kFormats[index_of(Format::Rtf)].format == Format::Rtf);
constexpr const FormatRules& rules_of(Format format) { return kFormats[index_of(format)]; }

// What a rendition becomes with the disclaimer `disclaimer` (as the format's grab gives
// it): its bytes decoded as a signature rendition, an old disclaimer cut out when the
// disclaimer word is there, the new one inserted, and the result encoded in the
// encoding it was read in. `rendition_path` only names the file in failure messages.
// Fails as each of those steps fails; touches no file.
std::string update_rendition(Format format, std::string rendition_bytes,
                             const Disclaimer& disclaimer, const std::string& rendition_path);

}  // namespace brimlox
