#include "pdf/xml_tree.hpp"

namespace fakturo::pdf {

// Until the shared parse_xml exists, the same limits applied to the document tree directly.
std::unique_ptr<xpath::Document> parse_xml_tree(std::string_view text) {
  xpath::ParseOptions options;
  options.max_nodes = 20'000'000;
  options.max_input_bytes = 67'108'864;
  auto parsed = xpath::Document::parse(text, options);
  if (!parsed) return nullptr;
  return std::move(*parsed);
}

}  // namespace fakturo::pdf
