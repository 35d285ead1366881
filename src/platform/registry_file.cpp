/*
 * Turns the text of a registry export or a Wine registry file into a tree of Nodes and serves that
 * tree through registry::Key. Bytes go from load to decode, which settles the encoding and the
 * format, then to Parser, which walks the lines and adds keys and values below one root. FileKey
 * answers lookups in the finished tree, which its keys share and keep alive. Parser and FileKey
 * both match names in the form fold_name gives, and subkeys stay sorted by that form, so a lookup
 * can use a binary search.
 */
#include "registry_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "casefold.hpp"
#include "codepage.hpp"
#include "errors.hpp"
#include "platform.hpp"
#include "unicode.hpp"

namespace brimlox::regfile {

namespace {

constexpr std::string_view kHeaderExport5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeaderExport4 = "REGEDIT4";
constexpr std::string_view kHeaderWine = "WINE REGISTRY Version 2";
constexpr std::u16string_view kCurrentUser = u"HKEY_CURRENT_USER";

// Taken from the header line. Wine has its own key lines, escapes and str(N): data, and no
// deletions. Export4 differs from Export5 in reading eight-bit text, and the bytes of two string
// types, through the code page.
enum class Format { Export5, Export4, Wine };

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trim_end(std::u16string_view text) {
    while (!text.empty() && (is_blank(text.back()) || text.back() == u'\r')) text.remove_suffix(1);
    return text;
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Only `text` is lowered, so `prefix` must be given in lower case: "DWORD:1" matches "dword:", but
// nothing with letters matches "DWORD:".
bool starts_with_ascii_ci(std::u16string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
        if (c != static_cast<unsigned char>(prefix[i])) return false;
    }
    return true;
}

std::string le_bytes(std::u16string_view units) {
    std::string out;
    out.reserve(units.size() * 2);
    for (const char16_t u : units) append_utf16_unit(out, u, false);
    return out;
}

// String data as RegSetValueExW stores it: UTF-16LE with its terminating NUL.
std::string string_data(std::u16string_view text) { return le_bytes(text) + std::string(2, '\0'); }

// An empty path gives no parts, which callers take as the key they start from. For
// "Software\Wine\" the cuts are 0-8, 9-13 and an empty 14-14, and the last is dropped. The min
// turns "not found" into the path's end, so start then passes the size and the loop stops.
std::vector<std::u16string_view> split_path(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(u'\\', start), path.size());
        // Empty parts ("a\\\\b", a trailing backslash) are passed over, as Windows does.
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Finds the subkey or inserts it at its sorted place, the order Node::find_subkey relies on. The
// first spelling of a name is kept when a later line differs only in case. Nodes sit behind
// unique_ptr, so the reference, and the pointers in last_path_, stay valid when the vector grows.
Node& child(Node& parent, std::u16string_view name) {
    std::u16string folded = fold_name(name);
    auto it = std::lower_bound(
        parent.subkeys.begin(), parent.subkeys.end(), folded,
        [](const std::unique_ptr<Node>& n, const std::u16string& f) { return n->folded < f; });
    if (it != parent.subkeys.end() && (*it)->folded == folded) return **it;
    auto node = std::make_unique<Node>();
    node->name = std::u16string(name);
    node->folded = std::move(folded);
    return **parent.subkeys.insert(it, std::move(node));
}

// Destroys the whole subtree, so a pointer kept to a node in it dangles afterwards. A name that is
// not there changes nothing.
void remove_child(Node& parent, std::u16string_view name) {
    const std::u16string folded = fold_name(name);
    auto& subkeys = parent.subkeys;
    subkeys.erase(
        std::remove_if(subkeys.begin(), subkeys.end(),
                       [&](const std::unique_ptr<Node>& n) { return n->folded == folded; }),
        subkeys.end());
}

// The last line for a name wins, and an empty optional deletes the value if it exists. Only the
// folded name is stored, and an empty one is the default value.
void set_value(Node& key, std::u16string_view name, std::optional<registry::Value> value) {
    const std::u16string folded = fold_name(name);
    auto& values = key.values;
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const Node::NamedValue& v) { return v.folded == folded; });
    if (!value) {
        if (it != values.end()) values.erase(it);
    } else if (it != values.end()) {
        it->value = std::move(*value);
    } else {
        values.push_back({folded, std::move(*value)});
    }
}

// The file's text in one buffer, and its lines (without their line ends) as views of it.
struct DecodedFile {
    Format format = Format::Export5;
    // Must not change once `lines` is filled, since growing may move the buffer the views point
    // into.
    std::u16string text;
    std::vector<std::u16string_view> lines;
};

// Wine's one-letter escapes in quoted text, and the units they stand for.
constexpr char16_t kWineEscapeLetters[] = u"abefnrtv";
// Matched to the letters by position: e has index 2, and so has \x1b. A new escape must go into
// both arrays at the same place.
constexpr char16_t kWineEscapedUnits[] = u"\a\b\x1b\f\n\r\t\v";

// Goes through the lines once. index_ is shared by the methods: hex_bytes moves it over
// continuation lines, so that run resumes after them and errors name the line reached. run moves
// the tree out, so a parser serves for one call.
class Parser {
  public:
    Parser(std::string_view file_name, Format format, std::vector<std::u16string_view> lines)
        : file_name_(file_name), format_(format), lines_(std::move(lines)) {}

    std::unique_ptr<Node> run() {
        // The first line is the header, checked by the caller.
        for (index_ = 1; index_ < lines_.size(); ++index_) {
            const std::u16string_view line = lines_[index_];
            std::size_t pos = 0;
            while (pos < line.size() && is_blank(line[pos])) ++pos;
            if (pos == line.size() || line[pos] == u';' || line[pos] == u'#') continue;
            if (line[pos] == u'[') {
                format_ == Format::Wine ? wine_key_line(line, pos) : export_key_line(line, pos);
            } else if (line[pos] == u'"' || line[pos] == u'@') {
                value_line(pos);
            } else {
                fail_here("neither a key, a value nor a comment");
            }
        }
        return std::move(root_);
    }

  private:
    [[noreturn]] void fail_here(std::string_view reason) const {
        fail("Cannot parse the registry file {} at line {}: {}", file_name_, index_ + 1, reason);
    }

    // Makes the key current, creating the missing nodes on its path. After Software\Wine\Fonts,
    // the path Software\Wine\Drivers takes two nodes from last_path_ and looks up only Drivers.
    // Parts are compared there as written; one in other case misses, but child still finds its
    // node by the folded name.
    void open_key(std::u16string_view path_below_root) {
        // Keys come in order, each below or beside the one before: the part of its path
        // that is the same as the last key's is not looked up again.
        Node* node = root_.get();
        std::size_t depth = 0;
        for (const auto part : split_path(path_below_root)) {
            if (depth < last_path_.size() && last_path_[depth].first == part) {
                node = last_path_[depth].second;
            } else {
                // The old path leaves the new one here, so its remaining entries belong to another
                // branch. They must go before the new part is added, or it would land at the wrong
                // depth.
                last_path_.resize(depth);
                node = &child(*node, part);
                last_path_.emplace_back(std::u16string(part), node);
            }
            ++depth;
        }
        last_path_.resize(depth);
        key_ = node;
        seen_key_ = true;
    }

    // [HKEY_CURRENT_USER\Software\...] or [-HKEY_...] to delete; names are not escaped, and
    // the key ends at the last bracket since a name may hold one.
    void export_key_line(std::u16string_view line, std::size_t pos) {
        const std::u16string_view text = trim_end(line.substr(pos));
        if (text.size() < 2 || text.back() != u']') fail_here("a key name must end with ']'");
        std::u16string_view path = text.substr(1, text.size() - 2);
        const bool remove = !path.empty() && path.front() == u'-';
        if (remove) path.remove_prefix(1);
        const std::size_t cut = std::min(path.find(u'\\'), path.size());
        const std::u16string_view below = cut < path.size() ? path.substr(cut + 1) : u"";
        // Set before the root is checked: a key under another root, or a deleted one, still counts
        // as seen. Its values then parse without an error and are dropped because key_ is null.
        seen_key_ = true;
        key_ = nullptr;
        if (fold_name(path.substr(0, cut)) != fold_name(kCurrentUser)) return;
        if (!remove) return open_key(below);
        const auto parts = split_path(below);
        Node* parent = root_.get();
        // Walks to the parent of the last part: for Software\Wine\Fonts it passes Software and
        // Wine, and remove_child gets Fonts. It uses find_subkey and not child, so that deleting a
        // key never creates its missing parents.
        for (std::size_t i = 0; parent != nullptr && i + 1 < parts.size(); ++i) {
            parent = const_cast<Node*>(parent->find_subkey(fold_name(parts[i])));
        }
        // The root itself cannot be deleted; Windows refuses it too.
        if (parent != nullptr && !parts.empty()) remove_child(*parent, parts.back());
        last_path_.clear();  // it may name a key just deleted
    }

    // [Software\\Wine] 1700000000: the name escaped as Wine escapes text, relative to the
    // user's root, followed by the time of the last change.
    void wine_key_line(std::u16string_view line, std::size_t pos) {
        // Unescaping turns each doubled backslash into the single one that split_path cuts at. The
        // name ends at the first bracket without a backslash before it, and the rest of the line
        // is ignored.
        open_key(unescape(line, pos, u']'));
    }

    void value_line(std::size_t pos) {
        const std::u16string_view line = lines_[index_];
        if (!seen_key_) fail_here("a value before the first key");
        std::u16string name;
        // With @ the name stays empty, which is how the default value is stored; "" in quotes
        // gives the same.
        if (line[pos] == u'@') {
            ++pos;
        } else {
            name = unescape(line, pos, u'"');
        }
        while (pos < line.size() && is_blank(line[pos])) ++pos;
        if (pos == line.size() || line[pos] != u'=') fail_here("'=' expected after the value name");
        ++pos;
        while (pos < line.size() && is_blank(line[pos])) ++pos;
        // Parsed even when key_ is null: mistakes are still reported, and the continuation lines
        // of hex data are consumed. Otherwise run would meet those lines next and reject them.
        std::optional<registry::Value> value = data(pos);
        if (key_ != nullptr) set_value(*key_, name, std::move(value));
    }

    // The data after '='; nothing for a deletion ("name"=-).
    std::optional<registry::Value> data(std::size_t pos) {
        const std::u16string_view line = lines_[index_];
        // Serves only to recognise the kind of data; reading goes on in `line` from `pos`, so the
        // helpers can move one position along.
        const std::u16string_view rest = line.substr(pos);
        if (!rest.empty() && rest.front() == u'"') {
            const std::u16string text = unescape(line, pos, u'"');
            expect_end(line, pos);
            return registry::Value{string_data(text), registry::kRegSz};
        }
        if (format_ != Format::Wine && trim_end(rest) == u"-") return std::nullopt;
        if (starts_with_ascii_ci(rest, "dword:")) {
            pos += 6;
            const std::uint32_t number = hex_number(line, pos, 8);
            expect_end(line, pos);
            std::string bytes;
            // Low byte first, as Windows keeps a DWORD: dword:00000102 becomes the bytes 02 01 00
            // 00.
            for (int shift = 0; shift < 32; shift += 8) {
                bytes += static_cast<char>((number >> shift) & 0xFF);
            }
            return registry::Value{bytes, registry::kRegDword};
        }
        if (starts_with_ascii_ci(rest, "hex:")) {
            pos += 4;
            return registry::Value{hex_bytes(pos), registry::kRegBinary};
        }
        if (starts_with_ascii_ci(rest, "hex(")) {
            pos += 4;
            // The number is hexadecimal, so hex(b): gives type 11. It may be a type without a
            // constant in registry.hpp; the bytes are then kept as they are.
            const std::uint32_t type = typed_prefix(line, pos);
            std::string bytes = hex_bytes(pos);
            // REGEDIT4 gives these two string types in the code page, not in UTF-16.
            if (format_ == Format::Export4 &&
                (type == registry::kRegExpandSz || type == registry::kRegMultiSz)) {
                // No NUL is added here, unlike in string_data: a terminator has to be among the
                // bytes listed in the file.
                bytes = le_bytes(utf16_encode(decode_code_page(bytes)));
            }
            return registry::Value{std::move(bytes), type};
        }
        if (format_ == Format::Wine && starts_with_ascii_ci(rest, "str(")) {
            pos += 4;
            const std::uint32_t type = typed_prefix(line, pos);
            if (pos == line.size() || line[pos] != u'"') fail_here("'\"' expected after str(N):");
            const std::u16string text = unescape(line, pos, u'"');
            expect_end(line, pos);
            return registry::Value{string_data(text), type};
        }
        fail_here("unknown kind of value data");
    }

    // "N):" of hex(N): and str(N):, N in hexadecimal.
    std::uint32_t typed_prefix(std::u16string_view line, std::size_t& pos) {
        const std::uint32_t type = hex_number(line, pos, 8);
        if (line.substr(pos, 2) != u"):") fail_here("'):' expected after the type number");
        pos += 2;
        return type;
    }

    // Reads one to max_digits digits and leaves pos after them. Callers pass at most 8, which just
    // fills 32 bits: "1F" gives 1 * 16 + 15 = 31.
    std::uint32_t hex_number(std::u16string_view line, std::size_t& pos, int max_digits) {
        std::uint32_t number = 0;
        int digits = 0;
        for (; digits < max_digits && pos < line.size() && hex_digit(line[pos]) >= 0; ++digits) {
            number = number * 16 + static_cast<std::uint32_t>(hex_digit(line[pos++]));
        }
        if (digits == 0) fail_here("a hexadecimal number expected");
        // A digit left over is an error, so "123" in a list of bytes is refused and not split into
        // 12 and 3.
        if (pos < line.size() && hex_digit(line[pos]) >= 0)
            fail_here("a hexadecimal number too long");
        return number;
    }

    // Comma-separated bytes; a line ending in a backslash continues on the next one.
    std::string hex_bytes(std::size_t pos) {
        std::string bytes;
        std::u16string_view line = lines_[index_];
        // Three characters a byte, and one more for a last byte without a comma: "0a,0b,0c" has 8
        // characters, and 8 / 3 + 1 = 3.
        bytes.reserve(line.size() / 3 + 1);
        for (;;) {
            // The usual form, "xx," with nothing around it, in one step.
            if (pos + 2 < line.size() && line[pos + 2] == u',') {
                // If either is not a digit, pos has not moved and the general steps below take
                // over; they accept blanks and single digits, or name the mistake.
                const int high = hex_digit(line[pos]);
                const int low = hex_digit(line[pos + 1]);
                if (high >= 0 && low >= 0) {
                    bytes += static_cast<char>(high * 16 + low);
                    pos += 3;
                    continue;
                }
            }
            while (pos < line.size() && is_blank(line[pos])) ++pos;
            // Empty data and a comma after the last byte are both accepted, since either one
            // arrives here with nothing left to read.
            if (pos == line.size() || line[pos] == u'\r') return bytes;
            if (line[pos] == u'\\') {
                // Only blanks may follow the backslash on its line.
                expect_end(line, ++pos);
                if (index_ + 1 >= lines_.size())
                    fail_here("the value goes on past the end of the file");
                // Moving index_ itself is what keeps run from reading this line again as a key or
                // value.
                line = lines_[++index_];
                pos = 0;
                continue;
            }
            // One digit is enough: "a" is the byte 0A.
            bytes += static_cast<char>(hex_number(line, pos, 2));
            while (pos < line.size() && is_blank(line[pos])) ++pos;
            if (pos < line.size() && line[pos] == u',') {
                ++pos;
            } else if (pos < line.size() && line[pos] != u'\\' && line[pos] != u'\r') {
                fail_here("',' expected between hexadecimal bytes");
            }
        }
    }

    // Blanks and a carriage return may follow a value, but a comment may not.
    void expect_end(std::u16string_view line, std::size_t pos) {
        if (!trim_end(line.substr(pos)).empty()) fail_here("unexpected text after the value");
    }

    // Adds the file name and line to the decoder's message. For bytes spread over several lines
    // this is the last of them, where index_ then stands.
    std::u32string decode_code_page(std::string_view bytes) {
        try {
            return codepage::decode(bytes);
        } catch (const Failure& f) {
            fail_here(f.what());
        }
    }

    // Text from the opening character at `pos` to `close`; `pos` ends past `close`.
    // Registry Editor files escape only \\ and \" (and write \n, \r for line ends); for
    // anything else the backslash is dropped, as regedit does. Wine escapes as C does:
    // \a \b \e \f \n \r \t \v, \x with up to four hex digits (one UTF-16 unit), octal.
    std::u16string unescape(std::u16string_view line, std::size_t& pos, char16_t close) {
        std::u16string out;
        ++pos;
        while (pos < line.size()) {
            char16_t c = line[pos++];
            if (c == close) return out;
            if (c != u'\\') {
                out += c;
                continue;
            }
            // A lone backslash at the line's end escapes nothing, and quoted text cannot continue
            // on the next line, so this ends in the error below.
            if (pos == line.size()) break;
            c = line[pos++];
            if (format_ != Format::Wine) {
                out += c == u'n' ? u'\n' : c == u'r' ? u'\r' : c;
                continue;
            }
            if (const char16_t* letter = std::char_traits<char16_t>::find(
                    kWineEscapeLetters, std::size(kWineEscapeLetters) - 1, c)) {
                out += kWineEscapedUnits[letter - kWineEscapeLetters];
            } else if (c == u'x') {
                // Without a digit after it, \x stands for the letter x alone.
                if (pos == line.size() || hex_digit(line[pos]) < 0) {
                    out += u'x';
                    continue;
                }
                unsigned unit = 0;
                // Stops after four digits even if more follow: \x20acb gives the unit 20AC and
                // then a plain b.
                for (int i = 0; i < 4 && pos < line.size() && hex_digit(line[pos]) >= 0; ++i) {
                    unit = unit * 16 + static_cast<unsigned>(hex_digit(line[pos++]));
                }
                out += static_cast<char16_t>(unit);
            } else if (c >= u'0' && c <= u'7') {
                // The first digit is already read, so up to two more follow: \101 gives 1, then 8,
                // then 65, the letter A. The largest, \777, is 511 and fits one unit.
                unsigned unit = c - u'0';
                for (int i = 0;
                     i < 2 && pos < line.size() && line[pos] >= u'0' && line[pos] <= u'7'; ++i) {
                    unit = unit * 8 + (line[pos++] - u'0');
                }
                out += static_cast<char16_t>(unit);
            } else {
                // Covers the escaped backslash, quote and bracket, which stand for themselves.
                out += c;
            }
        }
        fail_here(close == u']' ? "a key name must end with ']'" : "the text has no closing '\"'");
    }

    std::string_view file_name_;
    Format format_;
    std::vector<std::u16string_view> lines_;
    std::size_t index_ = 0;  // of the line being parsed
    std::unique_ptr<Node> root_ = std::make_unique<Node>();
    Node* key_ = nullptr;  // where values go; null under a root other than the current user's
    // The path of the last key opened, part by part as written, with its nodes.
    std::vector<std::pair<std::u16string, Node*>> last_path_;
    // Separate from key_, which is also null after a key that was skipped or deleted: only a value
    // before the first key line is an error.
    bool seen_key_ = false;
};

// For errors found before there is a Parser. `line` counts from 1 here, while index_ counts from
// 0.
[[noreturn]] void fail_at(std::string_view file_name, std::size_t line, std::string_view reason) {
    fail("Cannot parse the registry file {} at line {}: {}", file_name, line, reason);
}

// Gives at least one line even for empty text, and decode relies on that when it takes the first.
// A final line end adds an empty line, which the parser skips.
std::vector<std::u16string_view> split_lines16(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(u'\n', start);
        std::u16string_view line = text.substr(start, end == text.npos ? text.npos : end - start);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == text.npos) return lines;
        start = end + 1;
    }
}

// Eight-bit files are split first, so a byte that does not decode is reported with its
// line. The lines go into `text` one after the other, and `lines` views them.
void decode_lines8(std::string_view bytes, bool code_page, std::string_view file_name,
                   DecodedFile& file) {
    // Offsets and not views, because file.text may move while it grows. Its size also gives the
    // number of the line being decoded.
    std::vector<std::size_t> ends;
    file.text.reserve(bytes.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = bytes.find('\n', start);
        std::string_view line = bytes.substr(start, end == bytes.npos ? bytes.npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::optional<std::u32string> text;
        if (code_page) {
            try {
                text = codepage::decode(line);
            } catch (const Failure& f) {
                fail_at(file_name, ends.size() + 1, f.what());
            }
        } else {
            text = utf8_decode(line);
            if (!text) fail_at(file_name, ends.size() + 1, "the text is not valid UTF-8");
        }
        file.text += utf16_encode(*text);
        ends.push_back(file.text.size());
        if (end == bytes.npos) break;
        start = end + 1;
    }
    const std::u16string_view all = file.text;
    std::size_t from = 0;
    // Each line starts where the one before ended: ends of 8, 8 and 13 give the ranges 0-8, 8-8
    // (an empty line) and 8-13.
    for (const std::size_t to : ends) {
        file.lines.push_back(all.substr(from, to - from));
        from = to;
    }
}

DecodedFile decode(std::string_view bytes, std::string_view file_name) {
    DecodedFile file;
    const ByteOrderMark mark = byte_order_mark(bytes);
    if (mark == ByteOrderMark::Utf16LE) {
        bytes.remove_prefix(mark_size(mark));
        file.text.resize(bytes.size() / 2);
        for (std::size_t i = 0; i < file.text.size(); ++i) {
            // Low byte first. The casts to unsigned char matter: where char is signed, a byte such
            // as E9 would otherwise spread ones into the high half.
            file.text[i] =
                static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        }
        file.lines = split_lines16(file.text);
        // The halved size above left the odd byte out. It is reported only after the split, when
        // the number of the last line is known.
        if (bytes.size() % 2 != 0) {
            fail_at(file_name, file.lines.size(), "the UTF-16 text has an odd number of bytes");
        }
    } else {
        if (mark == ByteOrderMark::Utf8) bytes.remove_prefix(mark_size(mark));
        // The encoding depends on the header, so the first line is examined as raw bytes before
        // anything is decoded. Only REGEDIT4 selects the code page; other eight-bit text must be
        // UTF-8.
        const std::string_view first = trim_end(bytes.substr(0, bytes.find('\n')));
        decode_lines8(bytes, first == kHeaderExport4, file_name, file);
    }
    const std::u16string header(trim_end(file.lines.front()));
    const auto is = [&](std::string_view h) {
        // The headers are ASCII, so widening each char gives the same text. Case must match
        // exactly; blanks at the end were trimmed.
        return header == std::u16string(h.begin(), h.end());
    };
    if (is(kHeaderExport5)) {
        file.format = Format::Export5;
    } else if (is(kHeaderExport4)) {
        file.format = Format::Export4;
    } else if (is(kHeaderWine)) {
        file.format = Format::Wine;
    } else {
        fail_at(file_name, 1,
                "not a registry file (the first line is not \"Windows Registry Editor Version "
                "5.00\", \"REGEDIT4\" or \"WINE REGISTRY Version 2\")");
    }
    return file;
}

// A place in the shared tree. Each key holds the whole tree through root_, so a subkey stays
// usable after the key it came from is gone, and the plain node_ pointer stays valid with it.
class FileKey : public registry::Key {
  public:
    FileKey(std::shared_ptr<const Node> root, const Node* node, std::string path)
        : root_(std::move(root)), node_(node), path_(std::move(path)) {}

    // Goes down one part at a time and fails at the first that is missing. An empty path opens the
    // same node again.
    std::unique_ptr<registry::Key> open_subkey(std::string_view path) const override {
        const std::u16string wide = utf8_to_utf16(path);
        const std::string full = path_ + "\\" + std::string(path);
        // Windows refuses a path that starts at a root (ERROR_BAD_PATHNAME).
        if (!wide.empty() && wide.front() == u'\\') {
            throw RegistryError(format_message("Cannot open the registry key {}: bad path", full));
        }
        const Node* node = node_;
        for (const auto part : split_path(wide)) {
            node = node->find_subkey(fold_name(part));
            if (node == nullptr) {
                throw RegistryError(
                    format_message("Cannot open the registry key {}: no such key", full));
            }
        }
        return std::make_unique<FileKey>(root_, node, full);
    }

    registry::Value query_value(std::string_view name) const override {
        if (const auto* value = node_->find_value(fold_name(utf8_to_utf16(name)))) return *value;
        throw RegistryError(format_message(
            "Cannot read the registry value \"{}\" of {}: no such value", name, path_));
    }

    // Indexes follow the order of the folded names, not of the file, and the name comes back as
    // first spelled there. A caller can count up from 0 until RegistryError marks the end.
    std::string subkey_name(std::uint32_t index) const override {
        if (index < node_->subkeys.size()) return utf16_to_utf8(node_->subkeys[index]->name);
        throw RegistryError(
            format_message("Cannot enumerate the registry key {} at index {}: no more "
                           "subkeys",
                           path_, index));
    }

  private:
    std::shared_ptr<const Node> root_;
    const Node* node_;
    std::string path_;  // for messages
};

}  // namespace

// The name must already be folded. lower_bound gives the first subkey not less than it, which may
// be a different one, hence the test for equality.
const Node* Node::find_subkey(std::u16string_view folded_name) const {
    auto it = std::lower_bound(
        subkeys.begin(), subkeys.end(), folded_name,
        [](const std::unique_ptr<Node>& n, std::u16string_view f) { return n->folded < f; });
    return it != subkeys.end() && (*it)->folded == folded_name ? it->get() : nullptr;
}

const registry::Value* Node::find_value(std::u16string_view folded_name) const {
    for (const auto& v : values) {
        if (v.folded == folded_name) return &v.value;
    }
    return nullptr;
}

// Works unit by unit, so the length never changes. Surrogates stay as they are, which means
// characters outside the 16-bit range match only when written alike. A folding that does not fit
// in one unit is not applied either.
std::u16string fold_name(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& unit : out) {
        if (unit < 0x80) {
            if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + (u'a' - u'A'));
            continue;
        }
        if (is_surrogate(unit)) continue;
        const char32_t folded = casefold_simple(unit);
        if (folded <= 0xFFFF) unit = static_cast<char16_t>(folded);
    }
    return out;
}

std::unique_ptr<Node> parse(std::string_view bytes, std::string_view file_name) {
    DecodedFile file = decode(bytes, file_name);
    // The lines view file.text, which lives until the parser is done.
    return Parser(file_name, file.format, std::move(file.lines)).run();
}

std::unique_ptr<Node> load(const std::string& path) {
    const std::filesystem::path fs_path = platform::to_path(path);
    std::error_code ec;
    const auto status = std::filesystem::status(fs_path, ec);
    // A missing file counts as an empty registry. This comes before the test of ec, which may be
    // set in that case too.
    if (status.type() == std::filesystem::file_type::not_found) return std::make_unique<Node>();
    if (ec) fail("Cannot read the registry file {}: {}", path, ec.message());
    if (!std::filesystem::is_regular_file(status)) {
        fail("Cannot read the registry file {}: it is not a file", path);
    }
    std::ifstream in(fs_path, std::ios::binary);
    if (!in) fail("Cannot read the registry file {}: {}", path, std::strerror(errno));
    // In one piece where the size is known; whatever the file holds past it is read on.
    std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(fs_path, ec)), '\0');
    if (ec) bytes.clear();
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Cuts off the zero filling if the file turned out shorter than its size said.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // A read that got everything it asked for leaves the stream good, so text past the stated size
    // is appended. A short read has already met the end.
    if (!in.bad() && in) {
        bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (in.bad()) fail("Cannot read the registry file {}: {}", path, std::strerror(errno));
    return parse(bytes, path);
}

// An empty variable counts as unset. The first one set decides, whether or not its file exists:
// with no registry file given, a prefix of /data/wine gives /data/wine/user.reg and `home` is not
// looked at.
std::optional<std::string> locate(const std::optional<std::string>& registry_file,
                                  const std::optional<std::string>& wine_prefix,
                                  const std::optional<std::string>& home) {
    const auto below = [](std::string dir, std::string_view leaf) {
        // Needs a non-empty `dir`, which both callers check first.
        if (dir.back() != '/') dir += '/';
        return dir + std::string(leaf);
    };
    if (registry_file && !registry_file->empty()) return *registry_file;
    if (wine_prefix && !wine_prefix->empty()) return below(*wine_prefix, "user.reg");
    if (home && !home->empty()) return below(*home, ".wine/user.reg");
    return std::nullopt;
}

std::unique_ptr<registry::Key> open_root(std::shared_ptr<const Node> root) {
    // Taken before the move, which leaves `root` null.
    const Node* node = root.get();
    return std::make_unique<FileKey>(std::move(root), node, "HKEY_CURRENT_USER");
}

}  // namespace brimlox::regfile
