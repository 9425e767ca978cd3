// The instance document driver: the strict reader's events turned into the validator's
// operations, with the namespace scopes of the document and the text between markup.
#include "base/utf8.hpp"
#include "corvel/namespace/namespace_context.hpp"
#include "corvel/xml/xml_reader.hpp"
#include "validation/validator.hpp"

namespace corvel {
namespace {

// The bindings in force, interned, with the prefixes as text for the lookup of element and
// attribute names.
struct ScopeBindings {
  NamespaceBindings bindings;
  std::vector<std::pair<std::string, NameId>> prefixed;
};

// Built with designated initializers: a new field needs its default here, not a place in a
// list.
struct DriverState {
  XmlReader& reader;
  InstanceValidator& validator;
  SchemaSet& schema;
  NamespaceContext namespaces{};
  std::uint64_t depth = 0;
  std::uint64_t deepest = 0;
  std::uint8_t root_validity = 255;
  // The bindings change only where an element declares namespaces: one entry per such open
  // element (and the document's), and per open element whether it pushed one.
  std::vector<ScopeBindings> scopes{};
  std::vector<bool> pushed_scope{};
  // The last element name and its id: siblings often repeat their name.
  std::string last_local{};
  NameId last_local_id = 0;
  // The namespace of the last element's prefix, valid while no scope that declares namespaces
  // has come or gone since (the count of such changes is `bindings_changed`).
  std::uint64_t bindings_changed = 0;
  std::uint64_t last_prefix_at = ~std::uint64_t{0};
  std::string last_prefix{};
  std::optional<NameId> last_prefix_namespace{};
};

NameId intern_local(DriverState& d, std::string_view local) {
  if (local != d.last_local || d.last_local.empty()) {
    d.last_local_id = intern(d.schema.name_table, local);
    d.last_local.assign(local);
  }
  return d.last_local_id;
}

// Up to this many prefixes a name's namespace is looked up in the scope's list; beyond it the
// namespace text is interned as it comes.
constexpr std::size_t kListedPrefixes = 16;

void enter_scope(DriverState& d, bool declares) {
  const bool push = declares || d.scopes.empty();
  d.pushed_scope.push_back(push);
  if (!push) return;
  ++d.bindings_changed;
  ScopeBindings s;
  s.bindings = d.namespaces.snapshot(d.schema.name_table);
  if (s.bindings.pairs.size() <= kListedPrefixes) {
    for (const auto& [prefix, ns] : s.bindings.pairs) {
      s.prefixed.emplace_back(std::string(d.schema.name_table.view(prefix)), ns);
    }
  }
  d.scopes.push_back(std::move(s));
}

void leave_scope(DriverState& d) {
  if (d.pushed_scope.empty()) return;
  if (d.pushed_scope.back()) {
    d.scopes.pop_back();
    ++d.bindings_changed;
  }
  d.pushed_scope.pop_back();
}

// The interned namespace of a name: `uri` is what the prefix resolves to (not empty).
NameId namespace_id(DriverState& d, std::string_view prefix, std::string_view uri) {
  const ScopeBindings& s = d.scopes.back();
  if (prefix.empty() && s.bindings.default_namespace) return *s.bindings.default_namespace;
  if (s.bindings.pairs.size() <= kListedPrefixes) {
    for (const auto& [p, ns] : s.prefixed) {
      if (p == prefix) return ns;
    }
  }
  return intern(d.schema.name_table, uri);
}

XmlError not_utf8(const XmlReader& reader) { return reader_not_utf8_error(reader); }

bool utf8(std::string_view s) { return base::is_valid_utf8(s); }

void end_one(DriverState& d) {
  const Validity v = d.validator.end_element();
  if (d.depth == 1) d.root_validity = static_cast<std::uint8_t>(v);
  d.namespaces.pop_scope();
  leave_scope(d);
  if (d.depth > 0) --d.depth;
}

base::Status<XmlError> validate_start_tag(DriverState& d, const ReaderEvent& ev, bool is_empty) {
  XmlReader& reader = d.reader;
  const bool xml11 = reader.xml11();
  const std::uint64_t at = reader.event_start();
  const std::string_view tag = ev.bytes;
  const auto attributes = reader.attributes();
  ++d.depth;
  if (d.deepest < d.depth) d.deepest = d.depth;
  std::string scratch;
  auto fail_before_start = [&](XmlError e, bool scope_pushed) -> base::Status<XmlError> {
    if (d.depth > 0) --d.depth;
    if (scope_pushed) d.namespaces.pop_scope();
    return base::Err(std::move(e));
  };
  // Namespace declarations.
  d.namespaces.push_scope();
  bool declares = false;
  for (const AttributeRecord& a : attributes) {
    if (a.declaration_kind == 0) continue;
    declares = true;
    std::string_view prefix;
    if (a.declaration_kind == 2) prefix = tag.substr(a.colon + 1, a.name_end - a.colon - 1);
    if (!utf8(prefix)) return fail_before_start(instance_not_utf8_error(at, xml11), true);
    auto value = attribute_value_text(a, tag, xml11, scratch);
    if (!value) return fail_before_start(reader_error_at(at, xml11, value.error()), true);
    d.namespaces.declare(prefix, *value);
  }
  // The element name.
  const std::string_view qname = tag.substr(0, ev.name_length);
  const std::size_t colon = qname.find(':');
  const std::string_view prefix =
      colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
  const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
  if (!utf8(local) || !utf8(prefix)) {
    return fail_before_start(instance_not_utf8_error(at, xml11), true);
  }
  // The element's namespace as text, unless the last element's prefix answers for it.
  const bool prefix_known =
      !declares && d.last_prefix_at == d.bindings_changed && prefix == d.last_prefix;
  std::optional<std::string_view> element_ns;
  if (!prefix_known && colon != std::string_view::npos) {
    const std::string_view uri = d.namespaces.resolve(prefix);
    if (uri.empty()) return fail_before_start(prefix_not_bound_error(at, xml11, prefix), true);
    element_ns = uri;
  } else if (!prefix_known) {
    if (std::string_view uri = d.namespaces.resolve(""); !uri.empty()) element_ns = uri;
  }
  // xsi:type and xsi:nil, before any attribute is assessed.
  const std::string_view xsi = d.schema.name_table.view(well_known(WellKnownName::XsiNamespace));
  std::optional<std::string> xsi_type, xsi_nil;
  for (const AttributeRecord& a : attributes) {
    if (a.declaration_kind != 0 || !a.has_prefix) continue;
    const std::string_view p = tag.substr(a.name_start, a.colon - a.name_start);
    const std::string_view uri = d.namespaces.resolve(p);
    if (uri != xsi) continue;
    const std::string_view l = local_part(a, tag);
    if (!utf8(l)) return fail_before_start(instance_not_utf8_error(at, xml11), true);
    if (l != "nil" && l != "type") continue;
    auto value = attribute_value_text(a, tag, xml11, scratch);
    if (!value) return fail_before_start(reader_error_at(at, xml11, value.error()), true);
    (l == "nil" ? xsi_nil : xsi_type) = std::string(*value);
  }
  NameTable& table = d.schema.name_table;
  enter_scope(d, declares);
  const NameId local_id = intern_local(d, local);
  std::optional<NameId> ns_id;
  if (prefix_known) {
    ns_id = d.last_prefix_namespace;
  } else {
    if (element_ns) ns_id = namespace_id(d, prefix, *element_ns);
    d.last_prefix_at = d.bindings_changed;
    d.last_prefix.assign(prefix);
    d.last_prefix_namespace = ns_id;
  }
  d.validator.start_element(
      local_id, ns_id, xsi_type ? std::optional<std::string_view>(*xsi_type) : std::nullopt,
      xsi_nil ? std::optional<std::string_view>(*xsi_nil) : std::nullopt, d.scopes.back().bindings);
  // The attributes in document order.
  for (const AttributeRecord& a : attributes) {
    if (a.declaration_kind != 0) continue;
    const std::string_view name = tag.substr(a.name_start, a.name_end - a.name_start);
    std::string_view p;
    std::string_view l = name;
    if (a.has_prefix) {
      p = tag.substr(a.name_start, a.colon - a.name_start);
      l = tag.substr(a.colon + 1, a.name_end - a.colon - 1);
    }
    if (!utf8(l) || !utf8(p)) return base::Err(instance_not_utf8_error(at, xml11));
    std::optional<NameId> attribute_ns;
    if (a.has_prefix) {
      const std::string_view uri = d.namespaces.resolve(p);
      if (uri.empty()) return base::Err(prefix_not_bound_error(at, xml11, p));
      attribute_ns = namespace_id(d, p, uri);
    }
    auto value = attribute_value_text(a, tag, xml11, scratch);
    if (!value) return base::Err(reader_error_at(at, xml11, value.error()));
    d.validator.validate_attribute(QName{attribute_ns, intern(table, l)}, *value);
  }
  d.validator.end_of_attributes();
  if (is_empty) end_one(d);
  return {};
}

}  // namespace

base::Result<DriveOutcome, XmlError> drive_validation(std::string_view bytes,
                                                      InstanceValidator& validator,
                                                      SchemaSet& schema, std::string& buffer,
                                                      const std::atomic<bool>* stop) {
  XmlReader reader(bytes, validator.limits(), ReaderMode::InstanceDocument);
  DriverState d{.reader = reader, .validator = validator, .schema = schema};
  // The text of the current run: while it is one piece of the document with nothing to
  // normalise (an attachment of many megabytes is), a view of it; else the pieces joined.
  std::string& pending = buffer;
  pending.clear();
  std::string_view in_document;
  bool joined = false;
  auto join = [&] {
    if (joined) return;
    pending.assign(in_document);
    in_document = {};
    joined = true;
  };
  auto flush = [&] {
    const std::string_view text = joined ? std::string_view(pending) : in_document;
    if (!text.empty()) {
      const TextPlace place = joined ? TextPlace::Buffer : TextPlace::Document;
      if (base::is_all_xml_space(text)) {
        validator.validate_whitespace(text, place);
      } else {
        validator.validate_text(text, place);
      }
    }
    pending.clear();
    in_document = {};
    joined = false;
  };
  std::string cdata;
  while (true) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      DriveOutcome stopped{d.deepest, d.root_validity};
      stopped.stopped = true;
      return stopped;
    }
    auto ev = reader.read();
    if (!ev) {
      flush();
      return base::Err(std::move(ev).error());
    }
    const bool xml11 = reader.xml11();
    switch (ev->kind) {
      case XmlEvent::Text:
        if (d.depth == 0) continue;
        // A plain text (an attachment's Base64, mostly) was seen whole by the reader already.
        if (!joined && in_document.empty() &&
            (ev->plain || (utf8(ev->bytes) && has_normal_line_ends(ev->bytes, xml11)))) {
          in_document = ev->bytes;
          continue;
        }
        join();
        if (!append_normalized_text(ev->bytes, xml11, pending)) return base::Err(not_utf8(reader));
        continue;
      case XmlEvent::Reference:
        if (d.depth > 0) {
          join();
          if (auto r = resolve_general_reference(ev->bytes, pending); !r) {
            return base::Err(reader_parser_error(reader, r.error()));
          }
        }
        continue;
      default:
        break;
    }
    flush();
    switch (ev->kind) {
      case XmlEvent::StartTag:
      case XmlEvent::EmptyElementTag: {
        auto r = validate_start_tag(d, *ev, ev->kind == XmlEvent::EmptyElementTag);
        if (!r) return base::Err(std::move(r).error());
        break;
      }
      case XmlEvent::EndTag:
        end_one(d);
        break;
      case XmlEvent::CData:
        cdata.clear();
        if (!append_normalized_text(ev->bytes, xml11, cdata)) return base::Err(not_utf8(reader));
        validator.validate_text(cdata);
        break;
      case XmlEvent::Comment:
      case XmlEvent::ProcessingInstruction:
      case XmlEvent::DoctypeDeclaration:
        if (!utf8(ev->bytes)) return base::Err(not_utf8(reader));
        break;
      case XmlEvent::EndOfInput:
        if (d.depth > 0) return base::Err(unclosed_elements_error(ev->end, xml11, d.depth));
        return DriveOutcome{d.deepest, d.root_validity};
      default:
        break;
    }
  }
}

std::string join_base_uri(std::string_view reference, std::string_view base) {
  if (reference.empty()) return std::string(base);
  if (reference.find("://") != std::string_view::npos || reference.front() == '/') {
    return std::string(reference);
  }
  if (reference.size() >= 2 && reference[1] == ':') return std::string(reference);
  if (base.empty()) return std::string(reference);
  std::size_t p = base.rfind('/');
  if (p == std::string_view::npos) p = base.rfind('\\');
  if (p == std::string_view::npos) return std::string(reference);
  std::string out(base.substr(0, p + 1));
  out.append(reference);
  return out;
}

}  // namespace corvel
