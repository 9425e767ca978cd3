/*
 * Builds enumerations, tells whether a facet set restricts anything, and fills the gaps of one set
 * from another.
 */
#include "corvel/facet_set.hpp"

#include <re2/re2.h>

namespace corvel {

Enumeration Enumeration::of(std::initializer_list<std::string_view> literals) {
  Enumeration e;
  for (auto literal : literals) e.add(std::string(literal));
  return e;
}

void Enumeration::add(std::string text, NamespaceBindings bindings) {
  // The insert must precede the move below, which leaves text without its content.
  texts.insert(text);
  values.push_back(EnumerationValue{std::move(text), std::move(bindings)});
}

bool FacetSet::is_empty() const {
  // A pattern step without entries does not count as a facet, matching inherit_facets, which does
  // not copy such steps.
  for (const auto& step : patterns) {
    if (!step.entries.empty()) return false;
  }
  return assertions.empty() && !enumeration && !has_bounds() && !length && !min_length &&
         !max_length && !white_space && !total_digits && !fraction_digits && !explicit_timezone;
}

// Single-valued facets already set in d win over those of b. Patterns and assertions accumulate
// instead, with those of b appended after d's own.
void inherit_facets(FacetSet& d, const FacetSet& b) {
  const auto take = [](auto& mine, const auto& theirs) {
    if (!mine && theirs) mine = theirs;
  };
  take(d.length, b.length);
  take(d.min_length, b.min_length);
  take(d.max_length, b.max_length);
  take(d.enumeration, b.enumeration);
  take(d.white_space, b.white_space);
  take(d.min_inclusive, b.min_inclusive);
  take(d.max_inclusive, b.max_inclusive);
  take(d.min_exclusive, b.min_exclusive);
  take(d.max_exclusive, b.max_exclusive);
  take(d.total_digits, b.total_digits);
  take(d.fraction_digits, b.fraction_digits);
  take(d.explicit_timezone, b.explicit_timezone);
  for (const auto& step : b.patterns) {
    if (!step.entries.empty()) d.patterns.push_back(step);
  }
  d.assertions.insert(d.assertions.end(), b.assertions.begin(), b.assertions.end());
}

}  // namespace corvel
