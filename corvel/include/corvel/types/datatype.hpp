// The 48 built-in datatypes (codes 13-60) behind one interface, and the process-wide registry
// that holds one shared object per code.
//
//   const Datatype* dt = datatype_for(BuiltInType::Date);
//   auto v = dt->parse(" 2024-02-29 ");            // TypedValue of kind Date
//   FacetSet f; f.min_inclusive = BoundFacet{"2024-03-01"};
//   auto r = dt->validate("2024-02-29", f);        // ValueError: minInclusive violation
//
// The registry is built once on first use (any thread may trigger it) and is read without
// locks afterwards. Datatype objects hold no state; their operations are pure and may run on
// several threads at once.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "base/result.hpp"
#include "corvel/schema/facet_set.hpp"
#include "corvel/types/builtin_type.hpp"
#include "corvel/types/typed_value.hpp"
#include "corvel/types/value_error.hpp"

namespace corvel {

using ValueResult = base::Result<TypedValue, ValueError>;

class Datatype {
 public:
  virtual ~Datatype() = default;
  // The local name ("decimal", "NMTOKENS").
  virtual std::string_view name() const = 0;
  virtual BuiltInType type_code() const = 0;
  virtual Primitive primitive() const = 0;
  virtual WhiteSpace white_space() const = 0;
  // The lexical check and value construction without facets. Errors carry the text as passed.
  virtual ValueResult parse(std::string_view text) const = 0;
  // The lexical check, the value and the facets of the set that this datatype enforces.
  virtual ValueResult validate(std::string_view text, const FacetSet& facets) const = 0;
  // validate (or parse when `facets` is null) for a caller that reads no value's payload: the
  // same errors, and a value whose payload may be left empty. Base64 octets, megabytes of an
  // attachment at times, are then counted but not kept.
  virtual ValueResult check(std::string_view text, const FacetSet* facets) const {
    return facets ? validate(text, *facets) : parse(text);
  }
  // Which facet names apply to this datatype (informative; schema checks decide by themselves).
  virtual bool facet_applicable(std::string_view facet_name) const = 0;
};

// A table of 62 optional shared datatypes indexed by code.
class DatatypeRegistry {
 public:
  // Stores the object in the slot of its type code, replacing any earlier one. Codes above 61
  // are ignored.
  void register_datatype(std::shared_ptr<const Datatype> datatype);
  // The object of a code, or null when the code has none.
  const Datatype* find(BuiltInType code) const;
  std::shared_ptr<const Datatype> shared(BuiltInType code) const;

 private:
  std::array<std::shared_ptr<const Datatype>, kBuiltinTypeCount> slots_;
};

// A fresh registry with the 48 built-in datatypes.
DatatypeRegistry make_builtin_registry();
// The process-wide registry, built once.
const DatatypeRegistry& builtin_registry();
// Shorthand for builtin_registry().find(code).
const Datatype* datatype_for(BuiltInType code);

// The xs:language lexical form: [a-zA-Z]{1,8}(-[a-zA-Z0-9]{1,8})*.
bool is_valid_language(std::string_view text);

// The lexical form of xs:float and xs:double ("INF", "-INF", "NaN", decimals with exponent).
bool is_float_lexical(std::string_view text);
// The number or the message "Invalid xs:double lexical form: '{}'" (float likewise); correctly
// rounded from the text.
base::Result<double, std::string> parse_double(std::string_view text);
base::Result<float, std::string> parse_float(std::string_view text);
// Positional display for facet messages: "NaN", "INF", "-INF", shortest digits, no exponent.
std::string format_double(double value);
std::string format_float(float value);

// The decimal reader: `text` as given, `collapsed` its collapsed form. A decimal beyond the
// 96-bit capacity becomes a String-kind value of code 25 with its exact canonical text.
ValueResult parse_decimal(std::string_view text, std::string_view collapsed);

}  // namespace corvel
