// White-space normalisation and the facet checks shared by the datatypes: the string facets,
// the facets of QName and NOTATION lexical values, and the numeric facets of the decimal family.
//
//   normalize_whitespace("  a \t b ", WhiteSpace::Collapse).view();  // "a b"
//   FacetSet f; f.length = LengthFacet{1};
//   check_string_facets(f, "é");    // ok: lengths count characters
//   check_string_facets(f, "ab");   // Length "value length 2 does not equal required length 1"
//
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "corvel/schema/facet_set.hpp"
#include "corvel/types/builtin_type.hpp"
#include "corvel/types/typed_value.hpp"
#include "corvel/types/value_error.hpp"

namespace corvel {

// The input itself when nothing changes, else an owned copy; read it through view().
class NormalizedText {
 public:
  explicit NormalizedText(std::string_view borrowed) : borrowed_(borrowed) {}
  explicit NormalizedText(std::string owned) : owned_(std::move(owned)), is_owned_(true) {}
  std::string_view view() const { return is_owned_ ? std::string_view(owned_) : borrowed_; }
  bool is_copy() const { return is_owned_; }
  std::string str() const { return std::string(view()); }

 private:
  std::string owned_;
  std::string_view borrowed_;
  bool is_owned_ = false;
};

// Only space, tab, line feed and carriage return count as white space here. Preserve leaves
// the text; Replace turns each tab, LF and CR into a space; Collapse also joins runs of spaces
// into one and trims both ends. Never fails.
NormalizedText normalize_whitespace(std::string_view text, WhiteSpace mode);

using FacetStatus = base::Status<FacetViolation>;

// whiteSpace, length, minLength, maxLength (counted in characters), pattern, enumeration (by
// exact text); the first violation.
FacetStatus check_string_facets(const FacetSet& facets, std::string_view text);

// length, minLength and maxLength on a count of `unit`s: "value" (characters), "list"
// (items) or "binary" (octets), the word that begins the length message.
FacetStatus check_length_facets(const FacetSet& facets, std::uint64_t count, std::string_view unit);

// whiteSpace, pattern and enumeration by exact lexical text; no length facets.
FacetStatus check_qname_facets(const FacetSet& facets, std::string_view text);

// The digit and bound facets of a decimal-family value (96-bit decimal, integer, a decimal
// kept as text, or a union wrapper of those), then pattern, then enumeration by value. `text`
// is the value's collapsed lexical text.
FacetStatus check_numeric_facets(const FacetSet& facets, const TypedValue& value,
                                 std::string_view text);

// Any of minInclusive, maxInclusive, minExclusive, maxExclusive present.
bool has_bounds(const FacetSet& facets);

// Completes a derived set from its base: every single-valued facet the derived set lacks is
// copied; the base's non-empty pattern steps and its assertions are appended.
void inherit_facets(FacetSet& derived, const FacetSet& base);

// An enumeration facet of literals without namespace bindings.
EnumerationFacet make_enumeration(std::initializer_list<std::string_view> literals);

// Counts Unicode scalar values of UTF-8 text without decoding into a buffer.
std::size_t count_characters(std::string_view text);

}  // namespace corvel
