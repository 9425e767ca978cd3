// Qualified names over the name table, the resolution of lexical QNames against namespace
// bindings, and every way a name is shown to people.
//
//   NamespaceBindings b{std::nullopt, {{intern(t, "xs"),
//   well_known(WellKnownName::XsdNamespace)}}}; auto q = resolve_lexical_qname(" xs:string ", b,
//   t);   // {XsdNamespace}string expanded_name(t, q->name.namespace_id, q->name.local);  //
//   "{http://www.w3.org/2001/XMLSchema}string"
//
// Values; all functions run on the caller's thread. Those that take a NameTable& may intern.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "corvel/namespace/name_table.hpp"

namespace corvel {

// An expanded name: optional namespace (absent = no namespace, which is not id 0) and local id.
struct QName {
  std::optional<NameId> namespace_id;
  NameId local = 0;
  friend bool operator==(const QName&, const QName&) = default;
};

// The value form of xs:QName and xs:NOTATION: the name with the prefix as written.
struct PrefixedQName {
  QName name;
  std::optional<NameId> prefix;
  friend bool operator==(const PrefixedQName&, const PrefixedQName&) = default;
};

// The shared, read-only typed value of an xs:QName or xs:NOTATION.
struct QNameValue {
  std::string lexical;            // "prefix:local", or "local"
  std::size_t prefix_length = 0;  // 0 without prefix
  PrefixedQName qname;
};

// The shared value; "{prefix}:{local}" when the prefix is present and not empty, else the
// local text. An id the table does not hold reads as empty text.
std::shared_ptr<const QNameValue> qname_value(const PrefixedQName& qname, const NameTable& table);

// The bindings in force where a QName value was written: the default namespace and
// (prefix, namespace) pairs, searched front to back.
struct NamespaceBindings {
  std::optional<NameId> default_namespace;
  std::vector<std::pair<NameId, NameId>> pairs;
};

struct PrefixResolution {
  enum Result : std::uint8_t { NoNamespace = 0, Namespace = 1, Unbound = 2 };
  Result result = NoNamespace;
  NameId namespace_id = 0;  // for Namespace
  friend bool operator==(const PrefixResolution&, const PrefixResolution&) = default;
};

// How datatype code resolves prefixes; implementations follow `resolve_prefix`.
class PrefixResolver {
 public:
  virtual ~PrefixResolver() = default;
  // An empty prefix asks for the default namespace.
  virtual PrefixResolution resolve_prefix(std::string_view prefix) const = 0;
};

// No or an empty prefix: the default namespace (or none); a prefix the table never saw is
// unbound; the first pair with the prefix gives its namespace; "xml" gives the XML namespace;
// anything else is unbound. Never interns.
PrefixResolution resolve_prefix(const NamespaceBindings& bindings, const NameTable& table,
                                std::string_view prefix);

// The resolver over recorded bindings and their table.
class BindingsResolver final : public PrefixResolver {
 public:
  BindingsResolver(const NamespaceBindings& bindings, const NameTable& table)
      : bindings_(bindings), table_(table) {}
  PrefixResolution resolve_prefix(std::string_view prefix) const override {
    return corvel::resolve_prefix(bindings_, table_, prefix);
  }

 private:
  const NamespaceBindings& bindings_;
  const NameTable& table_;
};

struct QNameError {
  enum Kind : std::uint8_t { InvalidSyntax = 0, UndefinedPrefix = 1, EmptyLocalName = 2 };
  Kind kind = InvalidSyntax;
  std::string text;  // the trimmed text (InvalidSyntax) or the prefix (UndefinedPrefix)
};

// "Invalid QName syntax: '{}'", "Undefined prefix: '{}'", "Empty local name in QName".
std::string to_string(const QNameError& error);

// Resolves "prefix:local" or "local" (surrounding XML white space removed) against the
// bindings; interns prefix and local part. Without a prefix the default namespace applies.
base::Result<PrefixedQName, QNameError> resolve_lexical_qname(std::string_view text,
                                                              const NamespaceBindings& bindings,
                                                              NameTable& table);

// An unbound prefix in an identity-constraint expression, at its byte position.
struct UnboundXPathPrefix {
  std::size_t position = 0;
  std::string prefix;
};
// "identity XPath error at position {}: unbound prefix `{}`".
std::string to_string(const UnboundXPathPrefix& error);

// The namespace of a prefix in an identity-constraint expression: interns the prefix, the
// first pair with it wins, "xml" gives the XML namespace.
base::Result<NameId, UnboundXPathPrefix> resolve_xpath_prefix(const NamespaceBindings& bindings,
                                                              NameTable& table,
                                                              std::string_view prefix,
                                                              std::size_t position);

// "{ns}local" when the namespace is present and its text not empty, else the local text.
std::string expanded_name(const NameTable& table, std::optional<NameId> namespace_id, NameId local);
// "(anonymous)" for a component without a name, else its expanded name.
std::string component_name(const NameTable& table, const std::optional<QName>& name);

// A name in an instance path, as texts: "Q{ns}local", "Q{}local" without a namespace.
struct OwnedQName {
  std::string local;
  std::optional<std::string> namespace_name;
};
std::string to_string(const OwnedQName& name);

// One step of an instance path: an element with its position among like-named siblings,
// shown "{name}[{position}]", or an attribute, shown "@{name}".
struct ElementStep {
  OwnedQName name;
  std::uint64_t position = 1;
};
struct AttributeStep {
  OwnedQName name;
};
using PathSegment = std::variant<ElementStep, AttributeStep>;
std::string to_string(const PathSegment& segment);

}  // namespace corvel
