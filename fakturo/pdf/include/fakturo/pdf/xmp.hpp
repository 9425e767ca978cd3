// XMP metadata of a hybrid PDF: the PDF/A identification, the ZUGFeRD / Factur-X extension
// properties, and the property lookup that the PDF/A rows use.
//
//   XmpIdentification id = read_xmp_identification(packet_text);
//   if (id.fx_conformance_level) ...                 // "EN 16931", as written in the packet
//   auto title = read_xmp_properties(packet_text, "dc:title");   // first rdf:li of an Alt
//   normalize_conformance_level("en-16931") == "EN 16931"
//
// All functions are pure and safe on any thread; nothing is cached between calls. Every parse
// goes through parse_xml (no DTD, at most 20,000,000 nodes).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fakturo {

// Largest metadata stream read, before it becomes text (4 MiB).
inline constexpr std::size_t kMaxXmpBytes = 4'194'304;

// The identification properties found in one packet; absent until a value is found.
struct XmpIdentification {
  std::optional<std::string> pdfa_part;
  std::optional<std::string> pdfa_conformance;
  std::optional<std::string> fx_document_type;
  std::optional<std::string> fx_document_file_name;
  std::optional<std::string> fx_version;
  std::optional<std::string> fx_conformance_level;
  std::optional<std::string> fx_namespace;  // the first extension namespace met, as written
};

// Reads the identification from the packet text: the x:xmpmeta (else rdf:RDF) fragment, else
// the packet body, parsed and walked in document order; the last value met wins. A packet that
// does not parse gives no values.
XmpIdentification read_xmp_identification(std::string_view packet);

// The packet without its <?xpacket ...?> wrapper, trimmed; none when nothing is left.
std::optional<std::string> xpacket_body(std::string_view text);

// The value of one property given as "prefix:local" with a prefix among dc, pdf, xmp, rdf and
// pdfaid: the first attribute or element of that name in the parsed packet body (an element's
// first rdf:li when it has one), trimmed. When the body does not parse, a plain text search
// for the attribute form, then the element form. None when not found.
std::optional<std::string> read_xmp_properties(std::string_view packet, std::string_view property);

// The text with &lt; &gt; &quot; &apos; and then &amp; replaced, each over the whole text.
std::string xml_unescape(std::string_view text);

// Position of the first "</rdf:li>", or none.
std::optional<std::size_t> find_li_end(std::string_view text);

// A ConformanceLevel in the form in which two ways of writing one profile compare equal:
// upper case (full mapping), "-" and "_" as blanks, trimmed; "EN16931" and "COMFORT" become
// "EN 16931", "BASICWL" becomes "BASIC WL".
std::string normalize_conformance_level(std::string_view level);

}  // namespace fakturo
