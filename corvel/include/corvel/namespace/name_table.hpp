// The table in which every name, prefix and namespace URI of a schema set is interned once.
// After interning, names are compared as 32-bit ids.
//
//   NameTable table = NameTable::with_well_known_names();
//   NameId id = intern(table, "Invoice");
//   std::optional<NameId> same = find_name(table, "Invoice", hash_name(table, "Invoice"));
//   name_string(table, id);  // "Invoice"
//   NameId xs = well_known(WellKnownName::XsdNamespace);  // 1
//
// Not thread-safe: a table is used by one thread at a time (its schema set's mutex). Interning
// while another lookup or intern runs on the same table is a programming error that stops the
// program. Ids are dense, never reused, and meaningful only with the table that issued them.
//
// A table read from a schema image uses the image's layout of its names where it lies (see
// lay_out_names): opening one hashes nothing. Names interned after that go to buckets of the
// table's own, hashed with its random keys, so input cannot choose their collisions.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

using NameId = std::uint32_t;

// The first fourteen entries of a schema set's table, interned in this order, so their ids
// are fixed.
enum class WellKnownName : NameId {
  Empty = 0,                       // ""
  XsdNamespace = 1,                // http://www.w3.org/2001/XMLSchema
  XsiNamespace = 2,                // http://www.w3.org/2001/XMLSchema-instance
  XmlNamespace = 3,                // http://www.w3.org/XML/1998/namespace
  XmlnsNamespace = 4,              // http://www.w3.org/2000/xmlns/
  Xs = 5,                          // "xs"
  Xsd = 6,                         // "xsd"
  Xsi = 7,                         // "xsi"
  Xml = 8,                         // "xml"
  Xmlns = 9,                       // "xmlns"
  Type = 10,                       // "type"
  Nil = 11,                        // "nil"
  SchemaLocation = 12,             // "schemaLocation"
  NoNamespaceSchemaLocation = 13,  // "noNamespaceSchemaLocation"
};

constexpr NameId well_known(WellKnownName name) { return static_cast<NameId>(name); }

// The text of a well-known entry.
std::string_view well_known_text(WellKnownName name);

class NameTable {
 public:
  // An empty table: 256 buckets, room for 256 entries, fresh random hash keys.
  NameTable();
  // A table holding the fourteen well-known entries with their fixed ids.
  static NameTable with_well_known_names();

  NameTable(NameTable&& other) noexcept;
  NameTable& operator=(NameTable&& other) noexcept;
  NameTable(const NameTable&) = delete;  // ids belong to one table
  NameTable& operator=(const NameTable&) = delete;

  std::size_t size() const { return laid_.size + entries_.size(); }
  // The buckets of the names interned into the table itself.
  std::size_t bucket_count() const { return buckets_.size(); }
  std::uint64_t total_bytes() const { return total_bytes_; }

  // The stored bytes of an id; an id the table never issued stops the program.
  std::string_view view(NameId id) const;

 private:
  friend NameId intern(NameTable&, std::string_view);
  friend std::uint64_t hash_name(const NameTable&, std::string_view);
  friend std::optional<NameId> find_name(const NameTable&, std::string_view, std::uint64_t);
  friend std::string lay_out_names(const NameTable&);
  friend bool adopt_laid_out_names(NameTable&, std::string_view);

  struct Entry {
    std::string_view bytes;  // in owned_
    std::uint64_t hash;
    NameId next;  // next entry of the same bucket chain (an index into entries_); all ones ends it
  };
  static constexpr NameId kEnd = 0xFFFFFFFFu;

  // Ids below `size`, in a layout's bytes; empty unless the table was read from an image.
  struct Laid {
    std::string_view records;  // per id: the end of its bytes, the next id of its chain, a tag
    std::string_view heads;    // per bucket: its first id
    std::string_view bytes;    // the names one after another
    std::uint64_t keys[4] = {};
    NameId size = 0;
  };

  std::optional<NameId> lookup(std::string_view bytes, std::uint64_t hash) const;
  std::optional<NameId> lookup_laid(std::string_view bytes) const;
  void rebuild(std::size_t buckets);

  Laid laid_;
  std::vector<Entry> entries_;  // ids from laid_.size on
  // The bytes of the interned names: a deque keeps each string in place while it grows and
  // when the table moves, so the entries' views stay valid.
  std::deque<std::string> owned_;
  std::vector<NameId> buckets_;
  std::uint64_t keys_[4];
  std::uint64_t total_bytes_ = 0;
  // Catches an intern that overlaps another lookup or intern on the same table.
  mutable std::atomic<int> borrows_{0};
};

// The id of the name, appending it when it is new.
NameId intern(NameTable& table, std::string_view bytes);
// The table's keyed 64-bit hash of a byte string.
std::uint64_t hash_name(const NameTable& table, std::string_view bytes);
// Lookup without interning; hash must be hash_name of the same bytes.
std::optional<NameId> find_name(const NameTable& table, std::string_view bytes, std::uint64_t hash);
// An owned copy of the name.
std::string name_string(const NameTable& table, NameId id);

// The table's names laid out to be used where they lie: a header (the name count, the bucket
// count, four hash keys of the layout's own), per id a record of three 32-bit numbers (the end
// of its bytes, the next id of its bucket chain, the top half of its hash), per bucket its
// first id, then the names' bytes one after another (all numbers little-endian). Made the same
// from the same names; the keys are fixed, as only a layout's own names are ever in its chains.
std::string lay_out_names(const NameTable& table);
// Makes a layout the whole of a table, which then views it: its bytes must outlive the table.
// False, leaving the table as it was, when the layout's parts do not fit its size or it does
// not start with the well-known names. Nothing else is checked on opening: lookups and views
// check what they read, so that in a damaged layout a lookup still ends and a name reads as
// empty rather than from outside the layout.
bool adopt_laid_out_names(NameTable& table, std::string_view layout);

}  // namespace corvel
