/*
 * Keeps the built-in datatypes in slots indexed by type code and serves them from one shared
 * registry, filled on first use by the text, numeric and temporal groups. Lookups give null for a
 * code out of range or without a datatype.
 */
#include "types/datatype_base.hpp"

namespace corvel {

void DatatypeRegistry::register_datatype(std::shared_ptr<const Datatype> datatype) {
  const auto code = code_of(datatype->type_code());
  // A code out of range is dropped silently, and a later registration replaces an earlier one.
  if (code < kBuiltinTypeCount) slots_[code] = std::move(datatype);
}

const Datatype* DatatypeRegistry::find(BuiltInType code) const {
  const auto i = code_of(code);
  return i < kBuiltinTypeCount ? slots_[i].get() : nullptr;
}

std::shared_ptr<const Datatype> DatatypeRegistry::shared(BuiltInType code) const {
  const auto i = code_of(code);
  return i < kBuiltinTypeCount ? slots_[i] : nullptr;
}

DatatypeRegistry make_builtin_registry() {
  DatatypeRegistry r;
  types::register_text_datatypes(r);
  types::register_numeric_datatypes(r);
  types::register_temporal_datatypes(r);
  return r;
}

const DatatypeRegistry& builtin_registry() {
  static const DatatypeRegistry registry = make_builtin_registry();
  return registry;
}

const Datatype* datatype_for(BuiltInType code) { return builtin_registry().find(code); }

}  // namespace corvel
