/*
 * Turns the raw strings of schema attributes into typed values, or into a structural error that
 * carries a rule code. Parsers that take the attribute list find their attribute by local name
 * first, and an absent one gives an empty optional, a default or success. Those that take a value
 * expect the caller to have fetched it. Names that must be kept are interned in the shared
 * NameTable, while plain comparisons only look them up. Lists are split at Unicode white space and
 * stop at the first bad token.
 */
#include "parser/values.hpp"

#include <limits>

#include "corvel/parser/schema_parser.hpp"
#include "parser/text.hpp"

namespace corvel::parser {
namespace {

std::string quoted(std::string_view what, std::string_view value) {
  return std::string(what) + ": '" + std::string(value) + "'";
}

// Leaves the table unchanged. No result means that the text was never interned, so it cannot equal
// a name that came from this table.
std::optional<NameId> lookup(const NameTable& names, std::string_view text) {
  return find_name(names, text, hash_name(names, text));
}

struct MethodName {
  std::string_view name;
  std::uint8_t bit;
};
// "#all" is not listed because it is valid only as the whole value; next to other tokens it fails
// as an unknown method.
constexpr MethodName kMethods[] = {
    {"extension", DerivationSet::kExtension},
    {"restriction", DerivationSet::kRestriction},
    {"list", DerivationSet::kList},
    {"union", DerivationSet::kUnion},
    {"substitution", DerivationSet::kSubstitution},
};

}  // namespace

// The pointer refers to an element of attributes and is valid only as long as that element is.
const SchemaAttribute* find_attribute(const Attributes& attributes, const NameTable& names,
                                      std::string_view local) {
  // Tags carry few attributes: comparing their names is cheaper than hashing the wanted one.
  for (const SchemaAttribute& a : attributes) {
    if (names.view(a.local) == local) return &a;
  }
  return nullptr;
}

// No result can mean an absent attribute or a value that is not in the table; callers that must
// tell the two apart need find_attribute.
std::optional<NameId> attribute_name_id(const Attributes& attributes, const NameTable& names,
                                        std::string_view local) {
  const SchemaAttribute* a = find_attribute(attributes, names, local);
  if (!a) return std::nullopt;
  return lookup(names, a->value);
}

SchemaError invalid_value(std::string_view attribute, const std::string& inner) {
  return structural("Invalid value for attribute '" + std::string(attribute) + "': " + inner,
                    "s4s-att-invalid-value");
}

// Has three outcomes: an empty optional when the attribute is absent, the boolean, or an error.
// White space around the value is ignored but still shown in the message, and case matters, so
// "TRUE" is refused.
Result<std::optional<bool>> parse_boolean_attribute(const Attributes& attributes,
                                                    const NameTable& names,
                                                    std::string_view attribute) {
  const SchemaAttribute* a = find_attribute(attributes, names, attribute);
  if (!a) return std::optional<bool>{};
  std::string_view v = trim_xml_space(a->value);
  if (v == "true" || v == "1") return std::optional<bool>{true};
  if (v == "false" || v == "0") return std::optional<bool>{false};
  return base::Err(invalid_value(attribute, quoted("Invalid boolean value", a->value)));
}

Result<QName> resolve_qname_attribute(std::string_view value, NameTable& names,
                                      const NamespaceBindings& bindings) {
  std::string_view t = trim_unicode_space(value);
  auto invalid = [&] {
    return base::Err(structural("Invalid QName: '" + std::string(t) + "'", "src-resolve"));
  };
  std::size_t colon = t.find(':');
  if (colon == std::string_view::npos) {
    if (t.empty()) return invalid();
    // A name without a prefix takes the default namespace of the bindings, whatever it holds at
    // this point.
    return QName{bindings.default_namespace, intern(names, t)};
  }
  std::string_view p = t.substr(0, colon), l = t.substr(colon + 1);
  // Both sides of the colon must be non-empty and a second colon is refused, so ":a", "a:" and
  // "a:b:c" all fail.
  if (p.empty() || l.empty() || l.find(':') != std::string_view::npos) return invalid();
  NameId local = intern(names, l);
  auto undeclared = [&] {
    return base::Err(structural(
        "QName '" + std::string(t) + "' uses undeclared namespace prefix '" + std::string(p) + "'",
        "src-qname"));
  };
  // The bindings hold prefixes as ids, so a prefix unknown to the table cannot be bound. Looking
  // it up instead of interning it keeps undeclared prefixes out of the table.
  std::optional<NameId> prefix = lookup(names, p);
  if (!prefix) return undeclared();
  for (const auto& [bp, bn] : bindings.pairs) {
    if (bp == *prefix) return QName{bn, local};
  }
  // The xml prefix needs no declaration. It is tried after the bindings, so an explicit binding of
  // it wins.
  if (*prefix == well_known(WellKnownName::Xml)) {
    return QName{well_known(WellKnownName::XmlNamespace), local};
  }
  return undeclared();
}

// Keeps the order and any duplicates of the tokens; an empty or blank value gives an empty list.
// After an error, names interned from earlier tokens remain in the table.
Result<std::vector<QName>> resolve_qname_list(std::string_view value, NameTable& names,
                                              const NamespaceBindings& bindings) {
  std::vector<QName> out;
  for (std::string_view token : split_unicode_space(value)) {
    auto q = resolve_qname_attribute(token, names, bindings);
    if (!q) return base::Err(std::move(q).error());
    out.push_back(*q);
  }
  return out;
}

Result<WildcardNamespaces> parse_namespace_constraint(std::optional<std::string_view> value,
                                                      NameTable& names) {
  using Kind = WildcardNamespaces::Kind;
  // An absent attribute means the same as "##any". The four keywords are recognised here only when
  // they are the entire value.
  if (!value || *value == "##any") return WildcardNamespaces{Kind::Any, {}};
  if (*value == "##other") return WildcardNamespaces{Kind::Other, {}};
  if (*value == "##targetNamespace") return WildcardNamespaces{Kind::TargetNamespace, {}};
  if (*value == "##local") return WildcardNamespaces{Kind::Local, {}};
  WildcardNamespaces out{Kind::List, {}};
  for (std::string_view token : split_unicode_space(*value)) {
    if (token == "##local") {
      out.list.push_back({NamespaceToken::Kind::Local, 0});
    } else if (token == "##targetNamespace") {
      out.list.push_back({NamespaceToken::Kind::TargetNamespace, 0});
    } else if (token == "##any" || token == "##other") {
      // These two describe a whole constraint and cannot be combined with single namespaces, so
      // "##other ##local" is refused.
      return base::Err(structural(
          "'" + std::string(token) + "' must appear alone, not in a list namespace constraint",
          "src-wildcard"));
    } else if (token.substr(0, 2) == "##") {
      return base::Err(
          structural("Unrecognized namespace token '" + std::string(token) +
                         "'; expected ##any, ##other, ##targetNamespace, ##local, or a URI",
                     "src-wildcard"));
    } else {
      // Other tokens are taken as namespace names without a check of their URI form. An empty
      // value never gets here and leaves the list empty.
      out.list.push_back({NamespaceToken::Kind::Namespace, intern(names, token)});
    }
  }
  return out;
}

Result<ProcessContents> parse_process_contents(const Attributes& attributes,
                                               const NameTable& names) {
  const SchemaAttribute* a = find_attribute(attributes, names, "processContents");
  if (!a || a->value == "strict") return ProcessContents::Strict;
  if (a->value == "lax") return ProcessContents::Lax;
  if (a->value == "skip") return ProcessContents::Skip;
  return base::Err(
      invalid_value("processContents", quoted("Invalid processContents value", a->value)));
}

// Reads an optional sign and decimal digits, or "unbounded". An absent attribute gives an empty
// optional, so that each caller can apply its own default.
Result<std::optional<Occurs>> parse_occurs(const Attributes& attributes, const NameTable& names,
                                           std::string_view attribute) {
  const SchemaAttribute* a = find_attribute(attributes, names, attribute);
  if (!a) return std::optional<Occurs>{};
  std::string_view v = a->value;
  auto bad = [&] {
    return base::Err(invalid_value(attribute, quoted("Invalid occurrence value", v)));
  };
  if (v == "unbounded") return std::optional<Occurs>{Occurs{true, 0}};
  // A minus sign is accepted only before zeros: "-0" and "-00" give 0, "-1" is refused. A lone "-"
  // skips this branch and fails in the digit loop below.
  if (v.size() >= 2 && v[0] == '-') {
    for (char c : v.substr(1)) {
      if (c != '0') return bad();
    }
    return std::optional<Occurs>{Occurs{false, 0}};
  }
  bool plus = !v.empty() && v[0] == '+';
  std::string_view digits = plus ? v.substr(1) : v;
  if (digits.empty()) return bad();
  std::uint64_t n = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return bad();
    // After an overflow the loop still checks the remaining characters, so "99999999999x" is
    // refused and not saturated. Since n stops growing just past the 32-bit limit, the 64-bit
    // arithmetic cannot wrap.
    if (!overflow) {
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
      if (n > std::numeric_limits<std::uint32_t>::max()) overflow = true;
    }
  }
  // "4294967296" gives 4294967295, while "+4294967296" is an error.
  if (overflow) {
    // A plain digit string saturates; a signed one is refused.
    if (plus) return bad();
    return std::optional<Occurs>{Occurs{false, std::numeric_limits<std::uint32_t>::max()}};
  }
  return std::optional<Occurs>{Occurs{false, static_cast<std::uint32_t>(n)}};
}

Result<MaxOccurs> parse_max_occurs(const Attributes& attributes, const NameTable& names) {
  auto o = parse_occurs(attributes, names, "maxOccurs");
  if (!o) return base::Err(std::move(o).error());
  if (!*o) return MaxOccurs{};
  return (*o)->unbounded ? MaxOccurs::unbounded() : MaxOccurs::of((*o)->count);
}

Result<std::uint32_t> read_min_occurs(const Attributes& attributes, const NameTable& names) {
  auto o = parse_occurs(attributes, names, "minOccurs");
  if (!o) return base::Err(std::move(o).error());
  if (!*o) return std::uint32_t{1};
  if ((*o)->unbounded) return base::Err(invalid_value("minOccurs", "'unbounded'"));
  return (*o)->count;
}

// Only checks that the value is allowed; the form itself is not returned. An absent attribute
// passes.
Status parse_form(const Attributes& attributes, const NameTable& names,
                  std::string_view attribute) {
  const SchemaAttribute* a = find_attribute(attributes, names, attribute);
  if (!a || a->value == "qualified" || a->value == "unqualified") return {};
  return base::Err(invalid_value(attribute, quoted("Invalid form value", a->value)));
}

Result<std::optional<DerivationSet>> parse_derivation_set(std::optional<std::string_view> value) {
  if (!value) return std::optional<DerivationSet>{};
  // The attribute's white space is collapsed before "#all" is recognised: " #all " is #all.
  if (trim_unicode_space(*value) == "#all")
    return std::optional<DerivationSet>{DerivationSet{DerivationSet::kAll}};
  // An empty value gives an empty set, which differs from the empty optional of an absent
  // attribute. "extension list" sets two bits, and a repeated token changes nothing.
  DerivationSet set;
  for (std::string_view token : split_unicode_space(*value)) {
    bool known = false;
    for (const MethodName& m : kMethods) {
      if (token == m.name) {
        set.bits |= m.bit;
        known = true;
      }
    }
    if (!known) {
      return base::Err(structural("Invalid derivation method: '" + std::string(token) + "'",
                                  "sch-props-correct"));
    }
  }
  return std::optional<DerivationSet>{set};
}

Result<bool> parse_default_attributes_apply(const Attributes& attributes, const NameTable& names) {
  auto b = parse_boolean_attribute(attributes, names, "defaultAttributesApply");
  if (!b) return base::Err(std::move(b).error());
  return b->value_or(true);
}

// A keyref with only 'ref' passes without further checks. As soon as 'name' is present, 'refer' is
// required too, even next to 'ref'.
Status check_keyref_attributes(const Attributes& attributes, const NameTable& names) {
  const SchemaAttribute* name = find_attribute(attributes, names, "name");
  bool ref = find_attribute(attributes, names, "ref") != nullptr;
  bool refer = find_attribute(attributes, names, "refer") != nullptr;
  const char* code = "src-identity-constraint";
  if (!ref && !name)
    return base::Err(structural("Keyref must have 'name' or 'ref' attribute", code));
  if (name && !refer) return base::Err(structural("Keyref must have 'refer' attribute", code));
  // The name is tested after collapsing, so " k1 " passes, while "k 1" keeps its inner space and
  // fails.
  if (name && !is_ncname(collapse_space(name->value))) {
    return base::Err(
        structural("keyref 'name' value '" + name->value + "' is not a valid NCName", code));
  }
  return {};
}

// "#all" passes whatever allowed holds, and so does an empty value. With extension and restriction
// allowed, "extension list" fails and the message names "list".
Status check_derivation_methods(std::string_view value,
                                std::initializer_list<std::string_view> allowed,
                                std::string_view attribute, std::string_view element) {
  if (trim_unicode_space(value) == "#all") return {};
  for (std::string_view token : split_unicode_space(value)) {
    bool ok = false;
    for (std::string_view a : allowed) ok = ok || token == a;
    if (!ok) {
      return base::Err(structural("'" + std::string(attribute) + "' on '" + std::string(element) +
                                      "' does not allow derivation method '" + std::string(token) +
                                      "'",
                                  "sch-props-correct"));
    }
  }
  return {};
}

}  // namespace corvel::parser
