// Checking a text against a simple type of a schema set: the one entry
// `validate_simple_value` (atomic, list and union types and complex types with simple
// content), the effective facets of a type, compiled enumerations, the facets of lists and
// unions, the XML Schema 1.0 value rules, value constraints and pattern compilation.
//
//   auto set = create_schema_set();
//   auto key = lookup_builtin_type(*set, QName{xs, intern(set->name_table, "date")});
//   auto r = validate_simple_value(" 2024-02-29 ", *key, *set);  // ValidatedValue
//   r->normalized;                                              // "2024-02-29"
//   auto bad = validate_simple_value("2024-02-30", *key, *set);  // cvc-datatype-valid
//
// The functions read the schema set and fill its two value caches (effective facets,
// compiled enumerations), each behind its reader-writer lock; resolving QName values interns
// names, so one validation uses a set exclusively (the official checks hold its mutex).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "corvel/arenas/schema_set.hpp"
#include "corvel/types/datatype.hpp"
#include "corvel/types/typed_value.hpp"
#include "corvel/validation/validation_diagnostic.hpp"

namespace corvel {

// The result of simple-type validation.
struct ValidatedValue {
  std::optional<std::string> normalized;  // the text after white-space normalisation
  TypedValue value;
  std::optional<TypeKey> member;  // union types: the member type that accepted the text
};

using SimpleValueResult = base::Result<ValidatedValue, ValidationDiagnostic>;
using DiagnosticStatus = base::Status<ValidationDiagnostic>;

// Whether a validation hands back ValidatedValue::normalized: a caller that reads only the
// value spares the copy of a long text (with No it stays empty).
enum class KeepNormalized : std::uint8_t { Yes, No };

// Whether the caller reads the octets of a Base64 value. With Unread and no facet to check, the
// text is checked and ValidatedValue::value holds no octets: an attachment of megabytes is not
// decoded into memory for nothing.
enum class ValueOctets : std::uint8_t { Read, Unread };

// A text against a type; QName and NOTATION values resolve their prefixes through the
// resolver when one is given (else they stay unresolved text).
SimpleValueResult validate_simple_value(std::string_view text, TypeKey type, SchemaSet& set,
                                        const PrefixResolver* resolver = nullptr,
                                        KeepNormalized keep = KeepNormalized::Yes,
                                        ValueOctets octets = ValueOctets::Read);

// An atomic type through the datatype of its nearest built-in ancestor, with the XML Schema
// 1.0 rules of the set's version.
SimpleValueResult validate_builtin_value(std::string_view text, SimpleTypeKey type, SchemaSet& set,
                                         const PrefixResolver* resolver,
                                         KeepNormalized keep = KeepNormalized::Yes,
                                         ValueOctets octets = ValueOctets::Read);

SimpleValueResult finish_union_value(std::string_view text, SimpleTypeKey union_key,
                                     ValidatedValue member_result, TypeKey member_type,
                                     SchemaSet& set);

// The facets of a complex type's own simple content, on a value already typed.
DiagnosticStatus check_facets_on_value(std::string_view text, const TypedValue& value,
                                       const FacetSet& facets, SchemaSet& set);

// A default or fixed value, resolved with the namespace bindings recorded for it.
std::optional<ValidatedValue> validate_constraint_value(SchemaSet& set,
                                                        const ValueConstraintSource& source,
                                                        std::string_view text, TypeKey type);
bool check_value_constraint(SchemaSet& set, const ValueConstraintSource& source,
                            std::string_view text, TypeKey type);

// String-kind text of the QName or NOTATION datatype (codes 56, 57) in the value, its list
// items or its union member.
bool needs_qname_resolution(const TypedValue& value);
// A resolved QName or NOTATION value in the value, its list items or its union member.
bool contains_qname_value(const TypedValue& value);

// The nearest built-in code along the base chain (at most 100 steps); none when the chain
// ends at a complex or missing base.
std::optional<BuiltInType> builtin_code_of(const SchemaSet& set, SimpleTypeKey type);

// A text parsed with the datatype of a code (facet values).
ValueResult parse_with_builtin(BuiltInType code, std::string_view text);

// The type's own facets completed along its base chain (at most 100 steps); cached. An
// unknown key gives an empty set.
std::shared_ptr<const FacetSet> effective_facets(const SchemaSet& set, SimpleTypeKey type);

// The built-in facets of a built-in simple type (whiteSpace, minLength 1 of the list types,
// fractionDigits 0 and the bounds of the integer types).
FacetSet builtin_facets(BuiltInType code);

struct QNameEnumKey {
  bool notation = false;
  std::optional<NameId> namespace_id;
  NameId local = 0;
  friend bool operator==(const QNameEnumKey&, const QNameEnumKey&) = default;
};
struct QNameEnumKeyHash {
  std::size_t operator()(const QNameEnumKey& k) const;
};

// An enumeration prepared once per type: union literals with their values, QName keys and
// texts compared as texts.
struct CompiledEnumeration {
  std::vector<std::pair<std::string, TypedValue>> values;
  std::unordered_set<QNameEnumKey, QNameEnumKeyHash> qname_keys;
  std::unordered_set<std::string> plain_texts;
};

// None when the type is unknown or has no enumeration; cached.
std::shared_ptr<const CompiledEnumeration> compiled_enumeration(SchemaSet& set, SimpleTypeKey type);
CompiledEnumeration build_union_enumeration(const EnumerationFacet& facet,
                                            const std::vector<std::optional<TypeKey>>& members,
                                            SchemaSet& set);
bool enumeration_contains_qname(const CompiledEnumeration& e, std::string_view text, bool notation,
                                std::optional<NameId> namespace_id, NameId local);

DiagnosticStatus check_union_facets(const FacetSet& facets, SimpleTypeKey union_key,
                                    std::string_view text, const TypedValue& member,
                                    const std::vector<std::optional<TypeKey>>& members,
                                    SchemaSet& set);
DiagnosticStatus check_list_facets(const FacetSet& facets, std::string_view list_text,
                                   const std::vector<TypedValue>& items, TypeKey item_type,
                                   SchemaSet& set);
bool list_enumeration_matches(std::string_view literal, const std::vector<TypedValue>& items,
                              std::string_view list_text, TypeKey item_type, SchemaSet& set,
                              const PrefixResolver* resolver);
DiagnosticStatus check_resolved_qname_facets(std::string_view text, const QNameValue& record,
                                             bool notation, const FacetSet& facets,
                                             std::optional<SimpleTypeKey> type, SchemaSet& set);

// Two value-constraint texts of a QName- or NOTATION-derived type, each resolved with its own
// bindings; none when a binding set or the type is absent, the type does not derive from
// xs:QName or xs:NOTATION, a text does not validate or holds no resolved name. The caller
// compares the pair.
std::optional<std::pair<TypedValue, TypedValue>> resolve_qname_constraints(
    std::string_view text_a, const NamespaceBindings* bindings_a, std::string_view text_b,
    const NamespaceBindings* bindings_b, std::optional<TypeKey> type, SchemaSet& set);

// Results of validating constant texts (default and fixed values) by (type, source, text).
// Thread-safe; owned by its user, valid for one schema set.
class ConstantValueCache {
 public:
  SimpleValueResult validate(SchemaSet& set, const std::optional<ValueConstraintSource>& source,
                             std::string_view text, TypeKey type);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, SimpleValueResult> entries_;  // key: type, source, text
};

// Turns a datatype failure into a diagnostic with its constraint code.
ValidationDiagnostic value_error_diagnostic(std::string_view code, const ValueError& error,
                                            std::optional<SourceLocation> location = {});
ValidationDiagnostic facet_violation_diagnostic(std::string_view code,
                                                const FacetViolation& violation,
                                                std::optional<SourceLocation> location = {});

// Compiles every pattern facet of every simple type once (clearing the value caches first);
// the pattern phase of schema assembly runs it.
// under XML Schema 1.0 the character classes are checked first. The first pattern that does
// not compile is a Structural schema error with code "pattern-valid".
base::Status<SchemaError> compile_simple_type_patterns(SchemaSet& set);

// The XML Schema 1.0 rules for hyphens, nested classes and subtraction in one character class
// (`start` just after its "["): the index after its "]", or the error text.
base::Result<std::size_t, std::string> validate_char_class(const std::u32string& pattern,
                                                           std::size_t start);

// The lexical test of xs:anyURI used by the schema checks: an optional scheme before the
// first ":" must start with a letter and hold letters, digits, "+", "-" and ".".
bool is_valid_any_uri(std::string_view text);

}  // namespace corvel
