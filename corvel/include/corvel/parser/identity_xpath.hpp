// The restricted XPath of identity constraints (xs:selector and xs:field): alternatives
// joined by "|", each a relative path of child steps that may begin with "./" or ".//" and,
// in a field, end in one attribute step. Name tests: a name, prefix:name, "*", prefix:*.
//
//   auto paths = compile_selector(".//inv:Line", bindings, set.name_table, {}, XsdVersion::V1_0);
//   if (!paths) report(to_string(paths.error()));
//       // "identity XPath error at position 3: unbound prefix `inv`"
//   auto fields = compile_field("@id | ./code", bindings, set.name_table, {}, XsdVersion::V1_0);
//
// One parser serves both uses: the schema-document parser checks the expressions of a
// top-level element's constraints when it registers them, and validation compiles them into
// paths. Both give the same errors.
//
// Absolute paths, the parent axis, predicates and function calls are refused with their own
// messages. Names are interned into the table while parsing (names interned before a failure
// stay). Values; compilation runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "corvel/arenas/schema_set.hpp"
#include "corvel/namespace/name_table.hpp"
#include "corvel/namespace/qname.hpp"

namespace corvel {

struct IdentityXPathToken {
  enum class Kind : std::uint8_t {
    NCName = 0,
    Star = 1,
    Colon = 2,
    Slash = 3,
    DoubleSlash = 4,
    DoubleColon = 5,
    Pipe = 6,
    Dot = 7,
    At = 8,
  };
  Kind kind = Kind::NCName;
  std::string_view text;  // NCName: the name as written
  std::size_t start = 0;  // byte offsets into the expression
  std::size_t end = 0;
};

struct NameTest {
  enum class Kind : std::uint32_t {
    NoNamespace = 0,     // local name in no namespace
    InNamespace = 1,     // local name in `namespace_id`
    Any = 2,             // *
    AnyInNamespace = 3,  // prefix:*
  };
  Kind kind = Kind::Any;
  NameId namespace_id = 0;
  NameId local = 0;
  friend bool operator==(const NameTest&, const NameTest&) = default;
};

struct IdentityStep {
  enum class Kind : std::uint32_t { Self = 0, Child = 1, Attribute = 2 };
  Kind kind = Kind::Self;
  NameTest test;
  friend bool operator==(const IdentityStep&, const IdentityStep&) = default;
};

struct IdentityPath {
  std::vector<IdentityStep> steps;
  bool descendant = false;  // began with ".//"
  friend bool operator==(const IdentityPath&, const IdentityPath&) = default;
};

struct IdentityLexError {
  std::string message;
  std::size_t position = 0;
};

struct IdentityXPathError {
  enum class Kind : std::uint8_t { Lex = 0, Parse = 1, UnboundPrefix = 2, Restriction = 3 };
  Kind kind = Kind::Parse;
  std::size_t position = 0;
  std::string message;  // UnboundPrefix: the prefix
};

// "identity XPath lex error at position {}: {}", "identity XPath parse error at position {}:
// {}", "identity XPath error at position {}: unbound prefix `{}`" or "identity XPath
// restriction at position {}: {}".
std::string to_string(const IdentityXPathError& error);

// Where unprefixed element names belong (XSD 1.1 xpathDefaultNamespace): the text recorded
// with the expression, else an inherited text, resolved against the expression's bindings
// and the target namespace of the constraint's document. Ignored under XSD 1.0 rules.
struct XPathDefaults {
  std::optional<std::string_view> own;
  std::optional<std::string_view> inherited;
  std::optional<NameId> target_namespace;
};

using IdentityPaths = std::vector<IdentityPath>;

enum class IdentityExpression : std::uint8_t { Selector = 0, Field = 1 };

// The alternatives of an expression whose unprefixed element names belong to
// `default_namespace` (none: to no namespace), or the first error.
base::Result<IdentityPaths, IdentityXPathError> parse_identity_xpath(
    std::string_view text, IdentityExpression expression, std::optional<NameId> default_namespace,
    const NamespaceBindings& bindings, NameTable& table);

// parse_identity_xpath with the default namespace the version and defaults give: the
// alternatives in written order (never empty), or the first error.
base::Result<IdentityPaths, IdentityXPathError> compile_selector(std::string_view text,
                                                                 const NamespaceBindings& bindings,
                                                                 NameTable& table,
                                                                 const XPathDefaults& defaults,
                                                                 XsdVersion version);
base::Result<IdentityPaths, IdentityXPathError> compile_field(std::string_view text,
                                                              const NamespaceBindings& bindings,
                                                              NameTable& table,
                                                              const XPathDefaults& defaults,
                                                              XsdVersion version);

// "##local" none, "##targetNamespace" the target namespace, "##defaultNamespace" the default
// namespace of the bindings, any other text (the empty one too) interned; no text: none.
std::optional<NameId> resolve_xpath_default_namespace(std::optional<std::string_view> explicit_text,
                                                      std::optional<std::string_view> inherited,
                                                      std::optional<NameId> bindings_default,
                                                      std::optional<NameId> target_namespace,
                                                      NameTable& table);

// The tokens of an expression, or the first lex error.
base::Result<std::vector<IdentityXPathToken>, IdentityLexError> tokenize_identity_xpath(
    std::string_view text);

}  // namespace corvel
