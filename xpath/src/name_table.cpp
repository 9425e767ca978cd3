/*
 * Gives strings, names (a URI with a local part) and qualified names (a prefix with a name) small
 * ids, the same content getting the same id again. An id is the position in a list that here only
 * grows, and a map from content to id finds duplicates. The find functions add nothing and return
 * nullopt for unknown content.
 */
#include "xpath/name_table.hpp"

#include <atomic>

namespace xpath {

namespace {
std::atomic<std::uint64_t> next_serial{1};
}

// The empty string, name and qualified name go in first and take position 0 of their lists, which
// their constants must match.
NameTable::NameTable() : serial_(next_serial.fetch_add(1, std::memory_order_relaxed)) {
  strings_.emplace_back();
  string_ids_.emplace(std::string_view(strings_.back()), kEmptyString);
  names_.push_back({kEmptyString, kEmptyString});
  name_ids_.emplace(key(kEmptyString, kEmptyString), kNoName);
  qnames_.push_back({kEmptyString, kNoName});
  qname_ids_.emplace(key(kEmptyString, kNoName), kNoQName);
}

QNameId NameTable::intern_qname(StringId prefix, NameId name) {
  auto [it, inserted] = qname_ids_.emplace(key(prefix, name), static_cast<QNameId>(qnames_.size()));
  if (inserted) qnames_.push_back({prefix, name});
  return it->second;
}

StringId NameTable::intern(std::string_view s) {
  if (auto it = string_ids_.find(s); it != string_ids_.end()) return it->second;
  auto id = static_cast<StringId>(strings_.size());
  strings_.emplace_back(s);
  // The key views the stored copy, since the characters behind s may not outlive the call;
  // strings_ must therefore keep its elements in place.
  string_ids_.emplace(std::string_view(strings_.back()), id);
  return id;
}

std::optional<StringId> NameTable::find(std::string_view s) const {
  if (auto it = string_ids_.find(s); it != string_ids_.end()) return it->second;
  return std::nullopt;
}

NameId NameTable::intern_name(StringId uri, StringId local) {
  auto [it, inserted] = name_ids_.emplace(key(uri, local), static_cast<NameId>(names_.size()));
  if (inserted) names_.push_back({uri, local});
  return it->second;
}

NameId NameTable::intern_name(std::string_view uri, std::string_view local) {
  return intern_name(intern(uri), intern(local));
}

std::optional<NameId> NameTable::find_name(std::string_view uri, std::string_view local) const {
  auto u = find(uri);
  auto l = find(local);
  if (!u || !l) return std::nullopt;
  return find_name(*u, *l);
}

std::optional<NameId> NameTable::find_name(StringId uri, StringId local) const {
  if (auto it = name_ids_.find(key(uri, local)); it != name_ids_.end()) return it->second;
  return std::nullopt;
}

}  // namespace xpath
