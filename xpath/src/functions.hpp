// The catalog of built-in functions: fn functions and xs constructor functions, each row with
// its arity and the function that implements it. Internal.
#pragma once

#include <cstdint>
#include <string_view>

#include "ast.hpp"

namespace xpath::detail {

enum class Fn : std::uint8_t {
  abs,
  boolean,
  codepoints_to_string,
  concat,
  contains,
  count,
  data,
  distinct_values,
  empty,
  ends_with,
  exists,
  false_,
  last,
  local_name,
  matches,
  name,
  normalize_space,
  not_,
  number,
  path,
  position,
  replace,
  reverse,
  round,
  starts_with,
  string,
  string_join,
  string_length,
  string_to_codepoints,
  substring,
  substring_after,
  substring_before,
  sum,
  tokenize,
  translate,
  true_,
  upper_case,
  constructor,  // xs:T($x): $x cast as T?
};

struct BuiltinCall;
using BuiltinImpl = void (*)(BuiltinCall&);

struct FunctionDef {
  std::string_view name;  // local name
  bool xs;                // in the XML Schema namespace, else in fn
  std::uint8_t min_arity;
  std::uint8_t max_arity;  // kVariadic: any number from min_arity
  Fn id;
  AtomicType type;          // constructor: its target type
  bool focus_without_args;  // the zero-argument form reads the context item
  BuiltinImpl impl;
};

inline constexpr std::uint8_t kVariadic = 255;

enum class Lookup { found, wrong_arity, unknown };

// Finds a function by namespace, local name and arity.
Lookup find_function(bool xs, std::string_view local, std::size_t arity, const FunctionDef*& out);

// A function's place in the catalog, and the function at a place (null past the end): how
// stored queries name their functions.
std::uint32_t function_index(const FunctionDef& f);
// The catalog of the built-in functions (functions.cpp).
inline constexpr std::uint32_t kCatalogSize = 44;
extern const FunctionDef kCatalog[kCatalogSize];
// Inline: every call and every test of a call's function reads it.
inline const FunctionDef* function_at(std::uint32_t index) {
  return index < kCatalogSize ? &kCatalog[index] : nullptr;
}

}  // namespace xpath::detail
