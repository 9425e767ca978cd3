// NameTable: interned strings and expanded names (namespace URI, local name).
//
// Every name a document or a compiled query uses is interned once, so that name tests compare
// two 32-bit ids instead of two strings:
//
//   auto names = std::make_shared<xpath::NameTable>();
//   xpath::NameId id = names->intern_name("urn:x", "Invoice");
//   names->find_name("urn:x", "Invoice");      // == id
//   names->text(names->name_local(id));        // "Invoice"
//
// Ids are dense, start at 0 and never change; strings returned by text() stay valid for the
// life of the table. String id 0 is the empty string and name id 0 is "no name" (the name of
// document, text and comment nodes).
//
// Thread safety: interning changes the table. A table may be read from several threads at
// once only while nobody interns; a table that documents or queries share is therefore owned by
// one thread at a time, or frozen: once its documents are all read, queries compiled and loaded
// with NewNames::missing only look names up in it, so other threads may read it meanwhile.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xpath {

using StringId = std::uint32_t;
using NameId = std::uint32_t;   // (namespace URI, local name)
using QNameId = std::uint32_t;  // (prefix, NameId): a name as written

inline constexpr StringId kEmptyString = 0;
inline constexpr NameId kNoName = 0;
inline constexpr QNameId kNoQName = 0;

// The namespace that the prefix "xml" is always bound to.
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// What compiling or loading a query does with a name that its table lacks.
enum class NewNames : std::uint8_t {
  intern,   // interns it: the table may read documents that have it later
  missing,  // leaves it out, and the table as it is: its documents are all read, so a name it
            // lacks matches nothing in them (no document read into it afterwards)
};

class NameTable {
 public:
  NameTable();
  NameTable(const NameTable&) = delete;  // shared by id; a copy would split the id space
  NameTable& operator=(const NameTable&) = delete;

  // The id of a string, interning it on first use.
  StringId intern(std::string_view s);
  // The id of a string that was interned before, or none.
  std::optional<StringId> find(std::string_view s) const;
  std::string_view text(StringId id) const { return strings_[id]; }

  // The id of the expanded name (uri, local), interning it on first use. An empty URI means
  // "no namespace".
  NameId intern_name(std::string_view uri, std::string_view local);
  NameId intern_name(StringId uri, StringId local);
  // The id of an expanded name interned before, or none.
  std::optional<NameId> find_name(std::string_view uri, std::string_view local) const;
  std::optional<NameId> find_name(StringId uri, StringId local) const;

  StringId name_uri(NameId id) const { return names_[id].uri; }
  StringId name_local(NameId id) const { return names_[id].local; }
  std::size_t name_count() const { return names_.size(); }
  std::size_t string_count() const { return strings_.size(); }
  // A number no other table of the process has had, for caches keyed by table.
  std::uint64_t serial() const { return serial_; }

  // The id of a name as written: its prefix ("" for none) and its expanded name.
  QNameId intern_qname(StringId prefix, NameId name);
  NameId qname_name(QNameId id) const { return qnames_[id].name; }
  StringId qname_prefix(QNameId id) const { return qnames_[id].prefix; }
  std::size_t qname_count() const { return qnames_.size(); }

 private:
  struct Name {
    StringId uri;
    StringId local;
  };
  static std::uint64_t key(StringId uri, StringId local) {
    return (std::uint64_t{uri} << 32) | local;
  }

  std::uint64_t serial_;
  std::deque<std::string> strings_;  // a deque never moves its elements: views stay valid
  std::unordered_map<std::string_view, StringId> string_ids_;
  std::vector<Name> names_;
  std::unordered_map<std::uint64_t, NameId> name_ids_;
  struct QName {
    StringId prefix;
    NameId name;
  };
  std::vector<QName> qnames_;
  std::unordered_map<std::uint64_t, QNameId> qname_ids_;
};

}  // namespace xpath
