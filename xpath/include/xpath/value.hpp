// Item and Sequence: the values a query yields.
//
//   auto seq = evaluator.evaluate(query, doc.root());
//   for (const xpath::Item& item : *seq) {
//     if (item.is_node()) use(item.node());             // identity: Node == and std::hash
//     else print(item.string_value());                   // canonical text ("1.5", "1.0E6")
//   }
//   auto ok = seq->effective_boolean_value();            // or the FORG0006 error
//
// An Item is a small value (16 bytes): a node of a document, or an atomic value of one of the
// engine's types, or a function. A Sequence keeps alive what its items refer to, except the
// documents, which the caller keeps (like Node handles).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "xpath/document.hpp"
#include "xpath/error.hpp"

namespace xpath {

enum class ItemType : std::uint8_t {
  node,
  untyped_atomic,
  string,
  boolean,
  integer,
  decimal,
  double_,
  date,
  function,
};

namespace detail {
struct ItemAccess;
}

class Item {
 public:
  Item() = default;

  ItemType type() const { return type_; }
  bool is_node() const { return type_ == ItemType::node; }
  bool is_function() const { return type_ == ItemType::function; }
  bool is_atomic() const { return !is_node() && !is_function(); }

  // The node of a node item; an empty handle otherwise.
  Node node() const { return is_node() ? Node(doc_(), n_) : Node(); }

  // String value: a node's string value, an atomic value's canonical text; "" for a function.
  std::string string_value() const;

 private:
  friend struct detail::ItemAccess;
  const Document* doc_() const { return static_cast<const Document*>(u_.p); }

  union {
    std::int64_t i;
    double d;
    const char* s;
    const void* p;
  } u_{0};
  std::uint32_t n_ = 0;  // node id, string length, decimal scale
  ItemType type_ = ItemType::boolean;
  std::uint8_t flags_ = 0;
  std::int16_t extra_ = 0;  // timezone of a date in minutes
};

class Sequence {
 public:
  Sequence() = default;
  Sequence(std::vector<Item> items, std::shared_ptr<const void> keep_alive)
      : items_(std::move(items)), keep_(std::move(keep_alive)) {}

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const Item& operator[](std::size_t i) const { return items_[i]; }
  std::vector<Item>::const_iterator begin() const { return items_.begin(); }
  std::vector<Item>::const_iterator end() const { return items_.end(); }
  std::span<const Item> items() const { return items_; }

  // The effective boolean value, or FORG0006 for a sequence that has none (two or more items
  // starting with an atomic value, a single date or function).
  base::Result<bool, Error> effective_boolean_value() const;

 private:
  std::vector<Item> items_;
  std::shared_ptr<const void> keep_;
};

}  // namespace xpath
