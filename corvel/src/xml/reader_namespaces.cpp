/*
 * Binds prefixes to namespace names and takes the bindings back element by element. declare()
 * pushes onto the prefix's stack and logs the map node in bindings_; a mark keeps the log's length
 * from before the element's first declaration. pop_scope() unwinds the log to that length, so an
 * element's scope must be popped before a sibling declares at the same depth.
 */
#include "xml/reader_namespaces.hpp"

namespace corvel::detail {

void ReaderNamespaces::declare(std::uint64_t depth, std::string_view prefix,
                               std::string_view name) {
  if (marks_.empty() || marks_.back().depth != depth) marks_.push_back({depth, bindings_.size()});
  auto it = map_.find(prefix);
  if (it == map_.end()) it = map_.emplace(std::string(prefix), std::vector<Binding>{}).first;
  std::vector<Binding>& stack = it->second;
  bool previous = !stack.empty() && !stack.back().name.empty();
  stack.push_back({std::string(name), fnv1a(name)});
  if (prefix != "xml") {
    // Rebinding a bound prefix adds 1 and takes 1; undeclaring it nets minus 1; undeclaring an
    // unbound one nets 0.
    in_scope_ = in_scope_ + 1 - (previous ? 1 : 0) - (name.empty() ? 1 : 0);
  }
  bindings_.push_back(&*it);
}

bool ReaderNamespaces::pop_scope() {
  if (marks_.empty()) return false;
  Mark mark = marks_.back();
  marks_.pop_back();
  while (bindings_.size() > mark.length) {
    Map::value_type* entry = bindings_.back();
    bindings_.pop_back();
    std::vector<Binding>& stack = entry->second;
    bool removed = !stack.back().name.empty();
    stack.pop_back();
    if (entry->first != "xml") {
      bool now = !stack.empty() && !stack.back().name.empty();
      in_scope_ = in_scope_ - (removed ? 1 : 0) + (now ? 1 : 0);
    }
    if (stack.empty()) {
      // The cache may point into the node about to be erased, so it is emptied first.
      for (Recent& r : recent_) r = Recent{};
      map_.erase(map_.find(std::string_view(entry->first)));
    }
  }
  return true;
}

std::optional<ReaderNamespaces::Resolved> ReaderNamespaces::resolve(std::string_view prefix) const {
  if (prefix == "xml") {
    static const std::uint64_t kXmlHash = fnv1a(kXmlNamespace);
    return Resolved{kXmlHash, kXmlNamespace};
  }
  const Map::value_type* node = nullptr;
  for (const Recent& r : recent_) {
    if (r.prefix && *r.prefix == prefix) {
      node = r.node;
      break;
    }
  }
  if (!node) {
    auto it = map_.find(prefix);
    if (it == map_.end()) return std::nullopt;
    node = &*it;
    recent_[next_recent_++ % 4] = Recent{&it->first, node};
  }
  const std::vector<Binding>& stack = node->second;
  if (stack.empty() || stack.back().name.empty()) return std::nullopt;
  // The name is a view into the binding, so it must not be kept across later declarations or pops.
  return Resolved{stack.back().hash, stack.back().name};
}

}  // namespace corvel::detail
