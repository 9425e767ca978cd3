/*
 * Turns XML text into an owned xpath::Document or a German error message. A text passes the byte
 * limit first, then the parser with its node and byte limits; a parser error is then sorted into a
 * refused DTD or a text that is not well-formed.
 */
#include "fakturo/reading/xml_parse.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kDtdRefused =
    "Die XML-Datei enthält eine DTD. DTDs werden aus Sicherheitsgründen (XXE) nicht verarbeitet "
    "– E-Rechnungen benötigen keine DTD.";

// "XML-Datei ist zu groß ({} MB, Grenze {} MB)"
std::string too_large(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1'048'576;
  // Integer division drops the fraction: a text of 1'572'864 bytes is reported as 1 MB.
  return "XML-Datei ist zu groß (" + std::to_string(bytes / kMiB) + " MB, Grenze " +
         std::to_string(kMaxXmlTextBytes / kMiB) + " MB)";
}

// "XML ist nicht wohlgeformt: {}"
std::string not_well_formed(std::string_view description) {
  return "XML ist nicht wohlgeformt: " + std::string(description);
}

}  // namespace

base::Result<std::unique_ptr<xpath::Document>, std::string> parse_xml(std::string_view text) {
  return parse_xml(text, kMaxXmlNodes);
}

base::Result<std::unique_ptr<xpath::Document>, std::string> parse_xml(std::string_view text,
                                                                      std::uint64_t max_nodes) {
  // Checked before parsing, so that an oversized text gets this message and costs no parsing work.
  if (text.size() > kMaxXmlTextBytes) return base::Err(too_large(text.size()));
  xpath::ParseOptions options;
  options.max_nodes = max_nodes;
  options.max_input_bytes = kMaxXmlTextBytes;
  auto parsed = xpath::Document::parse(text, options);
  if (!parsed) {
    const std::string description = parsed.error().description();
    // The tree names "DTD" exactly when it refused a document type declaration.
    if (description.find("DTD") != std::string::npos) return base::Err(std::string(kDtdRefused));
    return base::Err(not_well_formed(description));
  }
  // The move is needed because a unique_ptr cannot be copied.
  return std::move(*parsed);
}

}  // namespace fakturo
