#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/checksum.hpp"
#include "corvel/namespace/name_table.hpp"

namespace corvel {
namespace {

constexpr std::string_view kWellKnown[] = {
    "",
    "http://www.w3.org/2001/XMLSchema",
    "http://www.w3.org/2001/XMLSchema-instance",
    "http://www.w3.org/XML/1998/namespace",
    "http://www.w3.org/2000/xmlns/",
    "xs",
    "xsd",
    "xsi",
    "xml",
    "xmlns",
    "type",
    "nil",
    "schemaLocation",
    "noNamespaceSchemaLocation",
};

[[noreturn]] void fatal(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keys for each new table, drawn from the process's random seed.
void draw_keys(std::uint64_t keys[4]) {
  static std::atomic<std::uint64_t> state{base::hash_key()};
  std::uint64_t s = state.fetch_add(0x632BE59BD9B4E019ull, std::memory_order_relaxed);
  for (int i = 0; i < 4; ++i) keys[i] = splitmix(s) | 1;
}

inline std::uint64_t fold_mul(std::uint64_t a, std::uint64_t b) {
  unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

inline std::uint64_t read64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Keyed multiply-fold hash: the length first, then the bytes eight at a time, then 0xFF.
std::uint64_t keyed_hash(const std::uint64_t k[4], std::string_view s) {
  constexpr std::uint64_t kMul = 0x5851f42d4c957f2dull;
  std::uint64_t h = fold_mul(k[0] ^ s.size(), kMul);
  const char* p = s.data();
  std::size_t n = s.size();
  while (n >= 16) {
    h = fold_mul(read64(p) ^ k[1], read64(p + 8) ^ k[2]) ^ fold_mul(h, kMul);
    p += 16;
    n -= 16;
  }
  if (n >= 8) {
    h = fold_mul(read64(p) ^ k[1], h ^ k[2]);
    p += 8;
    n -= 8;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  h = fold_mul(tail ^ k[3], h ^ kMul);
  h = fold_mul(h ^ 0xFF, k[0] ^ kMul);
  unsigned rot = static_cast<unsigned>(h & 63);
  return (h >> rot) | (h << ((64 - rot) & 63));
}

// Shared (lookup) and exclusive (intern) borrows of a table.
struct SharedBorrow {
  std::atomic<int>& b;
  explicit SharedBorrow(std::atomic<int>& c) : b(c) {
    if (b.fetch_add(1, std::memory_order_acquire) < 0) fatal("NameTable: lookup during intern");
  }
  ~SharedBorrow() { b.fetch_sub(1, std::memory_order_release); }
};
struct ExclusiveBorrow {
  std::atomic<int>& b;
  explicit ExclusiveBorrow(std::atomic<int>& c) : b(c) {
    int expected = 0;
    if (!b.compare_exchange_strong(expected, -1, std::memory_order_acquire)) {
      fatal("NameTable: intern during another use of the table");
    }
  }
  ~ExclusiveBorrow() { b.store(0, std::memory_order_release); }
};

}  // namespace

std::string_view well_known_text(WellKnownName name) {
  return kWellKnown[static_cast<std::size_t>(name)];
}

NameTable::NameTable() {
  entries_.reserve(256);
  buckets_.assign(256, kEnd);
  draw_keys(keys_);
}

NameTable NameTable::with_well_known_names() {
  NameTable t;
  for (std::string_view s : kWellKnown) intern(t, s);
  return t;
}

NameTable::NameTable(NameTable&& o) noexcept
    : entries_(std::move(o.entries_)),
      owned_(std::move(o.owned_)),
      buckets_(std::move(o.buckets_)),
      total_bytes_(o.total_bytes_) {
  std::memcpy(keys_, o.keys_, sizeof keys_);
}

NameTable& NameTable::operator=(NameTable&& o) noexcept {
  entries_ = std::move(o.entries_);
  owned_ = std::move(o.owned_);
  buckets_ = std::move(o.buckets_);
  total_bytes_ = o.total_bytes_;
  std::memcpy(keys_, o.keys_, sizeof keys_);
  return *this;
}

std::string_view NameTable::view(NameId id) const {
  if (id >= entries_.size()) fatal("NameTable: index out of bounds");
  return entries_[id].bytes;
}

std::optional<NameId> NameTable::lookup(std::string_view bytes, std::uint64_t hash) const {
  NameId i = buckets_[hash % buckets_.size()];
  while (i != kEnd) {
    const Entry& e = entries_[i];
    if (e.hash == hash && e.bytes.size() == bytes.size() &&
        std::memcmp(e.bytes.data(), bytes.data(), bytes.size()) == 0) {
      return i;
    }
    i = e.next;
  }
  return std::nullopt;
}

void NameTable::rebuild(std::size_t buckets) {
  buckets_.assign(buckets, kEnd);
  for (NameId i = 0; i < entries_.size(); ++i) {
    NameId& head = buckets_[entries_[i].hash % buckets];
    entries_[i].next = head;
    head = i;
  }
}

NameId intern(NameTable& table, std::string_view bytes) {
  std::uint64_t h = hash_name(table, bytes);
  {
    SharedBorrow borrow(table.borrows_);
    if (auto id = table.lookup(bytes, h)) return *id;
  }
  ExclusiveBorrow borrow(table.borrows_);
  if (table.entries_.size() >= NameTable::kEnd) std::abort();
  if (table.entries_.size() >= table.buckets_.size()) table.rebuild(table.buckets_.size() * 2);
  NameId& head = table.buckets_[h % table.buckets_.size()];
  NameId id = static_cast<NameId>(table.entries_.size());
  table.entries_.push_back({table.owned_.emplace_back(bytes), h, head});
  head = id;
  table.total_bytes_ += bytes.size();
  return id;
}

std::uint64_t hash_name(const NameTable& table, std::string_view bytes) {
  return keyed_hash(table.keys_, bytes);
}

std::optional<NameId> find_name(const NameTable& table, std::string_view bytes,
                                std::uint64_t hash) {
  SharedBorrow borrow(table.borrows_);
  return table.lookup(bytes, hash);
}

std::string name_string(const NameTable& table, NameId id) { return std::string(table.view(id)); }

}  // namespace corvel
