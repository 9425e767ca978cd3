// The schema engine's strict reader on an instance document, with the limits the schema check
// reads invoices under, every attribute value and reference resolved.
#include "corvel/xml/xml_reader.hpp"

#include <string>
#include <string_view>

#include "targets.hpp"

namespace fakturo::fuzz {

void fuzz_xml_reader(const std::uint8_t* data, std::size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  corvel::ParseLimits limits;
  limits.max_depth = 256;
  limits.max_nodes = 20'000'000;
  // The reader works on a view of the fuzzer's bytes, not on a copy, so nothing taken from it may
  // outlive this call.
  corvel::XmlReader reader(document, limits, corvel::ReaderMode::InstanceDocument);
  std::string scratch;
  for (;;) {
    auto event = reader.read();
    // An error ends the run just as the end of input does, since no event is there to look at.
    if (!event || event->kind == corvel::XmlEvent::EndOfInput) return;
    switch (event->kind) {
      case corvel::XmlEvent::StartTag:
      case corvel::XmlEvent::EmptyElementTag:
        for (const corvel::AttributeRecord& a : reader.attributes()) {
          (void)corvel::local_part(a, event->bytes);
          // A value that cannot be resolved stops the document here, whereas the results for
          // references and text are dropped and reading goes on.
          if (!corvel::attribute_value_text(a, event->bytes, reader.xml11(), scratch)) return;
        }
        break;
      case corvel::XmlEvent::Reference:
        scratch.clear();
        (void)corvel::resolve_general_reference(event->bytes, scratch);
        break;
      case corvel::XmlEvent::Text:
        // One buffer serves all events; clearing it first keeps the text of earlier events from
        // piling up in it.
        scratch.clear();
        (void)corvel::append_normalized_text(event->bytes, reader.xml11(), scratch);
        break;
      default:
        break;
    }
  }
}

}  // namespace fakturo::fuzz
