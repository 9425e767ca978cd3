// The location paths of an invoice's fields, such as /Invoice/cac:InvoiceLine[2]/cbc:ID.
//
//   auto table = std::make_shared<LocationTable>();          // one per reading of an invoice
//   const auto line = table->add(LocationTable::kTop, table->name("Invoice"), 0);
//   const auto id = table->add(table->add(line, table->name("cac:InvoiceLine"), 2),
//                              table->name("cbc:ID"), 0);
//   LocationPath path(table, id);
//   path.text();                                             //
//   "/Invoice/cac:InvoiceLine[2]/cbc:ID" LocationPath written("/r/b"); // a path given as text
//
// A table holds each element once with its parent, its step name and its position, so the
// fields of one invoice share the paths of the elements above them and a path is written out
// only when it is asked for. A LocationPath is a small value that keeps its table alive; two
// paths are equal when their texts are.
//
// Thread safety: a table is filled by one thread (the reader); once the fields are handed on,
// nothing adds to it, and paths may then be read from any number of threads.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fakturo {

class LocationTable {
 public:
  // The parent of a root element.
  static constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();

  // The id of a step name ("cbc:ID"), the same for the same text.
  std::uint32_t name(std::string_view text);

  // The id of a step name entered without looking for an equal one, for a caller that keeps
  // the id of each name it asks for: name() does not find it, and a text added so twice gets
  // two ids.
  std::uint32_t add_name(std::string_view text);

  // Adds an element below `parent` (an earlier element, or kTop), written as its step name
  // followed by "[position]" unless position is 0. Returns the element's id.
  std::uint32_t add(std::uint32_t parent, std::uint32_t name, std::uint32_t position);

  // Adds a path given as its whole text. Returns its id.
  std::uint32_t add_text(std::string_view text);

  // Makes room for this many elements in all, so that a long invoice's table is not copied as
  // it grows.
  void reserve(std::size_t elements);

  // "/" and the step of every element from the top down to this one; a path added as text
  // as it was given.
  std::string text(std::uint32_t element) const;

  std::size_t size() const { return elements_.size(); }

 private:
  // A parent that marks a path added as text: its name is the whole path.
  static constexpr std::uint32_t kWholeText = kTop - 1;

  struct Element {
    std::uint32_t parent;
    std::uint32_t name;
    std::uint32_t position;
  };

  // A copy of the text in the blocks, which never move: the names are views of them.
  std::string_view keep(std::string_view text);

  std::vector<Element> elements_;
  std::vector<std::string_view> names_;
  std::unordered_map<std::string_view, std::uint32_t> name_ids_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // in the last block
  std::size_t free_size_ = 0;
};

class LocationPath {
 public:
  LocationPath() = default;  // the empty path
  LocationPath(std::shared_ptr<const LocationTable> table, std::uint32_t element)
      : table_(std::move(table)), element_(element) {}
  // A path given as text (tests and hand-made fields); "" is the empty path.
  LocationPath(std::string_view text);
  LocationPath(const std::string& text) : LocationPath(std::string_view(text)) {}
  LocationPath(const char* text) : LocationPath(std::string_view(text)) {}

  std::string text() const { return table_ ? table_->text(element_) : std::string(); }
  explicit operator std::string() const { return text(); }

  friend bool operator==(const LocationPath& a, const LocationPath& b) {
    return (a.table_ == b.table_ && a.element_ == b.element_) || a.text() == b.text();
  }
  friend bool operator==(const LocationPath& a, std::string_view b) { return a.text() == b; }
  friend bool operator==(const LocationPath& a, const std::string& b) { return a.text() == b; }
  friend bool operator==(const LocationPath& a, const char* b) {
    return a.text() == std::string_view(b);
  }

 private:
  std::shared_ptr<const LocationTable> table_;
  std::uint32_t element_ = 0;
};

std::ostream& operator<<(std::ostream& out, const LocationPath& path);

}  // namespace fakturo
