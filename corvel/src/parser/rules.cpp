/*
 * Judges the attributes of one schema start tag: whether they break an XSD constraint, exclude the
 * element under the active version, or need XSD 1.1. The attribute check picks a rule function by
 * element name, and that function tests presence, place and name syntax in turn, returning at the
 * first failure; a default-constructed Status means success. Nothing is kept between calls, and
 * the caller supplies the attributes, the name table and the frame context. Only the interning
 * function adds to the name table. The version condition merely looks names up, so the namespaces
 * and prefixes it is to recognise must be interned before it runs.
 */
#include "parser/rules.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "corvel/parser/schema_parser.hpp"
#include "corvel/types/builtin_type.hpp"
#include "parser/frames/frames.hpp"
#include "parser/text.hpp"
#include "parser/values.hpp"

namespace corvel::parser {
namespace {

constexpr std::string_view kVersioningNamespace = "http://www.w3.org/2007/XMLSchema-versioning";

// Bundles the attribute list with the name table that lookups need, so the rules can ask by plain
// local name. It holds references, not copies, and must not outlive either object.
struct Presence {
  const Attributes& attributes;
  const NameTable& names;
  bool has(std::string_view local) const {
    return find_attribute(attributes, names, local) != nullptr;
  }
  const SchemaAttribute* get(std::string_view local) const {
    return find_attribute(attributes, names, local);
  }
};

Status fail(std::string message, const char* code) {
  return base::Err(structural(std::move(message), code));
}

// Surrounding white space is collapsed before the test, so " a " passes while "a b" keeps its
// inner space and fails. The stored value is left unchanged; code that uses the name later still
// sees it as written.
bool name_ok(const SchemaAttribute& a) { return is_ncname(collapse_space(a.value)); }

// Shared by group and attributeGroup, which both split into a named definition at top level and a
// reference elsewhere. The occurs flag adds the ban on minOccurs and maxOccurs for definitions,
// and the caller sets it only for group. The value of 'ref' is not examined here, only its
// presence.
Status named_group_rules(const Presence& p, const FrameContext& c, std::string_view element,
                         const char* code, bool occurs) {
  std::string e(element);
  const SchemaAttribute* name = p.get("name");
  if (c.top_level) {
    if (!name) return fail("Top-level " + e + " must have 'name' attribute", code);
    if (p.has("ref")) return fail("Top-level " + e + " cannot have 'ref' attribute", code);
    if (occurs) {
      for (std::string_view a : {"minOccurs", "maxOccurs"}) {
        if (p.has(a)) {
          return fail("Top-level " + e + " cannot have '" + std::string(a) + "' attribute", code);
        }
      }
    }
    if (!name_ok(*name)) {
      return fail(e + " 'name' value '" + name->value + "' is not a valid NCName", code);
    }
    return {};
  }
  if (name) return fail("Non-top-level " + e + " must use 'ref', not 'name'", code);
  if (!p.has("ref")) return fail("Non-top-level " + e + " must have 'ref' attribute", code);
  return {};
}

// The element argument both appears in the messages and selects the rules, so it must be exactly
// "simpleType" or "complexType"; any other text would be treated as a complex type.
Status type_rules(const Presence& p, const FrameContext& c, std::string_view element,
                  const char* code) {
  std::string e(element);
  const SchemaAttribute* name = p.get("name");
  if (!c.top_level && name) return fail("Inline " + e + " cannot have 'name' attribute", code);
  if (c.top_level && !name) return fail("Top-level " + e + " must have 'name' attribute", code);
  if (name && !name_ok(*name)) {
    return fail(e + " 'name' value '" + name->value + "' is not a valid NCName", code);
  }
  // The permitted 'final' methods depend on the kind of type: list and union are ways to derive
  // simple types only, so a complexType naming them is refused. 'block' is examined for complex
  // types alone.
  bool simple = element == "simpleType";
  if (const SchemaAttribute* f = p.get("final")) {
    Status s = simple
                   ? check_derivation_methods(
                         f->value, {"restriction", "list", "union", "extension"}, "final", e)
                   : check_derivation_methods(f->value, {"extension", "restriction"}, "final", e);
    if (!s) return s;
  }
  if (!simple) {
    if (const SchemaAttribute* b = p.get("block")) {
      Status s = check_derivation_methods(b->value, {"extension", "restriction"}, "block", e);
      if (!s) return s;
    }
  }
  return {};
}

// Works from place to detail: name syntax first, then the rules for top-level or local use, then
// the value rules that both share. Since the first failure is returned, the order decides which
// message a tag with several faults produces.
Status element_rules(const Presence& p, const FrameContext& c) {
  const char* code = "src-element";
  const SchemaAttribute* name = p.get("name");
  bool ref = p.has("ref");
  if (name && !name_ok(*name)) {
    return fail("Element 'name' value '" + name->value + "' is not a valid NCName", code);
  }
  if (c.top_level) {
    if (!name) return fail("Top-level element declaration must have 'name' attribute", code);
    if (ref) return fail("Top-level element declaration cannot have 'ref' attribute", code);
    for (std::string_view a : {"minOccurs", "maxOccurs", "form", "targetNamespace"}) {
      if (p.has(a)) {
        return fail("Top-level element declaration cannot have '" + std::string(a) + "' attribute",
                    code);
      }
    }
  } else {
    // The three tests on name and ref run in the order neither, ref alone, both. Past them,
    // exactly one of the two is present.
    if (!name && !ref)
      return fail("Local element must have either 'name' or 'ref' attribute", code);
    // A reference takes these properties from the declaration it points to, so it may not restate
    // them. minOccurs and maxOccurs are absent from the list because they belong to the place of
    // use.
    if (!name && ref) {
      for (std::string_view a :
           {"type", "default", "fixed", "nillable", "block", "final", "form", "targetNamespace"}) {
        if (p.has(a)) {
          return fail("Element reference cannot have '" + std::string(a) + "' attribute", code);
        }
      }
    }
    if (name && ref)
      return fail("Local element cannot have both 'name' and 'ref' attributes", code);
    // These three make sense only for global declarations, the ones that can head or join a
    // substitution group or be referred to from elsewhere.
    for (std::string_view a : {"final", "abstract", "substitutionGroup"}) {
      if (p.has(a)) {
        return fail("Local element declaration cannot have '" + std::string(a) + "' attribute",
                    code);
      }
    }
    // Only a named local element gets here with targetNamespace, because the reference list above
    // has already refused it. 'form' is ruled out since both attributes would settle the element's
    // namespace.
    if (p.has("targetNamespace")) {
      if (p.has("form")) {
        return fail(
            "Local element with 'targetNamespace' cannot also have 'form' (src-element \xC2\xA7"
            "3.3.3 clause 3.2.2)",
            code);
      }
      if (!c.in_complex_type) {
        return fail(
            "Local element with 'targetNamespace' must have a <complexType> lexical ancestor "
            "(src-element \xC2\xA7"
            "3.3.3 clause 4)",
            code);
      }
    }
  }
  if (p.has("default") && p.has("fixed")) {
    return fail("Element cannot have both 'default' and 'fixed' attributes", "cos-valid-default");
  }
  // Effectively a top-level check, as the local branch has already returned an error for any
  // 'final'. 'block' below can still occur on named local elements, and its list also admits
  // substitution.
  if (const SchemaAttribute* f = p.get("final")) {
    Status s = check_derivation_methods(f->value, {"extension", "restriction"}, "final", "element");
    if (!s) return s;
  }
  if (const SchemaAttribute* b = p.get("block")) {
    Status s = check_derivation_methods(b->value, {"extension", "restriction", "substitution"},
                                        "block", "element");
    if (!s) return s;
  }
  return {};
}

// Follows the same plan as element_rules, with extra rules on how 'use' combines with a default or
// fixed value.
Status attribute_rules(const Presence& p, const FrameContext& c) {
  const char* code = "src-attribute";
  const SchemaAttribute* name = p.get("name");
  bool ref = p.has("ref");
  if (name) {
    if (!name_ok(*name)) {
      return fail("Attribute 'name' value '" + name->value + "' is not a valid NCName", code);
    }
    // The comparison uses the collapsed value, so padding such as " xmlns " does not get round the
    // ban. It comes before the split by place and so covers global and local declarations alike.
    if (collapse_space(name->value) == "xmlns") {
      return fail("Attribute declaration name must not be 'xmlns'", "no-xmlns");
    }
  }
  if (c.top_level) {
    if (!name) return fail("Top-level attribute declaration must have 'name' attribute", code);
    if (ref) return fail("Top-level attribute declaration cannot have 'ref' attribute", code);
    for (std::string_view a : {"use", "form", "targetNamespace"}) {
      if (p.has(a)) {
        return fail(
            "Top-level attribute declaration cannot have '" + std::string(a) + "' attribute", code);
      }
    }
  } else {
    if (!name && !ref) {
      return fail("Local attribute must have either 'name' or 'ref' attribute", code);
    }
    // The list is shorter than the one for element references: 'use', 'default' and 'fixed' stay
    // legal here because a reference may set them for its own place of use.
    if (!name && ref) {
      for (std::string_view a : {"type", "form", "targetNamespace"}) {
        if (p.has(a)) {
          return fail("Attribute reference cannot have '" + std::string(a) + "' attribute", code);
        }
      }
    }
    if (name && ref) {
      return fail("Local attribute cannot have both 'name' and 'ref' attributes", code);
    }
    if (p.has("targetNamespace")) {
      if (p.has("form")) {
        return fail(
            "Local attribute with 'targetNamespace' cannot also have 'form' (src-attribute "
            "\xC2\xA7"
            "3.2.3 clause 6.2)",
            code);
      }
      if (!c.in_complex_type) {
        return fail(
            "Local attribute with 'targetNamespace' must have a <complexType> lexical ancestor "
            "(src-attribute \xC2\xA7"
            "3.2.3 clause 6)",
            code);
      }
    }
  }
  // Non-null only for local attributes from here on, because the top-level branch has already
  // refused 'use'.
  const SchemaAttribute* use = p.get("use");
  if (p.has("default") && p.has("fixed")) {
    return fail("Attribute cannot have both 'default' and 'fixed' attributes", "cos-valid-default");
  }
  // A default applies when the attribute is left out, which contradicts both required and
  // prohibited. An absent 'use' passes, since optional is its default in XSD.
  if (p.has("default") && use && use->value != "optional") {
    return fail("Attribute with 'default' must have use='optional' (got '" + use->value + "')",
                code);
  }
  // This combination is an error only under XSD 1.1; in 1.0 mode a prohibited attribute with a
  // fixed value passes.
  if (c.xsd11 && p.has("fixed") && !p.has("default") && use && use->value == "prohibited") {
    return fail("Prohibited attribute cannot have 'fixed' attribute", code);
  }
  return {};
}

// Returns whether the prefix is bound at all, whatever the namespace; the caller must compare
// resolved with the XSD namespace itself. The search stops at the first match, so an earlier pair
// hides a later one with the same prefix. On false, resolved keeps its previous value.
bool is_xsd_prefix(NameId prefix, const std::vector<std::pair<NameId, NameId>>& prefixes,
                   std::optional<NameId>& resolved) {
  for (const auto& [p, n] : prefixes) {
    if (p == prefix) {
      resolved = n;
      return true;
    }
  }
  return false;
}

constexpr std::string_view kFacetNames[] = {
    "length",       "pattern",      "minLength",      "maxLength",       "assertion",
    "whiteSpace",   "enumeration",  "totalDigits",    "minInclusive",    "maxInclusive",
    "minExclusive", "maxExclusive", "fractionDigits", "explicitTimezone"};

// Decides whether a type name counts as built in for the active version. The middle group depends
// on the mode: YearMonthDuration, for one, gives false under 1.0 and true under 1.1. A new
// enumerator falls into the default branch and counts as available in both modes unless it is
// listed here.
bool type_available(std::string_view local, bool xsd11) {
  BuiltInType t = builtin_from_local_name(local);
  switch (t) {
    case BuiltInType::NoBuiltIn:
    case BuiltInType::UntypedAtomic:
      return false;
    case BuiltInType::AnyAtomicType:
    case BuiltInType::YearMonthDuration:
    case BuiltInType::DayTimeDuration:
    case BuiltInType::DateTimeStamp:
    case BuiltInType::Error:
      return xsd11;
    default:
      return true;
  }
}

}  // namespace

// Element names without a branch here pass unchecked, so a new rule needs its own test on the
// name. Version is mostly left to check_xsd11_attribute: 'ref' on key, for instance, is accepted
// here in either mode.
Status check_element_attributes(std::string_view local, const Attributes& attributes,
                                const NameTable& names, const FrameContext& c) {
  Presence p{attributes, names};
  if (local == "element") return element_rules(p, c);
  if (local == "attribute") return attribute_rules(p, c);
  if (local == "group") return named_group_rules(p, c, "group", "mgd-props-correct", true);
  if (local == "attributeGroup") {
    return named_group_rules(p, c, "attributeGroup", "src-attribute_group", false);
  }
  if (local == "simpleType") return type_rules(p, c, "simpleType", "src-simple-type");
  if (local == "complexType") return type_rules(p, c, "complexType", "src-ct");
  if (local == "key" || local == "unique") {
    const char* code = "src-identity-constraint";
    const SchemaAttribute* name = p.get("name");
    if (!name && !p.has("ref")) {
      return fail("Identity constraint (key/unique) must have 'name' or 'ref' attribute", code);
    }
    if (name && !name_ok(*name)) {
      return fail("identity constraint 'name' value '" + name->value + "' is not a valid NCName",
                  code);
    }
    return {};
  }
  if (local == "keyref") return check_keyref_attributes(attributes, names);
  if (local == "schema") {
    // Leaving the attribute out is how a schema states that it has no target namespace, so absence
    // passes and only a present but empty value fails. The import rule below treats 'namespace'
    // the same way.
    const SchemaAttribute* tns = p.get("targetNamespace");
    if (tns && tns->value.empty()) {
      return fail("xs:schema 'targetNamespace' must not be the empty string", "sch-props-correct");
    }
    return {};
  }
  if (local == "import") {
    const SchemaAttribute* ns = p.get("namespace");
    if (ns && ns->value.empty()) {
      return fail("xs:import 'namespace' must not be the empty string", "src-import");
    }
    return {};
  }
  // In this and the next two tests presence is part of the condition, so a tag that carries its
  // attribute falls through the remaining comparisons to the final success.
  if (local == "include" && !p.has("schemaLocation")) {
    return fail("Include must have 'schemaLocation' attribute", "src-include");
  }
  if (local == "redefine" && !p.has("schemaLocation")) {
    return fail("Redefine must have 'schemaLocation' attribute", "src-redefine");
  }
  if (local == "extension" && !p.has("base")) {
    return fail("Extension must have 'base' attribute", "s4s-att-must-appear");
  }
  if (local == "notation") {
    const char* code = "n-props-correct";
    const SchemaAttribute* name = p.get("name");
    if (!name) return fail("Notation must have 'name' attribute", code);
    if (!name_ok(*name)) {
      return fail("notation 'name' value '" + name->value + "' is not a valid NCName", code);
    }
    // The requirement is the same in both modes; xsd11 only changes the version named in the
    // message.
    if (!p.has("public") && !p.has("system")) {
      return fail(std::string("Notation must have 'public' or 'system' attribute in XSD ") +
                      (c.xsd11 ? "1.1" : "1.0"),
                  code);
    }
  }
  return {};
}

// Later stages look names up by id, so what a tag declares has to be in the table first. Absent
// attributes add nothing, and elements outside the three groups leave the table as it was.
void intern_declared_names(std::string_view local, const Attributes& attributes, NameTable& names) {
  auto intern_value = [&](std::string_view attribute) {
    if (const SchemaAttribute* a = find_attribute(attributes, names, attribute)) {
      intern(names, a->value);
    }
  };
  if (one_of(local, {"key", "keyref", "unique", "group", "notation", "attributeGroup", "simpleType",
                     "complexType"})) {
    intern_value("name");
  } else if (local == "element" || local == "attribute") {
    // Unlike the kinds above, element and attribute declarations may carry a targetNamespace of
    // their own, so that value is interned as well.
    intern_value("name");
    intern_value("targetNamespace");
  } else if (local == "schema") {
    intern_value("targetNamespace");
    intern_value("defaultAttributes");
  }
}

// The conditions combine as a conjunction: the element stays only if every recognised versioning
// attribute admits it. The first that does not returns true at once, so errors in later attributes
// go unreported. Unknown local names in the versioning namespace are ignored.
Result<bool> evaluate_version_condition(const Attributes& foreign, const NameTable& names,
                                        const std::vector<std::pair<NameId, NameId>>& prefixes,
                                        bool xsd11) {
  std::optional<NameId> vc =
      find_name(names, kVersioningNamespace, hash_name(names, kVersioningNamespace));
  // If the namespace was never interned, no attribute can carry its id, and there is nothing to
  // evaluate.
  if (!vc) return false;
  const double version = xsd11 ? 1.1 : 1.0;
  const char* code = "src-versioning";
  for (const SchemaAttribute& a : foreign) {
    if (a.namespace_id != vc) continue;
    std::string local(names.view(a.local));
    bool is_min = local == "minVersion", is_max = local == "maxVersion";
    bool is_min_x = local == "minVersionExclusive", is_max_x = local == "maxVersionExclusive";
    if (is_min || is_max || is_min_x || is_max_x) {
      std::string text(trim_unicode_space(a.value));
      char* end = nullptr;
      errno = 0;
      // For empty text strtod is not called and end stays null, so the test below must check for
      // emptiness before it compares end. Comparing with the end of the text rejects trailing
      // characters, as in "1.1x".
      double v = text.empty() ? 0 : std::strtod(text.c_str(), &end);
      if (text.empty() || end != text.c_str() + text.size()) {
        // Under 1.0 an unreadable version number is passed over and has no influence on the
        // result; under 1.1 the same text is an error.
        if (!xsd11) continue;
        return base::Err(structural(
            "Invalid vc:" + local + " value '" + text + "': must be a valid xs:decimal", code));
      }
      // With version 1.1, minVersion="1.1" gives 1.1 >= 1.1 and keeps the element, while
      // maxVersionExclusive="1.1" gives 1.1 < 1.1, which is false, and drops it. Literal and
      // parsed text yield the same double, so equality is dependable here.
      bool included = is_min     ? version >= v
                      : is_max   ? version <= v
                      : is_min_x ? version > v
                                 : version < v;
      if (!included) return true;
      continue;
    }
    bool type_list = local == "typeAvailable" || local == "typeUnavailable";
    bool facet_list = local == "facetAvailable" || local == "facetUnavailable";
    if (!type_list && !facet_list) continue;
    // n counts all tokens and available only the recognised ones. Each early continue in the loop
    // below therefore marks a token as not available without removing it from the total.
    std::size_t n = 0, available = 0;
    for (std::string_view token : split_unicode_space(a.value)) {
      ++n;
      std::string t(token);
      std::size_t colon = token.find(':');
      if (colon == std::string_view::npos) {
        if (!is_ncname(token)) {
          return base::Err(structural(
              "Invalid QName '" + t + "' in vc:" + local + ": '" + t + "' is not a valid NCName",
              code));
        }
        continue;  // an unprefixed name counts as not available
      }
      std::string_view prefix = token.substr(0, colon), part = token.substr(colon + 1);
      if (!is_ncname(part)) {
        return base::Err(structural("Invalid QName '" + t + "' in vc:" + local + ": '" +
                                        std::string(part) + "' is not a valid NCName",
                                    code));
      }
      if (!is_ncname(prefix)) {
        return base::Err(structural("Invalid QName '" + t + "' in vc:" + local + ": '" +
                                        std::string(prefix) + "' is not a valid NCName prefix",
                                    code));
      }
      // The table is read-only here. A prefix that is not in it cannot be among the bindings
      // either, since those are stored as ids, so a failed lookup already means undeclared.
      std::optional<NameId> prefix_id = find_name(names, prefix, hash_name(names, prefix));
      std::optional<NameId> ns;
      bool bound = prefix_id && is_xsd_prefix(*prefix_id, prefixes, ns);
      // The xml prefix is bound by definition and needs no declaration. When it is not in the
      // list, ns stays empty and the token counts as not available.
      if (!bound && !(prefix_id && *prefix_id == well_known(WellKnownName::Xml))) {
        return base::Err(structural(
            "Undeclared prefix '" + std::string(prefix) + "' in vc:" + local + " value '" + t + "'",
            code));
      }
      if (ns != well_known(WellKnownName::XsdNamespace)) continue;
      bool known = false;
      if (type_list) {
        known = type_available(part, xsd11);
      } else {
        for (std::string_view f : kFacetNames) known = known || f == part;
      }
      if (known) ++available;
    }
    if (n == 0) continue;
    bool positive = local == "typeAvailable" || local == "facetAvailable";
    // The positive forms need every token to be known, the negative ones at least one unknown.
    // With xs bound to the XSD namespace, "xs:length foo" gives n = 2 and available = 1:
    // facetAvailable excludes the element and facetUnavailable keeps it.
    bool included = positive ? available == n : available < n;
    if (!included) return true;
  }
  return false;
}

// Reports Unsupported instead of a structural error, which lets callers tell a construct that
// needs the newer mode from a malformed schema.
Status check_xsd11_element(std::string_view local, bool xsd11) {
  if (xsd11) return {};
  if (one_of(local, {"assert", "assertion", "override", "alternative", "openContent",
                     "defaultOpenContent", "explicitTimezone"})) {
    return base::Err(schema_error::Unsupported{
        "Element '" + std::string(local) + "' requires XSD 1.1 but schema is in XSD 1.0 mode",
        std::nullopt});
  }
  return {};
}

Status check_xsd11_attribute(std::string_view attribute, std::string_view element, bool xsd11) {
  if (xsd11) return {};
  // The first list is refused on any element. The other two depend on the element: targetNamespace
  // is plain 1.0 on schema but new on local declarations, and 'ref' on identity constraints came
  // with 1.1.
  bool refused = one_of(attribute, {"defaultAttributes", "defaultAttributesApply", "inheritable",
                                    "notNamespace", "notQName", "xpathDefaultNamespace"}) ||
                 (attribute == "targetNamespace" && element != "schema") ||
                 (attribute == "ref" && one_of(element, {"key", "keyref", "unique"}));
  if (!refused) return {};
  return base::Err(schema_error::Unsupported{"Attribute '" + std::string(attribute) + "' on '" +
                                                 std::string(element) +
                                                 "' requires XSD 1.1 but schema is in XSD 1.0 mode",
                                             std::nullopt});
}

}  // namespace corvel::parser
