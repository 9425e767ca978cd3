/*
 * Holds the table of built-in functions and resolves a namespace flag, local name and argument
 * count to one of its rows. Callers get a pointer into the table itself, and a row's position
 * doubles as its number: function_index turns a row into that number and function_at turns it
 * back. Row order is therefore part of the contract, since inserting or moving a row renumbers
 * those after it, and any number kept from before would then name another function.
 */
#include "functions.hpp"

#include <iterator>

#include "builtins.hpp"

namespace xpath::detail {

namespace {

// Fills the type column of rows that are not constructors; only Fn::constructor rows carry a
// target type there.
constexpr AtomicType kNone = AtomicType::any_atomic;

}  // namespace

// name, xs, min, max, id, constructor type, zero-argument form reads the focus, implementation
constexpr FunctionDef kCatalog[kCatalogSize] = {
    {"abs", false, 1, 1, Fn::abs, kNone, false, builtin::abs},
    {"boolean", false, 1, 1, Fn::boolean, kNone, false, builtin::boolean},
    {"codepoints-to-string", false, 1, 1, Fn::codepoints_to_string, kNone, false,
     builtin::codepoints_to_string},
    {"concat", false, 2, kVariadic, Fn::concat, kNone, false, builtin::concat},
    {"contains", false, 2, 2, Fn::contains, kNone, false, builtin::contains},
    {"count", false, 1, 1, Fn::count, kNone, false, builtin::count},
    {"data", false, 0, 1, Fn::data, kNone, true, builtin::data},
    {"distinct-values", false, 1, 1, Fn::distinct_values, kNone, false, builtin::distinct_values},
    {"empty", false, 1, 1, Fn::empty, kNone, false, builtin::empty},
    {"ends-with", false, 2, 2, Fn::ends_with, kNone, false, builtin::ends_with},
    {"exists", false, 1, 1, Fn::exists, kNone, false, builtin::exists},
    {"false", false, 0, 0, Fn::false_, kNone, false, builtin::false_},
    {"last", false, 0, 0, Fn::last, kNone, false, builtin::last},
    {"local-name", false, 0, 1, Fn::local_name, kNone, true, builtin::local_name},
    {"matches", false, 2, 2, Fn::matches, kNone, false, builtin::matches},
    {"name", false, 0, 1, Fn::name, kNone, true, builtin::name},
    {"normalize-space", false, 0, 1, Fn::normalize_space, kNone, true, builtin::normalize_space},
    {"not", false, 1, 1, Fn::not_, kNone, false, builtin::not_},
    {"number", false, 0, 1, Fn::number, kNone, true, builtin::number},
    {"path", false, 0, 1, Fn::path, kNone, true, builtin::path},
    {"position", false, 0, 0, Fn::position, kNone, false, builtin::position},
    {"replace", false, 3, 3, Fn::replace, kNone, false, builtin::replace},
    {"reverse", false, 1, 1, Fn::reverse, kNone, false, builtin::reverse},
    {"round", false, 1, 1, Fn::round, kNone, false, builtin::round},
    {"starts-with", false, 2, 2, Fn::starts_with, kNone, false, builtin::starts_with},
    {"string", false, 0, 1, Fn::string, kNone, true, builtin::string},
    {"string-join", false, 1, 2, Fn::string_join, kNone, false, builtin::string_join},
    {"string-length", false, 0, 1, Fn::string_length, kNone, true, builtin::string_length},
    {"string-to-codepoints", false, 1, 1, Fn::string_to_codepoints, kNone, false,
     builtin::string_to_codepoints},
    {"substring", false, 2, 3, Fn::substring, kNone, false, builtin::substring},
    {"substring-after", false, 2, 2, Fn::substring_after, kNone, false, builtin::substring_after},
    {"substring-before", false, 2, 2, Fn::substring_before, kNone, false,
     builtin::substring_before},
    {"sum", false, 1, 2, Fn::sum, kNone, false, builtin::sum},
    {"tokenize", false, 1, 2, Fn::tokenize, kNone, false, builtin::tokenize},
    {"translate", false, 3, 3, Fn::translate, kNone, false, builtin::translate},
    {"true", false, 0, 0, Fn::true_, kNone, false, builtin::true_},
    {"upper-case", false, 1, 1, Fn::upper_case, kNone, false, builtin::upper_case},
    {"untypedAtomic", true, 1, 1, Fn::constructor, AtomicType::untyped_atomic, false,
     builtin::constructor},
    {"string", true, 1, 1, Fn::constructor, AtomicType::string, false, builtin::constructor},
    {"boolean", true, 1, 1, Fn::constructor, AtomicType::boolean, false, builtin::constructor},
    {"decimal", true, 1, 1, Fn::constructor, AtomicType::decimal, false, builtin::constructor},
    {"integer", true, 1, 1, Fn::constructor, AtomicType::integer, false, builtin::constructor},
    {"double", true, 1, 1, Fn::constructor, AtomicType::double_, false, builtin::constructor},
    {"date", true, 1, 1, Fn::constructor, AtomicType::date, false, builtin::constructor},
};
// A size set too large would leave rows empty.
static_assert(!kCatalog[kCatalogSize - 1].name.empty());

// Scans the rows in order and stops at the first that fits. `out` is written only on
// Lookup::found; on the other two results it keeps its old value, so check the result before using
// it.
Lookup find_function(bool xs, std::string_view local, std::size_t arity, const FunctionDef*& out) {
  bool named = false;
  for (const FunctionDef& f : kCatalog) {
    // The flag must match as well as the name: "string" and "boolean" each have an fn row and an
    // xs row, and fn "string" takes zero arguments where the xs one needs exactly one.
    if (f.xs != xs || f.name != local) continue;
    named = true;
    // kVariadic is tested apart because it is the number 255, not a limit: concat with 300
    // arguments would fail a plain `arity <= max_arity`.
    if (arity >= f.min_arity && (f.max_arity == kVariadic || arity <= f.max_arity)) {
      out = &f;
      return Lookup::found;
    }
  }
  // For example, fn "substring" with four arguments meets its row (2 to 3), sets `named` and ends
  // as wrong_arity.
  return named ? Lookup::wrong_arity : Lookup::unknown;
}

// Pointer subtraction gives the row number: 0 for "abs", 1 for the fn "boolean". `f` must refer to
// an element of kCatalog, as find_function and function_at supply; for a copy of a row the
// subtraction is undefined.
std::uint32_t function_index(const FunctionDef& f) {
  return static_cast<std::uint32_t>(&f - kCatalog);
}

}  // namespace xpath::detail
