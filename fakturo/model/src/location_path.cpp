/*
 * Stores element paths as small records in a table and turns them back into text on demand. Each
 * record holds its parent's index, a name id and a position, so text() climbs to the top and then
 * writes the chain downwards. The characters of the names lie in blocks that stay put while the
 * table grows, which keeps the views into them valid.
 */
#include "fakturo/model/location_path.hpp"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "base/huge_pages.hpp"

namespace fakturo {

std::string_view LocationTable::keep(std::string_view text) {
  // What is left of the current block is given up once a text does not fit, since a kept text must
  // be contiguous.
  if (text.size() > free_size_) {
    // Blocks grow with the table: a path given as text gets a small one, an invoice a few.
    constexpr std::size_t kFirstBlock = 64;
    constexpr std::size_t kLargestBlock = std::size_t{1} << 16;
    const std::size_t grown = std::min(kFirstBlock << blocks_.size(), kLargestBlock);
    // The first blocks have 64, 128 and 256 bytes; a text longer than the planned block gets one
    // of exactly its own size.
    const std::size_t size = std::max(grown, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = blocks_.back().get();
    free_size_ = size;
  }
  // Before the first block free_ may be null, and memcpy must not be given a null pointer even for
  // zero bytes.
  if (!text.empty()) std::memcpy(free_, text.data(), text.size());
  const std::string_view kept(free_, text.size());
  free_ += text.size();
  free_size_ -= text.size();
  return kept;
}

std::uint32_t LocationTable::add_name(std::string_view text) {
  names_.push_back(keep(text));
  return static_cast<std::uint32_t>(names_.size() - 1);
}

std::uint32_t LocationTable::name(std::string_view text) {
  if (auto known = name_ids_.find(text); known != name_ids_.end()) return known->second;
  const std::uint32_t id = add_name(text);
  // The key comes from the table's own copy, as the caller may reuse the storage behind text.
  name_ids_.emplace(names_.back(), id);
  return id;
}

std::uint32_t LocationTable::add(std::uint32_t parent, std::uint32_t name, std::uint32_t position) {
  elements_.push_back({parent, name, position});
  return static_cast<std::uint32_t>(elements_.size() - 1);
}

void LocationTable::reserve(std::size_t elements) {
  base::reserve_in_huge_pages(elements_, elements);
}

std::uint32_t LocationTable::add_text(std::string_view text) {
  return add(kWholeText, name(text), 0);
}

std::string LocationTable::text(std::uint32_t element) const {
  // An element made by add_text holds a complete path as its name, so it is returned as it is,
  // without slashes.
  if (elements_[element].parent == kWholeText) return std::string(names_[elements_[element].name]);
  // Up to the top first, then written downwards; iterative, whatever the depth.
  std::vector<std::uint32_t> chain;
  std::size_t size = 0;
  for (std::uint32_t e = element; e != kTop; e = elements_[e].parent) {
    chain.push_back(e);
    // One byte for the slash, and 12 for two brackets and the up to ten digits of a 32-bit
    // position.
    size += 1 + names_[elements_[e].name].size() + (elements_[e].position ? 12 : 0);
  }
  std::string out;
  out.reserve(size);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Element& e = elements_[*it];
    out += '/';
    out += names_[e.name];
    // Position 0 means that none is written: names A and B with positions 0 and 2 give "/A/B[2]".
    if (e.position) {
      out += '[';
      out += std::to_string(e.position);
      out += ']';
    }
  }
  return out;
}

LocationPath::LocationPath(std::string_view text) {
  // An empty path needs no table and so allocates nothing.
  if (text.empty()) return;
  auto table = std::make_shared<LocationTable>();
  element_ = table->add_text(text);
  table_ = std::move(table);
}

std::ostream& operator<<(std::ostream& out, const LocationPath& path) { return out << path.text(); }

}  // namespace fakturo
