// Where Outlook keeps a user's signatures in the field: the folder the registry names (its
// name is localized), each signature's support folder as Word named it, and whether
// Outlook's roaming signatures may replace what the run writes.
#include <utility>

#include "codepage.hpp"
#include "file_system.hpp"
#include "html_tokenizer.hpp"
#include "logger.hpp"
#include "platform.hpp"
#include "signature_store.hpp"
#include "signature_store_detail.hpp"
#include "unicode.hpp"

namespace brimlox {

using store_detail::add_once;
using store_detail::query;
using store_detail::registry_text;

namespace {

std::string with_trailing_separator(std::string path) {
    const char sep = platform::path_separator()[0];
    if (path.empty() || (path.back() != sep && path.back() != '/')) path += sep;
    return path;
}

// The value's text when it is a string type; nothing for any other type.
std::optional<std::string> registry_string(const registry::Value& value) {
    if (value.type != registry::kRegSz && value.type != registry::kRegExpandSz) return std::nullopt;
    return registry_text(value.data);
}

}  // namespace

bool is_usable_folder_value(std::string_view value) {
    if (value.find_first_not_of(" \t") == std::string_view::npos) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 ||
            std::string_view("<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
        if (c == ':' && i != 1) return false;
    }
    return true;
}

SignatureFolderChoice resolve_signature_folder(const registry::Key* current_user,
                                               const std::string& appdata) {
    const std::string sep = platform::path_separator();
    const std::string microsoft = appdata + sep + "Microsoft" + sep;
    SignatureFolderChoice choice{microsoft + "Signatures" + sep, "default", {}};
    if (current_user == nullptr) return choice;
    for (const char* key_path : {kOfficeGeneralKey, kOffice15GeneralKey}) {
        registry::Value value;
        try {
            value = current_user->open_subkey(key_path)->query_value(kSignaturesValue);
        } catch (const std::exception&) {
            continue;  // missing here: the older version may have it
        }
        const std::string source =
            format_message("HKEY_CURRENT_USER\\{}\\{}", key_path, kSignaturesValue);
        std::optional<std::string> text = registry_string(value);
        if (text && value.type == registry::kRegExpandSz) {
            try {
                text = platform::expand_environment(*text);
            } catch (const std::exception&) {
                text.reset();
            }
        }
        if (text && is_usable_folder_value(*text)) {
            std::string folder = platform::from_windows_path(*text);
            if (!platform::is_absolute_path(folder)) {
                while (!folder.empty() && (folder.front() == sep[0] || folder.front() == '/'))
                    folder.erase(0, 1);
                folder = microsoft + folder;
            }
            return {with_trailing_separator(folder), source, {}};
        }
        choice.warning = format_message(
            "The value {} of {} is not a usable signature folder. Using {} instead.",
            kSignaturesValue, format_message("HKEY_CURRENT_USER\\{}", key_path), choice.folder);
        return choice;
    }
    return choice;
}

namespace {

bool equals_nocase(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower_word[i]) return false;
    }
    return true;
}

// An attribute's value as written, "&amp;" read as '&'.
std::string attribute_value(std::string_view html, const HtmlTokenizer::Attribute& attribute) {
    std::string value(
        html.substr(attribute.value_begin, attribute.value_end - attribute.value_begin));
    for (std::size_t amp = value.find("&amp;"); amp != std::string::npos;
         amp = value.find("&amp;", amp + 1)) {
        value.erase(amp + 1, 4);
    }
    return value;
}

// The href of the first link tag whose rel is File-List, in text fed as its bytes (UTF-8,
// or a one-byte code page: only ASCII decides).
class FileListLinkFinder : public HtmlTokenizer {
  public:
    explicit FileListLinkFinder(std::string_view html) : html_(html) {}
    const std::optional<std::string>& href() const { return href_; }

  protected:
    bool reports(std::u32string_view name) const override { return name == U"link"; }
    bool reports_attributes() const override { return true; }
    void handle_starttag(std::u32string_view, TextPoint, TextPoint) override {
        if (href_) return;
        std::string rel;
        std::optional<std::string> link;
        for (const Attribute& attribute : attributes()) {
            const std::string_view name =
                html_.substr(attribute.name_begin, attribute.name_end - attribute.name_begin);
            if (equals_nocase(name, "rel")) rel = attribute_value(html_, attribute);
            if (equals_nocase(name, "href")) link = attribute_value(html_, attribute);
        }
        if (equals_nocase(rel, "file-list")) href_ = std::move(link);
    }

  private:
    std::string_view html_;
    std::optional<std::string> href_;
};

// The folder a rendition's File-List link names, as UTF-8: the text taken by its
// byte-order mark, else as UTF-8 when it is valid UTF-8, else in the code page.
std::optional<std::string> linked_folder(std::string_view bytes) {
    // Word writes the link in the head; a large signature is not decoded whole for it.
    constexpr std::size_t kHead = std::size_t{64} * 1024;
    const ByteOrderMark mark = byte_order_mark(bytes);
    if (mark == ByteOrderMark::Utf16LE || mark == ByteOrderMark::Utf16BE) {
        const bool big_endian = mark == ByteOrderMark::Utf16BE;
        bytes = bytes.substr(mark_size(mark), 2 * kHead);
        if (bytes.size() % 2 != 0) bytes.remove_suffix(1);
        // Nor a surrogate pair cut in two by the end of the head.
        if (bytes.size() >= 2) {
            const auto high =
                static_cast<unsigned char>(bytes[bytes.size() - (big_endian ? 2 : 1)]);
            if (high >= 0xD8 && high <= 0xDB) bytes.remove_suffix(2);
        }
        const auto text = utf16_decode_bytes(bytes, big_endian);
        return file_list_folder(text ? utf8_encode(*text) : std::string());
    }
    if (mark == ByteOrderMark::Utf8) bytes.remove_prefix(mark_size(mark));
    if (bytes.size() > kHead) {
        // Cut after an ASCII byte, so that no character is cut in two.
        std::size_t end = kHead;
        while (end > 0 && static_cast<unsigned char>(bytes[end - 1]) >= 0x80) --end;
        bytes = bytes.substr(0, end);
    }
    if (utf8_valid(bytes)) return file_list_folder(bytes);
    // One byte per character: the markup is found in the bytes themselves, and only the
    // name found needs the code page.
    if (codepage::code_page_is_single_byte()) {
        std::optional<std::string> raw = file_list_folder(bytes);
        if (!raw) return raw;
        return utf8_encode(codepage::decode(*raw));
    }
    try {
        return file_list_folder(utf8_encode(codepage::decode(bytes)));
    } catch (const std::exception&) {
        return file_list_folder(utf8_encode(utf8_decode_lenient(bytes)));
    }
}

// The names a percent-encoded folder name may stand for: as written, its escapes read as
// UTF-8, and read in the code page (Word encodes in the page's own bytes: "M%FCller").
std::vector<std::string> folder_name_candidates(const std::string& written) {
    std::vector<std::string> names{written};
    if (written.find('%') == std::string::npos) return names;
    const std::string bytes = percent_decode(written);
    if (utf8_decode(bytes)) add_once(names, bytes);
    try {
        add_once(names, utf8_encode(codepage::decode(bytes)));
    } catch (const std::exception&) {
    }
    return names;
}

}  // namespace

std::optional<std::string> file_list_folder(std::string_view html) {
    FileListLinkFinder finder(html);
    finder.feed_utf8(html);
    if (!finder.href()) return std::nullopt;
    const std::string& href = *finder.href();
    // One folder level beside the .htm: "F/filelist.xml". Anything else (a path upwards,
    // an absolute URL, a deeper folder) is not the support folder.
    const std::size_t slash = href.find('/');
    if (slash == std::string::npos || slash == 0 ||
        href.find_first_of("/\\", slash + 1) != std::string::npos ||
        href.find_first_of(":\\") != std::string::npos) {
        return std::nullopt;
    }
    std::string folder = href.substr(0, slash);
    if (folder == "." || folder == "..") return std::nullopt;
    return folder;
}

std::string support_folder_name(const RunContext& ctx, const std::string& signature_name,
                                const std::string* htm) noexcept {
    std::string fallback;
    try {
        fallback = signature_name + "_files";
        // The caller's .htm is looked at where it is, never copied (it may be megabytes).
        std::string read;
        if (htm == nullptr)
            read = ctx.fs().read_file(
                signature_file_path(ctx, rules_of(Format::Htm).extension, signature_name));
        if (const std::optional<std::string> written =
                linked_folder(htm != nullptr ? *htm : read)) {
            for (const std::string& name : folder_name_candidates(*written)) {
                if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
                    continue;
                if (ctx.fs().entry_type(ctx.signatures_folder + name) ==
                    platform::EntryType::Folder)
                    return name;
            }
        }
    } catch (const std::exception&) {
        // Unreadable: the backup meets the same file and says so.
    }
    return fallback;
}

namespace {

// Whether the key says the roaming signatures are off; nothing when it holds none of
// the values (as a DWORD).
std::optional<bool> roaming_turned_off(const registry::Key& current_user, const char* key_path) {
    std::unique_ptr<registry::Key> key;
    try {
        key = current_user.open_subkey(key_path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::optional<bool> off;
    for (const char* name : kRoamingValues) {
        const std::optional<registry::Value> value = query(*key, name);
        if (!value || value->type != registry::kRegDword || value->data.size() != 4) continue;
        const bool one = value->data == std::string_view("\x01\0\0\0", 4);
        off = off.value_or(false) || one;
    }
    return off;
}

}  // namespace

bool roaming_signatures_enabled(const registry::Key& current_user) noexcept {
    try {
        try {
            current_user.open_subkey(kOffice16Key);
        } catch (const RegistryError&) {
            return false;  // no Outlook 16.0 for this user: nothing roams
        }
        if (const auto policy = roaming_turned_off(current_user, kRoamingPolicyKey))
            return !*policy;
        return !roaming_turned_off(current_user, kRoamingUserKey).value_or(false);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace brimlox
