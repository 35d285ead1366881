#include "rules.hpp"

#include <utility>

#include "document_codecs.hpp"
#include "errors.hpp"

namespace brimlox {

DisclaimerFile decode_disclaimer_file(std::string_view bytes, const std::string& path) {
    return {path, decode_document(bytes, path, ReadRule::Disclaimer).lines};
}

std::string update_rendition(Format format, std::string rendition_bytes,
                             const Disclaimer& disclaimer, const std::string& rendition_path) {
    const FormatRules& rules = rules_of(format);
    Document signature = decode_document(rendition_bytes, rendition_path);
    // The file's bytes are not needed once decoded: freed here, they do not add to what
    // the encoded result costs.
    std::string().swap(rendition_bytes);
    Lines lines = std::move(signature.lines);
    lines = contains_disclaimer(lines) ? rules.replace(std::move(lines), disclaimer)
                                       : rules.insert(std::move(lines), disclaimer);
    return encode_document(lines, signature.encoding);
}

}  // namespace brimlox
