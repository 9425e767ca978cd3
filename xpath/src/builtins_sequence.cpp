// The functions on sequences.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "builtins.hpp"

namespace xpath::detail::builtin {

namespace {

// A key under which values that distinct-values treats as equal collide.
std::string distinct_key(const Item& it) {
  switch (it.type()) {
    case ItemType::string:
    case ItemType::untyped_atomic: {
      std::string k = "s";
      k += ItemAccess::str(it);
      return k;
    }
    case ItemType::boolean:
      return ItemAccess::boolean_of(it) ? "bt" : "bf";
    case ItemType::date: {
      std::string k = "d";
      k += std::to_string(ItemAccess::date_of(it).instant());
      return k;
    }
    case ItemType::integer:
    case ItemType::decimal: {
      std::string k = "n";
      k += decimal_to_string(to_decimal(it));
      return k;
    }
    case ItemType::double_: {
      double d = ItemAccess::dbl_of(it);
      if (std::isnan(d)) return "nan";
      if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
      std::string k = "n";
      k += decimal_to_string(decimal_from_double(d));
      return k;
    }
    default:
      return "?";
  }
}

}  // namespace

void count(BuiltinCall& c) {
  auto& st = c.stack();
  if (c.arg(0).kind == ExprKind::name_lookup && c.arg(0).kids.empty()) {
    // count(//name): the size of the index entry.
    c.push_int(static_cast<std::int64_t>(c.name_lookup_size(0)));
    return;
  }
  std::size_t s = st.size();
  c.eval(0);
  std::size_t n = st.size() - s;
  c.cut(s);
  c.push_int(static_cast<std::int64_t>(n));
}

void data(BuiltinCall& c) {
  auto& st = c.stack();
  if (c.arity() > 0) {
    c.atomized(0);
    return;
  }
  if (!c.f.present) raise("XPDY0002", "the context item is absent");
  std::size_t s = st.size();
  c.push(c.f.item);
  c.atomize(s);
}

void distinct_values(BuiltinCall& c) {
  auto& st = c.stack();
  std::size_t s = c.atomized(0);
  // A decimal and a double compare after promotion to double, so a decimal whose double
  // equals a double of the input joins that double's group, and the group keeps the
  // double: no two results then compare equal, and each dropped item equals a kept one.
  std::unordered_set<std::string> doubles;
  for (std::size_t i = s; i < st.size(); ++i) {
    if (st[i].type() == ItemType::double_) doubles.insert(distinct_key(st[i]));
  }
  std::unordered_map<std::string, std::size_t> seen;  // key, slot of the kept item
  seen.reserve(st.size() - s);
  std::size_t w = s;
  for (std::size_t i = s; i < st.size(); ++i) {
    c.check_cancel();
    const Item v = st[i];
    std::string key = distinct_key(v);
    if (!doubles.empty() && (v.type() == ItemType::integer || v.type() == ItemType::decimal)) {
      std::string promoted = distinct_key(ItemAccess::dbl(to_double(v)));
      if (doubles.count(promoted)) key = std::move(promoted);
    }
    auto [at, fresh] = seen.try_emplace(std::move(key), w);
    if (fresh) {
      st[w++] = v;
    } else if (v.type() == ItemType::double_ && st[at->second].type() != ItemType::double_) {
      st[at->second] = v;
    }
  }
  c.cut(w);
}

void empty(BuiltinCall& c) { c.push_bool(!c.nonempty(0)); }

void exists(BuiltinCall& c) { c.push_bool(c.nonempty(0)); }

void reverse(BuiltinCall& c) {
  auto& st = c.stack();
  std::size_t s = st.size();
  c.eval(0);
  std::reverse(st.begin() + static_cast<std::ptrdiff_t>(s), st.end());
}

}  // namespace xpath::detail::builtin
