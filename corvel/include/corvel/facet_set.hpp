// The facets of a simple type: `FacetSet` holds each single-valued facet as an optional field,
// the pattern facets grouped by derivation step, the enumeration literals and the assertions.
// A type's own set is filled from its restriction; its effective set is completed from its
// base chain (`inherit_facets`).
//
//   FacetSet f;
//   f.max_length = CountFacet{35};
//   f.patterns.push_back(PatternStep{{PatternEntry{"[A-Z]{2}"}}});
//   f.enumeration = Enumeration::of({"EUR", "USD"});
//   f.is_empty();  // false
//
// Plain values, copied deeply (compiled patterns are shared read-only). A set that is no
// longer changed may be read from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "corvel/builtin_type.hpp"
#include "corvel/qname.hpp"

namespace re2 {
class RE2;
}

namespace corvel {

// One pattern facet: the text as written in the schema and, once compiled, its expression.
struct PatternEntry {
  std::string text;
  std::shared_ptr<const re2::RE2> compiled;  // filled by pattern compilation; may stay empty
};

// The pattern facets of one derivation step, in schema order: alternatives of one another.
struct PatternStep {
  std::vector<PatternEntry> entries;
};

// One xs:enumeration: the literal as written and the namespace bindings where it stands.
struct EnumerationValue {
  std::string text;
  NamespaceBindings bindings;
};

struct Enumeration {
  std::vector<EnumerationValue> values;   // schema order
  std::unordered_set<std::string> texts;  // the literal texts, for exact-text membership

  static Enumeration of(std::initializer_list<std::string_view> literals);
  void add(std::string text, NamespaceBindings bindings = {});
};

// An assertion facet; carried and inherited, never evaluated here.
struct AssertionFacet {
  std::string test;
  NamespaceBindings bindings;
  std::optional<std::string> xpath_default_namespace;
};

struct BoundFacet {
  std::string text;  // the lexical text as written
  bool fixed = false;
};
struct CountFacet {
  std::uint64_t value = 0;
  bool fixed = false;
};
struct DigitsFacet {
  std::uint32_t value = 0;
  bool fixed = false;
};
struct WhiteSpaceFacet {
  WhiteSpace mode = WhiteSpace::Preserve;
  bool fixed = false;
};
enum class ExplicitTimezone : std::uint8_t { Required = 0, Prohibited = 1, Optional = 2 };
struct TimezoneFacet {
  ExplicitTimezone mode = ExplicitTimezone::Optional;
  bool fixed = false;
};

struct FacetSet {
  std::vector<PatternStep> patterns;
  std::vector<AssertionFacet> assertions;
  std::optional<Enumeration> enumeration;
  std::optional<BoundFacet> min_inclusive;
  std::optional<BoundFacet> max_inclusive;
  std::optional<BoundFacet> min_exclusive;
  std::optional<BoundFacet> max_exclusive;
  std::optional<CountFacet> length;
  std::optional<CountFacet> min_length;
  std::optional<CountFacet> max_length;
  std::optional<WhiteSpaceFacet> white_space;
  std::optional<DigitsFacet> total_digits;
  std::optional<DigitsFacet> fraction_digits;
  std::optional<TimezoneFacet> explicit_timezone;

  // No pattern in any step, no assertion and no single-valued facet (enumeration included).
  bool is_empty() const;
  bool has_bounds() const {
    return min_inclusive || max_inclusive || min_exclusive || max_exclusive;
  }
};

// Completes a derived set from its base: every single-valued facet the derived set lacks is
// copied; the base's non-empty pattern steps and its assertions are appended.
void inherit_facets(FacetSet& derived, const FacetSet& base);

}  // namespace corvel
