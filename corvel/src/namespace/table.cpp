/*
 * Gives byte strings small ids, the same bytes always the same id within a table, and turns ids
 * back into text. A table has two parts: ids below laid_.size belong to a read-only layout that
 * adopt_laid_out_names attaches, and later ids to entries_, which intern appends. A search tries
 * the layout first, with the keys stored in it, and then the table's own hash chains, with keys
 * drawn for that table. borrows_ catches an intern that overlaps a lookup or another intern, and
 * aborts instead of waiting. lay_out_names writes a table in the form that can be attached.
 */
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/bytes.hpp"
#include "base/checksum.hpp"
#include "corvel/namespace/name_table.hpp"

namespace corvel {
namespace {

// The position in this list is the name's id: with_well_known_names interns the list in order into
// an empty table. A duplicate or a reordered entry would break the match with WellKnownName, whose
// values index the list.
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
  // Each table takes a different starting state in one atomic step; the order among threads does
  // not matter, so relaxed is enough.
  std::uint64_t s = state.fetch_add(0x632BE59BD9B4E019ull, std::memory_order_relaxed);
  for (int i = 0; i < 4; ++i) keys[i] = splitmix(s) | 1;
}

inline std::uint64_t fold_mul(std::uint64_t a, std::uint64_t b) {
  // Both halves of the 128-bit product count: for a = 2^63 and b = 4 the low half is 0 and the
  // high half 2, giving 2.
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
  // n is 0 to 7 here and the rest of tail stays zero; names that differ only in trailing zero
  // bytes still differ in the length mixed in first.
  std::memcpy(&tail, p, n);
  h = fold_mul(tail ^ k[3], h ^ kMul);
  h = fold_mul(h ^ 0xFF, k[0] ^ kMul);
  unsigned rot = static_cast<unsigned>(h & 63);
  // Rotates right by rot; the mask turns the shift of 64 for rot 0, which would be undefined, into
  // 0.
  return (h >> rot) | (h << ((64 - rot) & 63));
}

// The layout of laid-out names (see lay_out_names).
constexpr std::size_t kLaidHeader = 8 + 4 * 8;
// One record per id: where the name ends in the bytes, the next id in its chain, and the hash tag,
// four bytes each.
constexpr std::size_t kLaidRecord = 12;
// Keys of every layout: fixed, so that the same names always give the same bytes.
constexpr std::uint64_t kLaidKeys[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707345ull,
                                        0xA4093822299F31D1ull, 0x082EFA98EC4E6C89ull};


// Buckets of a layout are chosen by the low bits, so the high half still tells names in one chain
// apart.
std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// Shared (lookup) and exclusive (intern) borrows of a table.
struct SharedBorrow {
  std::atomic<int>& b;
  explicit SharedBorrow(std::atomic<int>& c) : b(c) {
    if (b.fetch_add(1, std::memory_order_acquire) < 0) fatal("NameTable: lookup during intern");
  }
  ~SharedBorrow() { b.fetch_sub(1, std::memory_order_release); }
};
// Goes from 0 to -1 in one step, so a lookup in progress or a second intern makes it fail.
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

// Stored hashes depend on keys_, so the keys go along with the entries. borrows_ is not taken
// over, since it counts the uses of one object. The source loses its buckets and must be assigned
// to before it is used again.
NameTable::NameTable(NameTable&& o) noexcept
    : laid_(o.laid_),
      entries_(std::move(o.entries_)),
      owned_(std::move(o.owned_)),
      buckets_(std::move(o.buckets_)),
      total_bytes_(o.total_bytes_) {
  std::memcpy(keys_, o.keys_, sizeof keys_);
}

NameTable& NameTable::operator=(NameTable&& o) noexcept {
  laid_ = o.laid_;
  entries_ = std::move(o.entries_);
  owned_ = std::move(o.owned_);
  buckets_ = std::move(o.buckets_);
  total_bytes_ = o.total_bytes_;
  std::memcpy(keys_, o.keys_, sizeof keys_);
  return *this;
}

std::string_view NameTable::view(NameId id) const {
  if (id < laid_.size) {
    const char* record = laid_.records.data() + std::size_t{id} * kLaidRecord;
    // A record stores only the end, so the start is the end of the name before: when ids 0 and 1
    // end at 0 and 32, id 1 covers bytes 0 to 31.
    const std::uint32_t start = id == 0 ? 0 : base::load_le32(record - kLaidRecord);
    const std::uint32_t end = base::load_le32(record);
    // A damaged layout's name reads empty: checked here, opening the layout costs nothing.
    if (end < start || end > laid_.bytes.size()) return laid_.bytes.substr(0, 0);
    return laid_.bytes.substr(start, end - start);
  }
  const std::size_t own = id - laid_.size;
  if (own >= entries_.size()) fatal("NameTable: index out of bounds");
  return entries_[own].bytes;
}

// Searches only the table's own entries; hash must come from hash_name on this table.
std::optional<NameId> NameTable::lookup(std::string_view bytes, std::uint64_t hash) const {
  NameId i = buckets_[hash % buckets_.size()];
  while (i != kEnd) {
    const Entry& e = entries_[i];
    if (e.hash == hash && e.bytes.size() == bytes.size() &&
        std::memcmp(e.bytes.data(), bytes.data(), bytes.size()) == 0) {
      return laid_.size + i;
    }
    i = e.next;
  }
  return std::nullopt;
}

std::optional<NameId> NameTable::lookup_laid(std::string_view bytes) const {
  if (laid_.size == 0) return std::nullopt;
  const std::uint64_t hash = keyed_hash(laid_.keys, bytes);
  const std::size_t buckets = laid_.heads.size() / 4;
  const std::uint32_t tag = tag_of(hash);
  // A power of two, as adopt_laid_out_names checked.
  // Chains lead down to lower ids and end with all ones, above every id: a damaged layout's
  // chain ends where it would leave the ids or go up, so every lookup ends.
  NameId id = base::load_le32(laid_.heads.data() + 4 * (hash & (buckets - 1)));
  while (id < laid_.size) {
    const char* record = laid_.records.data() + std::size_t{id} * kLaidRecord;
    if (base::load_le32(record + 8) == tag) {
      const std::uint32_t start = id == 0 ? 0 : base::load_le32(record - kLaidRecord);
      const std::uint32_t end = base::load_le32(record);
      if (end >= start && end - start == bytes.size() && end <= laid_.bytes.size() &&
          std::memcmp(laid_.bytes.data() + start, bytes.data(), bytes.size()) == 0) {
        return id;
      }
    }
    const NameId next = base::load_le32(record + 4);
    if (next >= id) break;
    id = next;
  }
  return std::nullopt;
}

void NameTable::rebuild(std::size_t buckets) {
  buckets_.assign(buckets, kEnd);
  // Chains are relinked from the stored hashes, without reading the names again.
  for (NameId i = 0; i < entries_.size(); ++i) {
    NameId& head = buckets_[entries_[i].hash % buckets];
    entries_[i].next = head;
    head = i;
  }
}

NameId intern(NameTable& table, std::string_view bytes) {
  if (auto id = table.lookup_laid(bytes)) return *id;
  std::uint64_t h = hash_name(table, bytes);
  {
    // This borrow must end with the block: the exclusive one below would abort while it is still
    // counted.
    SharedBorrow borrow(table.borrows_);
    if (auto id = table.lookup(bytes, h)) return *id;
  }
  ExclusiveBorrow borrow(table.borrows_);
  if (table.size() >= NameTable::kEnd) std::abort();
  // Grows once there is an entry per bucket, and before head is taken, because rebuild refills
  // buckets_ and would leave head pointing into old storage.
  if (table.entries_.size() >= table.buckets_.size()) table.rebuild(table.buckets_.size() * 2);
  NameId& head = table.buckets_[h % table.buckets_.size()];
  const auto own = static_cast<NameId>(table.entries_.size());
  table.entries_.push_back({table.owned_.emplace_back(bytes), h, head});
  head = own;
  table.total_bytes_ += bytes.size();
  return table.laid_.size + own;
}

std::uint64_t hash_name(const NameTable& table, std::string_view bytes) {
  return keyed_hash(table.keys_, bytes);
}

std::optional<NameId> find_name(const NameTable& table, std::string_view bytes,
                                std::uint64_t hash) {
  // intern never changes the layout, so searching it needs no borrow.
  if (auto id = table.lookup_laid(bytes)) return id;
  SharedBorrow borrow(table.borrows_);
  return table.lookup(bytes, hash);
}

std::string name_string(const NameTable& table, NameId id) { return std::string(table.view(id)); }

std::string lay_out_names(const NameTable& table) {
  const std::size_t n = table.size();
  // The bucket count becomes a power of two no smaller than n, so that a mask can pick the bucket:
  // 14 names give 16, 17 give 32.
  std::size_t buckets = 16;
  while (buckets < n) buckets *= 2;
  std::vector<std::uint32_t> heads(buckets, NameTable::kEnd);
  std::vector<std::uint32_t> records(3 * n);
  std::string bytes;
  for (NameId id = 0; id < n; ++id) {
    const std::string_view name = table.view(id);
    bytes.append(name);
    const std::uint64_t hash = keyed_hash(kLaidKeys, name);
    std::uint32_t& head = heads[hash & (buckets - 1)];
    const std::size_t at = std::size_t{3} * id;
    records[at] = static_cast<std::uint32_t>(bytes.size());
    records[at + 1] = head;  // an id below this one: chains lead down
    records[at + 2] = tag_of(hash);
    head = id;
  }
  std::string out;
  out.reserve(kLaidHeader + 4 * (records.size() + heads.size()) + bytes.size());
  base::append_le32(out, static_cast<std::uint32_t>(n));
  base::append_le32(out, static_cast<std::uint32_t>(buckets));
  for (const std::uint64_t key : kLaidKeys) base::append_le64(out, key);
  for (const std::uint32_t v : records) base::append_le32(out, v);
  for (const std::uint32_t v : heads) base::append_le32(out, v);
  out.append(bytes);
  return out;
}

// On failure the table is left as it was. On success its former names are gone, and it keeps views
// into layout, whose memory must outlive it.
bool adopt_laid_out_names(NameTable& table, std::string_view layout) {
  if (layout.size() < kLaidHeader) return false;
  const std::uint64_t n = base::load_le32(layout.data());
  const std::uint64_t buckets = base::load_le32(layout.data() + 4);
  constexpr std::size_t kFixed = std::size(kWellKnown);
  // Both counts are below 2^32 and held in 64 bits, so the sum of the sizes cannot wrap.
  if (n < kFixed || n >= NameTable::kEnd || buckets == 0 || (buckets & (buckets - 1)) != 0 ||
      (n * kLaidRecord + buckets * 4) > layout.size() - kLaidHeader) {
    return false;
  }
  NameTable::Laid laid;
  for (std::size_t i = 0; i < 4; ++i) laid.keys[i] = base::load_le64(layout.data() + 8 + 8 * i);
  laid.records = layout.substr(kLaidHeader, n * kLaidRecord);
  laid.heads = layout.substr(kLaidHeader + laid.records.size(), buckets * 4);
  laid.bytes = layout.substr(kLaidHeader + laid.records.size() + laid.heads.size());
  laid.size = static_cast<NameId>(n);
  NameTable adopted;
  adopted.laid_ = laid;
  adopted.total_bytes_ = laid.bytes.size();
  // Code compares ids with the well-known ones, so a layout that numbers these names otherwise is
  // refused.
  for (std::size_t id = 0; id < kFixed; ++id) {
    if (adopted.view(static_cast<NameId>(id)) != kWellKnown[id]) return false;
  }
  table = std::move(adopted);
  return true;
}

}  // namespace corvel
