/*
 * Turns lexical names into pairs of namespace and local name ids, and such names back into text.
 * resolve_lexical_qname and resolve_xpath_prefix intern what they read, so they need a table they
 * can change, while resolve_prefix only looks up. For a prefix, all three search the bindings
 * first and then fall back to the built-in meaning of xml, which NamespaceContext::snapshot leaves
 * out. The ids make sense only with the table that the bindings were made from.
 */
#include "corvel/namespace/qname.hpp"

#include "base/white_space.hpp"
#include "corvel/xml/xml_names.hpp"

namespace corvel {
namespace {

// An id outside the table reads as empty here, where NameTable::view would abort the process.
std::string_view text_or_empty(const NameTable& table, NameId id) {
  return id < table.size() ? table.view(id) : std::string_view();
}

}  // namespace

std::shared_ptr<const QNameValue> qname_value(const PrefixedQName& qname, const NameTable& table) {
  auto v = std::make_shared<QNameValue>();
  v->qname = qname;
  std::string_view local = text_or_empty(table, qname.name.local);
  std::string_view prefix = qname.prefix ? text_or_empty(table, *qname.prefix) : std::string_view();
  if (!prefix.empty()) {
    v->lexical = std::string(prefix) + ":" + std::string(local);
    // For xs:string this is 2, so the local part starts at index prefix_length + 1; without a
    // prefix it is not set here.
    v->prefix_length = prefix.size();
  } else {
    v->lexical = std::string(local);
  }
  return v;
}

PrefixResolution resolve_prefix(const NamespaceBindings& bindings, const NameTable& table,
                                std::string_view prefix) {
  // An empty prefix is never Unbound: it means the default namespace or, without one, no
  // namespace.
  if (prefix.empty()) {
    if (bindings.default_namespace) {
      return {PrefixResolution::Namespace, *bindings.default_namespace};
    }
    return {PrefixResolution::NoNamespace, 0};
  }
  auto id = find_name(table, prefix, hash_name(table, prefix));
  // The bindings hold ids of this same table, so a prefix the table has not seen cannot be among
  // them.
  if (!id) return {PrefixResolution::Unbound, 0};
  for (const auto& [p, ns] : bindings.pairs) {
    if (p == *id) return {PrefixResolution::Namespace, ns};
  }
  if (*id == well_known(WellKnownName::Xml)) {
    return {PrefixResolution::Namespace, well_known(WellKnownName::XmlNamespace)};
  }
  return {PrefixResolution::Unbound, 0};
}

std::string to_string(const QNameError& error) {
  switch (error.kind) {
    case QNameError::InvalidSyntax:
      return "Invalid QName syntax: '" + error.text + "'";
    case QNameError::UndefinedPrefix:
      return "Undefined prefix: '" + error.text + "'";
    case QNameError::EmptyLocalName:
      return "Empty local name in QName";
  }
  return {};
}

base::Result<PrefixedQName, QNameError> resolve_lexical_qname(std::string_view text,
                                                              const NamespaceBindings& bindings,
                                                              NameTable& table) {
  // XML white space only: a no-break space before a QName is part of the text.
  std::string_view t = base::trim_xml_space(text);
  if (t.empty()) return base::Err(QNameError{QNameError::EmptyLocalName, {}});
  std::size_t colon = t.find(':');
  auto invalid = [&] { return base::Err(QNameError{QNameError::InvalidSyntax, std::string(t)}); };
  if (colon != std::string_view::npos) {
    std::string_view prefix = t.substr(0, colon);
    std::string_view local = t.substr(colon + 1);
    // The order of the checks picks the error: ":a" and "a:b:c" are InvalidSyntax, "a:" is
    // EmptyLocalName, and "1:" is InvalidSyntax because the prefix is checked before the empty
    // local part.
    if (colon == 0 || local.find(':') != std::string_view::npos) return invalid();
    if (!is_ncname(prefix)) return invalid();
    if (local.empty()) return base::Err(QNameError{QNameError::EmptyLocalName, {}});
    if (!is_ncname(local)) return invalid();
    // Interning waits until the syntax has passed, so malformed text adds no names; an undefined
    // prefix is still added.
    NameId p = intern(table, prefix);
    std::optional<NameId> ns;
    for (const auto& [bp, bns] : bindings.pairs) {
      if (bp == p) {
        ns = bns;
        break;
      }
    }
    if (!ns && p == well_known(WellKnownName::Xml)) ns = well_known(WellKnownName::XmlNamespace);
    if (!ns) return base::Err(QNameError{QNameError::UndefinedPrefix, std::string(prefix)});
    NameId l = intern(table, local);
    return PrefixedQName{QName{ns, l}, p};
  }
  if (!is_ncname(t)) return invalid();
  NameId l = intern(table, t);
  // An unprefixed name takes the default namespace, or none when that is unset.
  return PrefixedQName{QName{bindings.default_namespace, l}, std::nullopt};
}

std::string to_string(const UnboundXPathPrefix& error) {
  return "identity XPath error at position " + std::to_string(error.position) +
         ": unbound prefix `" + error.prefix + "`";
}

base::Result<NameId, UnboundXPathPrefix> resolve_xpath_prefix(const NamespaceBindings& bindings,
                                                              NameTable& table,
                                                              std::string_view prefix,
                                                              std::size_t position) {
  NameId p = intern(table, prefix);
  for (const auto& [bp, ns] : bindings.pairs) {
    if (bp == p) return ns;
  }
  if (p == well_known(WellKnownName::Xml)) return well_known(WellKnownName::XmlNamespace);
  return base::Err(UnboundXPathPrefix{position, std::string(prefix)});
}

std::string expanded_name(const NameTable& table, std::optional<NameId> namespace_id,
                          NameId local) {
  std::string_view l = table.view(local);
  if (namespace_id) {
    std::string_view ns = table.view(*namespace_id);
    // A namespace id whose text is empty prints like no namespace, as the local name alone, while
    // urn:a and item give {urn:a}item.
    if (!ns.empty()) return "{" + std::string(ns) + "}" + std::string(l);
  }
  return std::string(l);
}

std::string component_name(const NameTable& table, const std::optional<QName>& name) {
  if (!name) return "(anonymous)";
  return expanded_name(table, name->namespace_id, name->local);
}

std::string to_string(const OwnedQName& name) {
  // Unlike in expanded_name the braces are kept, so a name without a namespace prints as Q{}item.
  return "Q{" + name.namespace_name.value_or(std::string()) + "}" + name.local;
}

std::string to_string(const PathSegment& segment) {
  // An element step prints like Q{urn:a}item[2], an attribute step like @Q{}id.
  if (const auto* e = std::get_if<ElementStep>(&segment)) {
    return to_string(e->name) + "[" + std::to_string(e->position) + "]";
  }
  return "@" + to_string(std::get<AttributeStep>(segment).name);
}

}  // namespace corvel
