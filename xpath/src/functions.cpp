#include "functions.hpp"

namespace xpath::detail {

namespace {

constexpr AtomicType kNone = AtomicType::any_atomic;

// name, xs, min, max, id, constructor type, zero-argument form reads the focus
constexpr FunctionDef kFunctions[] = {
    {"abs", false, 1, 1, Fn::abs, kNone, false},
    {"boolean", false, 1, 1, Fn::boolean, kNone, false},
    {"codepoints-to-string", false, 1, 1, Fn::codepoints_to_string, kNone, false},
    {"concat", false, 2, kVariadic, Fn::concat, kNone, false},
    {"contains", false, 2, 2, Fn::contains, kNone, false},
    {"count", false, 1, 1, Fn::count, kNone, false},
    {"data", false, 0, 1, Fn::data, kNone, true},
    {"distinct-values", false, 1, 1, Fn::distinct_values, kNone, false},
    {"empty", false, 1, 1, Fn::empty, kNone, false},
    {"ends-with", false, 2, 2, Fn::ends_with, kNone, false},
    {"exists", false, 1, 1, Fn::exists, kNone, false},
    {"false", false, 0, 0, Fn::false_, kNone, false},
    {"last", false, 0, 0, Fn::last, kNone, false},
    {"local-name", false, 0, 1, Fn::local_name, kNone, true},
    {"matches", false, 2, 2, Fn::matches, kNone, false},
    {"name", false, 0, 1, Fn::name, kNone, true},
    {"normalize-space", false, 0, 1, Fn::normalize_space, kNone, true},
    {"not", false, 1, 1, Fn::not_, kNone, false},
    {"number", false, 0, 1, Fn::number, kNone, true},
    {"path", false, 0, 1, Fn::path, kNone, true},
    {"position", false, 0, 0, Fn::position, kNone, false},
    {"replace", false, 3, 3, Fn::replace, kNone, false},
    {"reverse", false, 1, 1, Fn::reverse, kNone, false},
    {"round", false, 1, 1, Fn::round, kNone, false},
    {"starts-with", false, 2, 2, Fn::starts_with, kNone, false},
    {"string", false, 0, 1, Fn::string, kNone, true},
    {"string-join", false, 1, 2, Fn::string_join, kNone, false},
    {"string-length", false, 0, 1, Fn::string_length, kNone, true},
    {"string-to-codepoints", false, 1, 1, Fn::string_to_codepoints, kNone, false},
    {"substring", false, 2, 3, Fn::substring, kNone, false},
    {"substring-after", false, 2, 2, Fn::substring_after, kNone, false},
    {"substring-before", false, 2, 2, Fn::substring_before, kNone, false},
    {"sum", false, 1, 2, Fn::sum, kNone, false},
    {"tokenize", false, 1, 2, Fn::tokenize, kNone, false},
    {"translate", false, 3, 3, Fn::translate, kNone, false},
    {"true", false, 0, 0, Fn::true_, kNone, false},
    {"upper-case", false, 1, 1, Fn::upper_case, kNone, false},
    {"untypedAtomic", true, 1, 1, Fn::constructor, AtomicType::untyped_atomic, false},
    {"string", true, 1, 1, Fn::constructor, AtomicType::string, false},
    {"boolean", true, 1, 1, Fn::constructor, AtomicType::boolean, false},
    {"decimal", true, 1, 1, Fn::constructor, AtomicType::decimal, false},
    {"integer", true, 1, 1, Fn::constructor, AtomicType::integer, false},
    {"double", true, 1, 1, Fn::constructor, AtomicType::double_, false},
    {"date", true, 1, 1, Fn::constructor, AtomicType::date, false},
};

}  // namespace

Lookup find_function(bool xs, std::string_view local, std::size_t arity, const FunctionDef*& out) {
  bool named = false;
  for (const FunctionDef& f : kFunctions) {
    if (f.xs != xs || f.name != local) continue;
    named = true;
    if (arity >= f.min_arity && (f.max_arity == kVariadic || arity <= f.max_arity)) {
      out = &f;
      return Lookup::found;
    }
  }
  return named ? Lookup::wrong_arity : Lookup::unknown;
}

}  // namespace xpath::detail
