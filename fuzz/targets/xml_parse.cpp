// Decoding, the guarded parse and the syntax sniffer on raw file bytes.
#include "fakturo/reading/xml_parse.hpp"

#include <string_view>

#include "fakturo/reading/syntax_sniff.hpp"
#include "fakturo/reading/text_decoding.hpp"
#include "targets.hpp"

namespace fakturo::fuzz {

void fuzz_xml_parse(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)sniff_syntax(bytes);
  auto text = decode_xml_text(bytes);
  if (!text) return;
  auto doc = parse_xml(*text, 100'000);
  if (!doc) return;
  const xpath::Node root = (*doc)->document_element();
  (void)root.local_name();
  (void)root.string_value();
}

}  // namespace fakturo::fuzz
