// The numeric functions: abs and round keep the type, sum adds with the arithmetic operators'
// promotion, number never fails.
#include <cmath>
#include <limits>

#include "builtins.hpp"

namespace xpath::detail::builtin {

void abs(BuiltinCall& c) {
  Item v;
  if (!c.numeric_opt(0, v)) return;
  switch (v.type()) {
    case ItemType::double_:
      // fabs also turns negative zero into zero and leaves NaN as NaN.
      c.push(ItemAccess::dbl(std::fabs(ItemAccess::dbl_of(v))));
      return;
    case ItemType::integer:
    case ItemType::decimal: {
      // The sign is read from whichever form holds the value. For a small decimal that is the
      // unscaled number, -15 for -1.5, whose sign is the same at any scale.
      bool neg = ItemAccess::big(v)
                     ? (v.type() == ItemType::integer ? ItemAccess::big_int(v).sign() < 0
                                                      : ItemAccess::big_dec(v).sign() < 0)
                     : ItemAccess::small(v) < 0;
      c.push(neg ? negate_number(v, c.store()) : v);
      return;
    }
    default:
      return;
  }
}

void number(BuiltinCall& c) {
  Item v;
  if (c.arity() == 0) {
    if (!c.f.present) raise("XPDY0002", "the context item is absent");
    v = c.atomize_one(c.f.item);
  } else if (!c.atomic_opt(0, v, "the argument of fn:number")) {
    // The empty sequence gives NaN, not an empty result as in abs and round.
    c.push(ItemAccess::dbl(std::numeric_limits<double>::quiet_NaN()));
    return;
  }
  double d = std::numeric_limits<double>::quiet_NaN();
  // Asking castable first turns text such as "abc" into NaN, where cast alone would raise.
  if (castable(v, AtomicType::double_, c.store()))
    d = to_double(cast(v, AtomicType::double_, c.store()));
  c.push(ItemAccess::dbl(d));
}

void round(BuiltinCall& c) {
  Item v;
  if (!c.numeric_opt(0, v)) return;
  switch (v.type()) {
    case ItemType::double_:
      c.push(ItemAccess::dbl(round_double(ItemAccess::dbl_of(v))));
      return;
    case ItemType::integer:
      c.push(v);
      return;
    default:
      if (!ItemAccess::big(v) && ItemAccess::scale(v) == 0) {
        c.push(v);
        return;
      }
      if (!ItemAccess::big(v)) {
        // floor((2c + p) / 2p) with p = 10^scale: half toward positive infinity.
        __int128 p = 1;
        for (std::uint32_t i = 0; i < ItemAccess::scale(v); ++i) p *= 10;
        // For 2.5, c is 25 and p is 10, so 60 / 20 gives 3; for -2.5, -40 / 20 gives -2. The
        // 128-bit type keeps the doubling from overflowing.
        const __int128 n = __int128{ItemAccess::small(v)} * 2 + p, d = p * 2;
        __int128 q = n / d;
        // Division truncates toward zero, so an inexact negative quotient is lowered to get the
        // floor: -2.6 gives -42 / 20, which truncates to -2 and becomes -3.
        if (n % d != 0 && n < 0) --q;
        c.push(ItemAccess::decimal(static_cast<std::int64_t>(q), 0));
        return;
      }
      c.push(c.store().decimal(round_half_up(to_decimal(v))));
      return;
  }
}

void sum(BuiltinCall& c) {
  auto& st = c.stack();
  std::size_t s = c.atomized(0);
  std::size_t n = st.size() - s;
  if (n == 0) {
    c.cut(s);
    if (c.arity() > 1) {
      // The second argument's items are left on the stack as the result, with no numeric check.
      c.atomized(1);
    } else {
      c.push_int(0);
    }
    return;
  }
  Item total;
  for (std::size_t i = s; i < st.size(); ++i) {
    Item v = st[i];
    if (v.type() == ItemType::untyped_atomic) v = cast(v, AtomicType::double_, c.store());
    if (!is_numeric(v.type())) {
      raise("FORG0006", "fn:sum over a value of type " + std::string(type_name(v.type())));
    }
    // The first item becomes the total unchanged, so the sum of a single value keeps its type.
    total = i == s ? v : arithmetic(total, v, ArithOp::add, c.store());
    // Looks for cancellation at the first item and then once every 1024.
    if (((i - s) & 1023) == 0) c.check_cancel();
  }
  c.cut(s);
  c.push(total);
}

}  // namespace xpath::detail::builtin
