// Operations on atomic items: casting, comparison, arithmetic, canonical text. Failures throw
// DynamicError (caught at the evaluator boundary). Internal.
#pragma once

#include <string>
#include <string_view>

#include "ast.hpp"
#include "item.hpp"

namespace xpath::detail {

struct DynamicError {
  const char* code;
  std::string message;
};

[[noreturn]] void raise(const char* code, std::string message);

// Results of operations allocate large numbers and texts here.
class ValueStore {
 public:
  explicit ValueStore(Arena& arena) : arena_(arena) {}
  Item integer(const BigInt& v);
  Item integer(std::int64_t v) { return ItemAccess::integer(v); }
  Item decimal(Decimal d);
  Item text(ItemType t, std::string_view s) { return ItemAccess::text(t, arena_.store(s)); }
  Arena& arena() { return arena_; }

 private:
  Arena& arena_;
};

// The item with its text or large number copied into `arena`, for a value kept beyond the
// evaluation that made it. Nodes, booleans, small numbers and dates are returned as they are.
Item kept_copy(const Item& it, Arena& arena);

bool is_numeric(ItemType t);
// The item's type is t or derived from it (integer from decimal, everything from anyAtomic).
bool derives_from(ItemType t, AtomicType target);
std::string_view type_name(ItemType t);

// Canonical text of an atomic item; node and function items are not atomic.
std::string canonical_text(const Item& it);
// The text of a string or untypedAtomic item, or canonical_text appended to scratch.
std::string_view text_of(const Item& it, std::string& scratch);

BigInt to_big(const Item& integer_item);
Decimal to_decimal(const Item& numeric_item);  // integer or decimal
double to_double(const Item& numeric_item);    // integer, decimal or double

// cast as T. Throws FORG0001 (bad lexical form), XPTY0004 (no cast between the types),
// FOCA0002 (NaN or INF to a decimal type), FODT0001 (date out of range).
Item cast(const Item& in, AtomicType to, ValueStore& out);
// castable as T: the same without raising.
bool castable(const Item& in, AtomicType to, ValueStore& out);

// Value comparison of two atomic items (untypedAtomic already converted as the operator
// requires). Throws XPTY0004 for types that do not compare. NaN compares false (ne: true).
bool compare_values(const Item& a, const Item& b, CmpOp op);
// The general comparison of two atomized sequences: the pairs in order (each x with every y), the
// first true pair decides. An untypedAtomic compared with a number is cast to xs:double, with a
// boolean or date to that type, and stays a string otherwise; a failed cast, or types that do not
// compare, raise before any later pair is looked at.
bool compare_general(const Item* xs, std::size_t nx, const Item* ys, std::size_t ny, CmpOp op,
                     ValueStore& store);
// eq as deep-equal and distinct-values use it: NaN equals NaN, incomparable types are unequal.
bool same_value(const Item& a, const Item& b);

// Arithmetic on two numeric items (already converted from untypedAtomic).
Item arithmetic(const Item& a, const Item& b, ArithOp op, ValueStore& out);
Item negate_number(const Item& a, ValueStore& out);

}  // namespace xpath::detail
