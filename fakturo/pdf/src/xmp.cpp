/*
 * Pulls the PDF/A and invoice extension identification, and single named properties, out of an XMP
 * packet. The identification reader parses the XML fragment, or else the packet body, and walks
 * the nodes in order, while a lookup by namespace and local name picks the field that each value
 * goes to. The property reader parses the body only and falls back to a plain text search when
 * that gives no tree. Unreadable input shows up as absent values, not as an error, and no state is
 * kept between calls. Normalising a conformance level is a separate step that neither reader
 * calls.
 */
#include "fakturo/pdf/xmp.hpp"

#include <algorithm>
#include <array>

#include "base/unicode.hpp"
#include "base/white_space.hpp"
#include "fakturo/reading/xml_parse.hpp"

namespace fakturo {
namespace {

using base::trim_white_space;

// The tree of a text through the one guarded parse, or null when it does not parse.
std::unique_ptr<xpath::Document> parse_tree(std::string_view text) {
  auto parsed = parse_xml(text);
  if (!parsed) return nullptr;
  return std::move(*parsed);
}

// The PDF/A identification namespace "http://www.aiim.org/pdfa/ns/id/" is recognised by this
// part of it, so that "https://" and a missing trailing slash are accepted too.
constexpr std::string_view kPdfaIdFragment = "aiim.org/pdfa/ns/id";
constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// Words that mark the namespace of a ZUGFeRD / Factur-X extension schema (after lower-casing).
constexpr std::array<std::string_view, 3> kExtensionMarks = {"crossindustrydocument", "factur-x",
                                                             "zugferd"};

struct Prefix {
  std::string_view prefix;
  std::string_view uri;
};
// Maps the prefix in a caller's property name to the namespace that the tree is searched for.
// These URIs are compared in full, unlike the PDF/A fragment above.
constexpr std::array<Prefix, 5> kPrefixes = {{
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"pdf", "http://ns.adobe.com/pdf/1.3/"},
    {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"rdf", kRdfNamespace},
    {"pdfaid", "http://www.aiim.org/pdfa/ns/id/"},
}};

// Spans from the first `open` to the end of the last `close`, both tags included, so nested or
// repeated closing tags stay inside. The result is a view into `text` and lives no longer than it.
std::optional<std::string_view> fragment(std::string_view text, std::string_view open,
                                         std::string_view close) {
  size_t first = text.find(open);
  size_t last = text.rfind(close);
  if (first == std::string_view::npos || last == std::string_view::npos || first >= last) {
    return std::nullopt;
  }
  return text.substr(first, last + close.size() - first);
}

// The tree that the identification is read from: the fragment, else the packet body.
std::unique_ptr<xpath::Document> parse_packet(std::string_view packet) {
  auto part = fragment(packet, "<x:xmpmeta", "</x:xmpmeta>");
  if (!part) part = fragment(packet, "<rdf:RDF", "</rdf:RDF>");
  if (part) {
    // A fragment that does not parse is not final: the packet body still gets its try below.
    if (auto doc = parse_tree(*part)) return doc;
  }
  if (auto body = xpacket_body(packet)) return parse_tree(*body);
  return nullptr;
}

// The marks are matched anywhere in the lower-cased URI, so they must be written in lower case
// themselves.
bool is_extension_namespace(std::string_view ns) {
  std::string lower = base::to_lower(ns);
  return std::any_of(kExtensionMarks.begin(), kExtensionMarks.end(),
                     [&](std::string_view m) { return lower.find(m) != std::string::npos; });
}

// The identification fields that a (namespace, local name) pair sets: a PDF/A one, an
// extension one, or none.
struct Fields {
  // Both pointers lead into the XmpIdentification given to fields_for and are valid only as long
  // as it is.
  std::optional<std::string>* pdfa = nullptr;
  std::optional<std::string>* extension = nullptr;
};

Fields fields_for(XmpIdentification& id, std::string_view ns, std::string_view local,
                  bool extension) {
  Fields f;
  if (ns.find(kPdfaIdFragment) != std::string_view::npos) {
    if (local == "part") f.pdfa = &id.pdfa_part;
    if (local == "conformance") f.pdfa = &id.pdfa_conformance;
  }
  if (!extension) return f;
  struct Name {
    std::string_view local;
    std::optional<std::string> XmpIdentification::*field;
  };
  static constexpr Name kNames[] = {
      {"DocumentType", &XmpIdentification::fx_document_type},
      {"DocumentFileName", &XmpIdentification::fx_document_file_name},
      {"Version", &XmpIdentification::fx_version},
      {"ConformanceLevel", &XmpIdentification::fx_conformance_level},
  };
  // None of these names equals "part" or "conformance", so at most one of the two pointers is set
  // for a node.
  for (const Name& n : kNames) {
    if (local == n.local) f.extension = &(id.*n.field);
  }
  return f;
}

// The first child's text when that child is a text node, else nothing.
std::string_view first_text_child(const xpath::Document& doc, xpath::NodeId element) {
  xpath::NodeId child = doc.first_child(element);
  if (child == xpath::kNoNode || doc.kind(child) != xpath::NodeKind::text) return {};
  return doc.string_value(child);
}

std::string concat(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string s;
  s.reserve(a.size() + b.size() + c.size());
  s.append(a).append(b).append(c);
  return s;
}

// Finds a property without a tree, by its literal prefix and name. The attribute form with double
// quotes is tried first, then the element form. An empty string means present but empty; none
// means not found or cut off.
std::optional<std::string> text_search(std::string_view text, std::string_view property) {
  const std::string attribute = concat(property, "=\"");
  if (size_t at = text.find(attribute); at != std::string_view::npos) {
    size_t begin = at + attribute.size();
    size_t end = text.find('"', begin);
    if (end == std::string_view::npos) return std::nullopt;
    return xml_unescape(text.substr(begin, end - begin));
  }
  const std::string open = concat("<", property);
  size_t at = text.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  size_t gt = text.find('>', at + open.size());
  if (gt == std::string_view::npos) return std::nullopt;
  // A self-closing element has no closing tag to look for, so it counts as an empty value here.
  if (text[gt - 1] == '/') return std::string();
  const std::string close = concat("</", property, ">");
  size_t end = text.find(close, gt + 1);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view content = text.substr(gt + 1, end - gt - 1);
  if (size_t li = content.find("<rdf:li"); li != std::string_view::npos) {
    size_t li_gt = content.find('>', li);
    // The end is counted from `li`, not from the start of `content`, hence the additions below.
    // For "<rdf:Alt><rdf:li>A</rdf:li></rdf:Alt>", li is 9, li_gt 16 and *li_end 9, so the text
    // starts at 17 and has 18 - 16 - 1 = 1 character.
    auto li_end = find_li_end(content.substr(li));
    if (li_gt == std::string_view::npos || !li_end || li_gt > li + *li_end) return std::nullopt;
    content = content.substr(li_gt + 1, li + *li_end - li_gt - 1);
  }
  return xml_unescape(trim_white_space(content));
}

// Goes through `s` once and never looks at inserted text again. `from` must not be empty: the
// position would then never advance and the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out += to;
  }
  out.append(s, pos);
  s = std::move(out);
}

}  // namespace

XmpIdentification read_xmp_identification(std::string_view packet) {
  XmpIdentification id;
  auto doc = parse_packet(packet);
  if (!doc) return id;
  for (xpath::NodeId n = 0; n < doc->node_count(); ++n) {
    xpath::NodeKind kind = doc->kind(n);
    if (kind != xpath::NodeKind::element && kind != xpath::NodeKind::attribute) continue;
    std::string_view ns = doc->namespace_uri(n);
    bool extension = is_extension_namespace(ns);
    // The first extension namespace met is kept, whereas the fields below can be overwritten by
    // later nodes.
    if (extension && !id.fx_namespace) id.fx_namespace = std::string(ns);
    Fields fields = fields_for(id, ns, doc->local_name(n), extension);
    for (std::optional<std::string>* field : {fields.pdfa, fields.extension}) {
      if (field == nullptr) continue;
      if (kind == xpath::NodeKind::element) {
        // An element with an empty value keeps what was found before.
        std::string_view value = trim_white_space(first_text_child(*doc, n));
        if (!value.empty()) *field = std::string(value);
      } else {
        // An attribute always decides: its value, or absent when it is empty.
        std::string_view value = trim_white_space(doc->string_value(n));
        *field = value.empty() ? std::nullopt : std::optional<std::string>(std::string(value));
      }
    }
  }
  return id;
}

std::optional<std::string> xpacket_body(std::string_view text) {
  size_t start = 0;
  size_t close = text.find("?>");
  // The first "?>" is taken as the end of the opening instruction only when the text begins with
  // one; otherwise it may belong to something else, such as an XML declaration, and the body
  // starts at 0.
  if (close != std::string_view::npos && trim_white_space(text).starts_with("<?xpacket")) {
    start = close + 2;
  }
  size_t end = text.rfind("<?xpacket end");
  if (end == std::string_view::npos) end = text.size();
  // This happens when there is only a closing instruction: `start` then lies behind it while `end`
  // is 0.
  if (start >= end) return std::nullopt;
  std::string_view body = trim_white_space(text.substr(start, end - start));
  if (body.empty()) return std::nullopt;
  return std::string(body);
}

// Returns the first match in document order, trimmed and possibly empty. A name without a colon or
// with a prefix outside kPrefixes gives none, even if the packet contains it.
std::optional<std::string> read_xmp_properties(std::string_view packet, std::string_view property) {
  size_t colon = property.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view prefix = property.substr(0, colon);
  std::string_view local = property.substr(colon + 1);
  auto known = std::find_if(kPrefixes.begin(), kPrefixes.end(),
                            [&](const Prefix& p) { return p.prefix == prefix; });
  if (known == kPrefixes.end()) return std::nullopt;

  auto body = xpacket_body(packet);
  std::unique_ptr<xpath::Document> doc = body ? parse_tree(*body) : nullptr;
  // The search runs over the whole packet and only when there is no tree. A parsed packet that
  // lacks the property gives none without it.
  if (!doc) return text_search(packet, property);

  // Compares the namespace and not the prefix, so a packet that binds another prefix to the same
  // URI is still matched.
  auto matches = [&](xpath::NodeId n) {
    return doc->namespace_uri(n) == known->uri && doc->local_name(n) == local;
  };
  for (xpath::NodeId n = 0; n < doc->node_count(); ++n) {
    if (doc->kind(n) != xpath::NodeKind::element) continue;
    for (xpath::NodeId a = doc->attributes_begin(n); a < doc->attributes_end(n); ++a) {
      if (matches(a)) return std::string(trim_white_space(doc->string_value(a)));
    }
    if (!matches(n)) continue;
    xpath::NodeId search = n;
    // Relies on descendants having the ids that follow their element's. Of a list or a set of
    // language alternatives only the first rdf:li is returned; without one, the element's own
    // string value is.
    for (xpath::NodeId d = n + 1; d < doc->subtree_end(n); ++d) {
      if (doc->kind(d) == xpath::NodeKind::element && doc->namespace_uri(d) == kRdfNamespace &&
          doc->local_name(d) == "li") {
        search = d;
        break;
      }
    }
    return std::string(trim_white_space(doc->string_value(search)));
  }
  return std::nullopt;
}

std::string xml_unescape(std::string_view text) {
  std::string s(text);
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  // "&amp;" has to come last: "&amp;lt;" must become "&lt;", but with the ampersand replaced
  // earlier it would go on to become "<". Numeric character references stay as they are.
  for (const auto& [from, to] : kEntities) replace_all(s, from, to);
  return s;
}

std::optional<std::size_t> find_li_end(std::string_view text) {
  size_t at = text.find("</rdf:li>");
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::string normalize_conformance_level(std::string_view level) {
  std::string s = base::to_upper(level);
  std::replace(s.begin(), s.end(), '-', ' ');
  std::replace(s.begin(), s.end(), '_', ' ');
  // Trimmed after the replacements, so that a hyphen or underscore at either end disappears too.
  std::string trimmed(base::trim_white_space(s));
  struct Synonym {
    std::string_view from, to;
  };
  // Compared with the text after upper-casing and replacement, so `from` needs that form.
  // "en16931" becomes "EN 16931", "basic-wl" is already "BASIC WL" by now, and an unknown level
  // such as "extended" passes through as "EXTENDED".
  static constexpr Synonym kSynonyms[] = {
      {"EN16931", "EN 16931"}, {"COMFORT", "EN 16931"}, {"BASICWL", "BASIC WL"}};
  for (const Synonym& syn : kSynonyms) {
    if (trimmed == syn.from) return std::string(syn.to);
  }
  return trimmed;
}

}  // namespace fakturo
