// The schema check of an invoice text against the embedded schema set its root names.
#include <string_view>

#include "fakturo/reading/text_decoding.hpp"
#include "fakturo/schema_check/xsd_check.hpp"
#include "targets.hpp"

namespace fakturo::fuzz {

void fuzz_schema_check(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto text = decode_xml_text(bytes);
  if (!text) return;
  (void)validate_invoice_schema(*text);
}

}  // namespace fakturo::fuzz
