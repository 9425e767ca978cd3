// Reading a schema image that was damaged and sealed again, so that the damage gets past the
// checksum to the decoding: the input is a list of patches (two bytes of offset into the
// image's parts, little-endian, and a byte to XOR there) to the image of a small schema. What
// reads is written again, which reads every record and automaton left in the image.
#include "corvel/image/schema_image.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "base/image_frame.hpp"
#include "fakturo/schema_check/schema_build.hpp"
#include "image/format.hpp"
#include "targets.hpp"

namespace fakturo::fuzz {
namespace {

constexpr std::string_view kIdentity = "fuzz";

constexpr std::string_view kSchema = R"(<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'
    xmlns:t='urn:t' targetNamespace='urn:t' elementFormDefault='qualified'>
  <xs:simpleType name='Code'>
    <xs:restriction base='xs:token'><xs:pattern value='[A-Z]{2}'/></xs:restriction>
  </xs:simpleType>
  <xs:element name='Item' type='t:ItemType' abstract='true'/>
  <xs:element name='Good' type='t:ItemType' substitutionGroup='t:Item'/>
  <xs:complexType name='ItemType'>
    <xs:all><xs:element name='Id' type='t:Code'/><xs:element name='Qty' minOccurs='0'/></xs:all>
    <xs:attribute name='kind' type='xs:QName' default='t:plain'/>
  </xs:complexType>
  <xs:element name='Order'>
    <xs:complexType>
      <xs:sequence>
        <xs:element ref='t:Item' maxOccurs='30'/>
        <xs:any namespace='##other' processContents='lax' minOccurs='0' maxOccurs='unbounded'/>
      </xs:sequence>
    </xs:complexType>
    <xs:key name='Ids'><xs:selector xpath='t:Good'/><xs:field xpath='t:Id'/></xs:key>
  </xs:element>
</xs:schema>)";

class OneDocument : public corvel::SchemaDocumentResolver {
 public:
  base::Result<std::string, corvel::SchemaError> resolve_document(std::string_view) override {
    return std::string(kSchema);
  }
};

const std::string& image() {
  static const std::string bytes = [] {
    SchemaSetOrError built =
        build_schema_set_from("fuzz", "mem://fuzz.xsd", std::make_unique<OneDocument>());
    auto& set = *std::get<std::unique_ptr<corvel::SchemaSet>>(built);
    return *corvel::write_schema_image(set, corvel::prepare_content_models(set), kIdentity);
  }();
  return bytes;
}

}  // namespace

void fuzz_schema_image(const std::uint8_t* data, std::size_t size) {
  std::string bytes = image();
  const std::size_t header = corvel::image::header_size(kIdentity.size());
  const std::size_t parts = bytes.size() - header;
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    const std::size_t at = header + (data[i] | std::size_t{data[i + 1]} << 8) % parts;
    bytes[at] = static_cast<char>(bytes[at] ^ data[i + 2]);
  }
  base::seal_frame(bytes);
  auto opened = corvel::read_schema_image(bytes, kIdentity);
  if (!opened) return;
  (void)corvel::write_schema_image(*opened->set, opened->models, kIdentity);
}

}  // namespace fakturo::fuzz
