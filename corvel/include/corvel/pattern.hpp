// XML Schema patterns on the RE2 engine: `translate_pattern` rewrites a pattern into RE2
// syntax, anchored at both ends (the XML Schema dialect of base/regex_translate.hpp);
// `match_patterns` checks a text against the pattern steps of a facet set. For XSD 1.0 the
// class escapes and category properties become explicit classes built from the Unicode 3.0
// general categories (`native_classes` false).
//
//   translate_pattern("[A-Z]{2}", true);             // "^[A-Z]{2}$"
//   translate_pattern("\\i\\c*", false);             // "^[A-Za-z_:][A-Za-z0-9._:\\-]*$"
//   auto re = compile_pattern("[A-Z]{2}", true);     // shared CompiledPattern or an error
//   match_patterns(facets.patterns, "DE");           // ok or FacetViolation::Pattern
//
// The class tables are built once on first use; everything here is safe from any thread.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "corvel/schema/facet_set.hpp"
#include "corvel/types/value_error.hpp"

namespace corvel {

// A pattern facet's expression: the translation compiled by RE2 (check regex.ok()). Shared
// read-only; RE2 keeps its per-search scratch space itself, so threads may match at once.
struct CompiledPattern {
  explicit CompiledPattern(const std::string& translated);
  re2::RE2 regex;
};

// Never fails; what RE2 refuses shows when the result is compiled.
std::string translate_pattern(std::string_view pattern, bool native_classes);

// The translation compiled by RE2 (at most 12 MiB of program and automaton memory), or RE2's
// error text.
base::Result<std::shared_ptr<const CompiledPattern>, std::string> compile_pattern(
    std::string_view pattern, bool native_classes);

// Each non-empty step must hold: one of its entries matches the whole text. An entry without a
// compiled expression is translated (native classes) and compiled for this test only; one that
// does not compile does not match. Failure names the text and the step's first pattern.
base::Status<FacetViolation> match_patterns(const std::vector<PatternStep>& steps,
                                            std::string_view text);

// The class body (the text between "[" and "]") of a category or group name of the Unicode 3.0
// table ("Lu", "L", ...; 35 names), or none.
std::optional<std::string_view> category_class_text(std::string_view name);

// Appends the replacement of \d, \D, \w or \W (explicit classes); false for any other letter
// or when the escape stays as written.
bool class_escape_text(std::string& out, char escape_letter, bool inside_class);

// Class bodies: L, M, N and S; P, Z and C; Nd and the planes above the BMP.
std::string_view word_class_text();
std::string_view non_word_class_text();
std::string_view digit_exclusion_text();

}  // namespace corvel
