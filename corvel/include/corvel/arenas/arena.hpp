// Generational arenas: the slot containers in which a schema set keeps its components, and
// the typed keys that name a slot at one version.
//
//   Arena<SimpleTypeDef, SimpleTypeKey> types;
//   SimpleTypeKey k = types.insert(def);        // index 0, version 1
//   const SimpleTypeDef* d = types.get(k);      // the record
//   types.remove(k);                            // k goes stale: get(k) == nullptr
//   for (auto [key, def] : types) ...           // live slots in ascending index
//
// A key is (slot index, slot version); versions are odd while a slot is live and even while
// it is free, so a removed or reused slot never answers an old key. Records are held by
// pointer; an arena read back from a schema image (image/schema_image.hpp) reads each record
// from the image when it is first asked for. An arena belongs to one thread while it changes;
// once filled it may be read from any thread, records on demand included.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvel {

// One key type per arena; Tag only keeps the types apart and names them in debug output.
template <class Tag>
struct SlotKey {
  static constexpr std::uint32_t kNullIndex = 0xFFFFFFFFu;
  std::uint32_t index = kNullIndex;
  std::uint32_t version = 0;  // 0 never names a live slot

  bool is_null() const { return version == 0; }
  friend bool operator==(const SlotKey&, const SlotKey&) = default;
};

struct SimpleTypeTag {
  static constexpr const char* kName = "SimpleTypeKey";
};
struct ComplexTypeTag {
  static constexpr const char* kName = "ComplexTypeKey";
};
struct ElementTag {
  static constexpr const char* kName = "ElementKey";
};
struct AttributeTag {
  static constexpr const char* kName = "AttributeKey";
};
struct AttributeGroupTag {
  static constexpr const char* kName = "AttributeGroupKey";
};
struct ModelGroupTag {
  static constexpr const char* kName = "ModelGroupKey";
};
struct NotationTag {
  static constexpr const char* kName = "NotationKey";
};
struct IdentityConstraintTag {
  static constexpr const char* kName = "IdentityConstraintKey";
};

using SimpleTypeKey = SlotKey<SimpleTypeTag>;
using ComplexTypeKey = SlotKey<ComplexTypeTag>;
using ElementKey = SlotKey<ElementTag>;
using AttributeKey = SlotKey<AttributeTag>;
using AttributeGroupKey = SlotKey<AttributeGroupTag>;
using ModelGroupKey = SlotKey<ModelGroupTag>;
using NotationKey = SlotKey<NotationTag>;
using IdentityConstraintKey = SlotKey<IdentityConstraintTag>;

// "SimpleTypeKey(57v1)"; the null key reads "SimpleTypeKey(null)".
template <class Tag>
std::string debug_string(SlotKey<Tag> key) {
  std::string s = Tag::kName;
  if (key.is_null()) return s + "(null)";
  return s + "(" + std::to_string(key.index) + "v" + std::to_string(key.version) + ")";
}

template <class Tag>
struct SlotKeyHash {
  std::size_t operator()(SlotKey<Tag> k) const {
    return std::hash<std::uint64_t>{}((std::uint64_t{k.index} << 32) | k.version);
  }
};

template <class T, class Key>
class Arena {
  struct Slot {
    std::uint32_t version = 0;  // odd: live; even: free
    std::uint32_t next_free = Key::kNullIndex;
    std::unique_ptr<T> value;  // null while free, and while a record waits in its source
  };

 public:
  Arena() = default;
  Arena(Arena&&) noexcept = default;
  Arena& operator=(Arena&&) noexcept = default;

  // Inserts a record and returns its key; a free slot is reused first. More than 2^32 - 1
  // slots stops the program.
  Key insert(T value);
  // Removes the record the key names; false when the key is stale.
  bool remove(Key key);

  // The record, or nullptr when the index is out of range or the version differs.
  const T* get(Key key) const {
    if (key.index >= slots_.size()) return nullptr;
    const Slot& s = slots_[key.index];
    if (s.version != key.version) return nullptr;
    if (pending_) fill(key.index);
    return s.value.get();
  }
  T* get(Key key) { return const_cast<T*>(static_cast<const Arena&>(*this).get(key)); }
  bool contains(Key key) const { return get(key) != nullptr; }

  // Number of live records.
  std::size_t size() const { return live_; }
  // Number of slots, live or free: an upper bound on slot indexes.
  std::size_t slot_count() const { return slots_.size(); }

  // The live keys in ascending slot index.
  std::vector<Key> keys() const {
    fill_all();
    std::vector<Key> out;
    out.reserve(live_);
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].value) out.push_back(Key{i, slots_[i].version});
    }
    return out;
  }

  template <bool Const>
  class Iter {
   public:
    using SlotVec = std::conditional_t<Const, const std::vector<Slot>, std::vector<Slot>>;
    using Ref = std::conditional_t<Const, const T&, T&>;
    using value_type = std::pair<Key, Ref>;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    Iter(SlotVec* slots, std::size_t i) : slots_(slots), i_(i) { skip(); }
    std::pair<Key, Ref> operator*() const {
      auto& s = (*slots_)[i_];
      return {Key{static_cast<std::uint32_t>(i_), s.version}, *s.value};
    }
    Iter& operator++() {
      ++i_;
      skip();
      return *this;
    }
    bool operator==(const Iter& o) const { return i_ == o.i_; }
    bool operator!=(const Iter& o) const { return i_ != o.i_; }

   private:
    void skip() {
      while (i_ < slots_->size() && !(*slots_)[i_].value) ++i_;
    }
    SlotVec* slots_;
    std::size_t i_;
  };

  Iter<true> begin() const {
    fill_all();
    return Iter<true>(&slots_, 0);
  }
  Iter<true> end() const { return Iter<true>(&slots_, slots_.size()); }
  Iter<false> begin() {
    fill_all();
    return Iter<false>(&slots_, 0);
  }
  Iter<false> end() { return Iter<false>(&slots_, slots_.size()); }

 private:
  friend struct SchemaImageAccess;  // writes the slots as they are, reads them back on demand

  // Fills the record of a live slot from the image; false when the bytes do not hold one,
  // which leaves the slot without a record.
  using Source = std::function<bool(std::uint32_t index, T& record)>;
  struct Pending {
    Source source;
    std::vector<std::atomic<bool>> filled;  // by slot index
    std::mutex mutex;
  };

  // Reads the slot's record once, whichever thread asks first.
  void fill(std::uint32_t index) const {
    if (pending_->filled[index].load(std::memory_order_acquire)) return;
    const std::lock_guard<std::mutex> lock(pending_->mutex);
    if (pending_->filled[index].load(std::memory_order_relaxed)) return;
    Slot& s = slots_[index];
    if (s.version % 2 == 1) {
      auto record = std::make_unique<T>();
      if (pending_->source(index, *record)) s.value = std::move(record);
    }
    pending_->filled[index].store(true, std::memory_order_release);
  }
  void fill_all() const {
    if (!pending_) return;
    for (std::uint32_t i = 0; i < slots_.size(); ++i) fill(i);
  }

  // Mutable for the records read on demand, which a const arena fills under pending_'s lock.
  mutable std::vector<Slot> slots_;
  std::uint32_t free_head_ = Key::kNullIndex;
  std::size_t live_ = 0;
  std::unique_ptr<Pending> pending_;
};

[[noreturn]] void arena_full();

template <class T, class Key>
Key Arena<T, Key>::insert(T value) {
  fill_all();
  if (free_head_ != Key::kNullIndex) {
    std::uint32_t i = free_head_;
    Slot& s = slots_[i];
    free_head_ = s.next_free;
    s.next_free = Key::kNullIndex;
    s.version += 1;  // even -> odd
    s.value = std::make_unique<T>(std::move(value));
    ++live_;
    return Key{i, s.version};
  }
  if (slots_.size() >= Key::kNullIndex) arena_full();
  Slot& s = slots_.emplace_back();
  s.version = 1;
  s.value = std::make_unique<T>(std::move(value));
  ++live_;
  return Key{static_cast<std::uint32_t>(slots_.size() - 1), 1};
}

template <class T, class Key>
bool Arena<T, Key>::remove(Key key) {
  if (!contains(key)) return false;
  fill_all();
  Slot& s = slots_[key.index];
  s.value.reset();
  s.version += 1;  // odd -> even
  s.next_free = free_head_;
  free_head_ = key.index;
  --live_;
  return true;
}

}  // namespace corvel

template <class Tag>
struct std::hash<corvel::SlotKey<Tag>> : corvel::SlotKeyHash<Tag> {};
