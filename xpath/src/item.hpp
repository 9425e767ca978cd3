// The inside of Item: constructors, readers and the heap objects that large values and
// function items refer to. Internal to the engine.
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "date.hpp"
#include "numeric.hpp"
#include "xpath/value.hpp"

namespace xpath::detail {

struct Expr;

// A function item: an inline function with the values of the variables it captured.
struct Closure {
  const Expr* function = nullptr;     // the InlineFunction expression
  std::vector<Item> values;           // captured values, concatenated
  std::vector<std::uint32_t> bounds;  // captured variable k holds values[bounds[k], bounds[k+1])
};

inline constexpr std::uint8_t kBig = 1;
inline constexpr std::uint8_t kHasTz = 2;

struct ItemAccess {
  static Item make(ItemType t) {
    Item it;
    it.type_ = t;
    return it;
  }
  static Item node(const Document* doc, NodeId id) {
    Item it = make(ItemType::node);
    it.u_.p = doc;
    it.n_ = id;
    return it;
  }
  static Item text(ItemType t, std::string_view s) {
    Item it = make(t);
    it.u_.s = s.data();
    it.n_ = static_cast<std::uint32_t>(s.size());
    return it;
  }
  static Item boolean(bool b) {
    Item it = make(ItemType::boolean);
    it.u_.i = b;
    return it;
  }
  static Item integer(std::int64_t v) {
    Item it = make(ItemType::integer);
    it.u_.i = v;
    return it;
  }
  static Item big_integer(const BigInt* v) {
    Item it = make(ItemType::integer);
    it.u_.p = v;
    it.flags_ = kBig;
    return it;
  }
  // A normalized small decimal: coef * 10^-scale.
  static Item decimal(std::int64_t coef, std::uint32_t scale) {
    Item it = make(ItemType::decimal);
    it.u_.i = coef;
    it.n_ = scale;
    return it;
  }
  static Item big_decimal(const Decimal* v) {
    Item it = make(ItemType::decimal);
    it.u_.p = v;
    it.flags_ = kBig;
    return it;
  }
  static Item dbl(double d) {
    Item it = make(ItemType::double_);
    it.u_.d = d;
    return it;
  }
  static Item date(const Date& d) {
    Item it = make(ItemType::date);
    it.u_.i = d.days;
    it.flags_ = d.has_tz ? kHasTz : 0;
    it.extra_ = d.tz;
    return it;
  }
  static Item function(const Closure* c) {
    Item it = make(ItemType::function);
    it.u_.p = c;
    return it;
  }

  static const Document* doc(const Item& it) { return static_cast<const Document*>(it.u_.p); }
  static NodeId id(const Item& it) { return it.n_; }
  static std::string_view str(const Item& it) { return std::string_view(it.u_.s, it.n_); }
  static bool boolean_of(const Item& it) { return it.u_.i != 0; }
  static bool big(const Item& it) { return (it.flags_ & kBig) != 0; }
  static std::int64_t small(const Item& it) { return it.u_.i; }
  static std::uint32_t scale(const Item& it) { return it.n_; }
  static const BigInt& big_int(const Item& it) { return *static_cast<const BigInt*>(it.u_.p); }
  static const Decimal& big_dec(const Item& it) { return *static_cast<const Decimal*>(it.u_.p); }
  static double dbl_of(const Item& it) { return it.u_.d; }
  static Date date_of(const Item& it) {
    return Date{it.u_.i, (it.flags_ & kHasTz) != 0, it.extra_};
  }
  static const Closure* closure(const Item& it) { return static_cast<const Closure*>(it.u_.p); }
};

// Owner of everything items of one evaluation point to: computed strings, large numbers and
// function items. Reset between evaluations unless a result still refers to it.
class Arena {
 public:
  std::string_view store(std::string_view s) {
    if (s.empty()) return std::string_view();
    if (s.size() > kChunk / 4) {
      objects_ = true;
      large_.emplace_back(s);
      return large_.back();
    }
    if (next_chunk_ == 0 || used_ + s.size() > kChunk) {
      if (next_chunk_ < chunks_.size()) {
        ++next_chunk_;
      } else {
        // Not zeroed: only the bytes stored are read, and untouched pages stay unmapped.
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunk));
        next_chunk_ = chunks_.size();
      }
      used_ = 0;
    }
    char* p = chunks_[next_chunk_ - 1].get() + used_;
    std::memcpy(p, s.data(), s.size());
    used_ += s.size();
    bytes_ += s.size();
    return std::string_view(p, s.size());
  }
  const BigInt* store(BigInt v) {
    objects_ = true;
    ints_.push_back(std::move(v));
    return &ints_.back();
  }
  const Decimal* store(Decimal v) {
    objects_ = true;
    decimals_.push_back(std::move(v));
    return &decimals_.back();
  }
  Closure* new_closure() {
    objects_ = true;
    closures_.emplace_back();
    return &closures_.back();
  }
  std::size_t bytes() const { return bytes_ + large_bytes(); }

  // Cheap when nothing was stored: most evaluations store nothing, and every one resets.
  void reset() {
    next_chunk_ = 0;
    used_ = 0;
    bytes_ = 0;
    if (!objects_) return;
    objects_ = false;
    large_.clear();
    ints_.clear();
    decimals_.clear();
    closures_.clear();
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{64} * 1024;
  std::size_t large_bytes() const {
    std::size_t n = 0;
    for (const auto& s : large_) n += s.size();
    return n;
  }
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t next_chunk_ = 0;  // chunks in use
  std::size_t used_ = 0;        // bytes used of the last chunk in use
  std::size_t bytes_ = 0;
  bool objects_ = false;  // anything in the deques below
  std::deque<std::string> large_;
  std::deque<BigInt> ints_;
  std::deque<Decimal> decimals_;
  std::deque<Closure> closures_;
};

}  // namespace xpath::detail
