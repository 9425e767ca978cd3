// FacetSet: the constraining facets written on one simple type (or on a simpleContent
// restriction), as the schema document gave them. The datatype layer computes effective
// facets from these records and checks values against them; the schema checks compare the
// sets of a type and its base.
//
//   FacetSet f;
//   f.max_length = LengthFacet{35, false, std::nullopt};
//   f.patterns.push_back({PatternFacet{"[A-Z]{2}"}});   // one step, one pattern
//   bool none = facet_set_is_empty(f);                    // false
//
// Plain values: copied deeply, safe to share read-only between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "corvel/namespace/qname.hpp"
#include "corvel/schema/schema_source.hpp"

namespace corvel {

// Defined with the built-in type table of the datatype layer: preserve 0, replace 1,
// collapse 2.
enum class WhiteSpace : std::uint8_t;

// The explicitTimezone facet's modes.
enum class ExplicitTimezone : std::uint8_t { Required = 0, Prohibited = 1, Optional = 2 };

// The regular expression of a pattern facet, compiled by the datatype layer.
struct CompiledPattern;

struct PatternFacet {
  std::string text;  // the XSD pattern as written
  std::optional<SourceRef> source;
  std::shared_ptr<const CompiledPattern> compiled;  // empty until compiled
};
// The patterns of one derivation step: a value must match one of them.
using PatternStep = std::vector<PatternFacet>;

struct AssertionFacet {
  std::string test;
  std::optional<std::string> xpath_default_namespace;
  NamespaceBindings namespace_bindings;
  std::optional<SourceRef> source;
};

struct EnumerationValue {
  std::string text;                      // the literal as written
  NamespaceBindings namespace_bindings;  // in scope where it was written (QName values)
  std::optional<SourceRef> source;
};

struct EnumerationFacet {
  std::vector<EnumerationValue> values;   // document order, duplicates kept
  std::unordered_set<std::string> texts;  // the distinct literal texts
  std::optional<SourceRef> source;        // the first xs:enumeration
};

struct BoundFacet {
  std::string text;  // lexical text as written
  bool fixed = false;
  std::optional<SourceRef> source;
};
struct LengthFacet {
  std::uint64_t value = 0;
  bool fixed = false;
  std::optional<SourceRef> source;
};
struct DigitsFacet {
  std::uint32_t value = 0;
  bool fixed = false;
  std::optional<SourceRef> source;
};
struct WhiteSpaceFacet {
  WhiteSpace mode{};
  bool fixed = false;
  std::optional<SourceRef> source;
};
struct TimezoneFacet {
  ExplicitTimezone mode = ExplicitTimezone::Optional;
  bool fixed = false;
  std::optional<SourceRef> source;
};

struct FacetSet {
  std::vector<PatternStep> patterns;  // a value matches one pattern of every non-empty step
  std::vector<AssertionFacet> assertions;
  std::optional<EnumerationFacet> enumeration;
  std::optional<BoundFacet> min_inclusive;
  std::optional<BoundFacet> max_inclusive;
  std::optional<BoundFacet> min_exclusive;
  std::optional<BoundFacet> max_exclusive;
  std::optional<LengthFacet> length;
  std::optional<LengthFacet> min_length;
  std::optional<LengthFacet> max_length;
  std::optional<WhiteSpaceFacet> white_space;
  std::optional<DigitsFacet> total_digits;
  std::optional<DigitsFacet> fraction_digits;
  std::optional<TimezoneFacet> explicit_timezone;
};

// True when the set holds no facet at all: no pattern in any step, no assertion and every
// single-valued facet (enumeration included) absent.
bool facet_set_is_empty(const FacetSet& facets);

}  // namespace corvel
