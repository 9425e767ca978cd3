// OnDemandTable: a hash table that a set read from a schema image fills on first use. The
// build of a set keeps tables that only the build itself reads (which document defined each
// global component, and where it came from), and per namespace the tables of its global
// components, of which validation reads a few (the root element's, a type named by xsi:type);
// a set read back from an image leaves them in the image until something asks.
//
//   OnDemandTable<std::unordered_map<K, V>> t;
//   t[k] = v;                                  // like the map itself
//   if (auto it = t.find(k); it != t.end()) ...
//   const auto& all = t.map();                 // the whole map, filled
//
// Only the members listed here exist, each of which fills the table first, so nothing can
// read a table that is still waiting. A table is filled by one thread at a time under a
// once-flag and then read from any thread; changing it belongs to one thread, as with the map.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "base/once.hpp"

namespace corvel {

template <class Map>
class OnDemandTable {
 public:
  using key_type = typename Map::key_type;
  using mapped_type = typename Map::mapped_type;
  using value_type = typename Map::value_type;
  using iterator = typename Map::iterator;
  using const_iterator = typename Map::const_iterator;

  OnDemandTable() = default;
  OnDemandTable(const OnDemandTable& other) : map_(other.map()) {}
  OnDemandTable(OnDemandTable&&) noexcept = default;
  OnDemandTable& operator=(const OnDemandTable& other) {
    if (this != &other) *this = OnDemandTable(other);
    return *this;
  }
  OnDemandTable& operator=(OnDemandTable&&) noexcept = default;

  Map& map() {
    fill();
    return map_;
  }
  const Map& map() const {
    fill();
    return map_;
  }

  iterator find(const key_type& key) { return map().find(key); }
  const_iterator find(const key_type& key) const { return map().find(key); }
  iterator begin() { return map().begin(); }
  iterator end() { return map().end(); }
  const_iterator begin() const { return map().begin(); }
  const_iterator end() const { return map().end(); }
  mapped_type& operator[](const key_type& key) { return map()[key]; }
  const mapped_type& at(const key_type& key) const { return map().at(key); }
  std::size_t count(const key_type& key) const { return map().count(key); }
  bool empty() const { return map().empty(); }
  std::size_t size() const { return map().size(); }
  template <class... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    return map().emplace(std::forward<Args>(args)...);
  }
  std::size_t erase(const key_type& key) { return map().erase(key); }

 private:
  friend struct SchemaImageAccess;  // leaves the table to a source in the image

  // The flag spares each lookup of a filled table the once-flag's call.
  struct Once {
    base::OnceFlag flag;
    std::atomic<bool> done{false};
  };
  void fill() const {
    if (!source_ || once_->done.load(std::memory_order_acquire)) return;
    base::call_once(once_->flag, [this] { source_(map_); });
    once_->done.store(true, std::memory_order_release);
  }

  mutable Map map_;
  std::function<void(Map&)> source_;  // fills the empty map; none for a table built here
  std::unique_ptr<Once> once_;
};

}  // namespace corvel
