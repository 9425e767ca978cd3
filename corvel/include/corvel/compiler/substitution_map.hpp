// The substitution-group map of a schema set: for each element declaration whose particle
// accepts more (or other) names than its own, the expanded names it accepts.
//
//   SubstitutionMap map = build_substitution_map(set, set.xsd_version);
//   if (const auto* names = map.find(head_key)) accepted = names->contains(child_name);
//   else accepted = child_name == head_name;     // no entry: only its own name
//
// Built once per schema set (it cannot fail) and then only read; safe to share between
// threads once built.
#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "corvel/arenas/schema_set.hpp"

namespace corvel {

struct QNameHash {
  std::size_t operator()(const QName& q) const {
    const std::uint64_t ns = q.namespace_id ? std::uint64_t{*q.namespace_id} + 1 : 0;
    return std::hash<std::uint64_t>{}((ns << 32) ^ q.local ^ (ns * 0x9E3779B97F4A7C15ull));
  }
};

using QNameSet = std::unordered_set<QName, QNameHash>;

class SubstitutionMap {
 public:
  // The names a particle for the declaration accepts; null when it accepts only its own.
  const QNameSet* find(ElementKey key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const std::unordered_map<ElementKey, QNameSet>& entries() const { return entries_; }

 private:
  friend SubstitutionMap build_substitution_map(const SchemaSet&, XsdVersion);
  friend struct SchemaImageAccess;  // written to and read from a schema image
  std::unordered_map<ElementKey, QNameSet> entries_;
};

// Heads accept their transitive members whose type derivation the head does not block;
// under XSD 1.0 rules abstract declarations accept nothing of their own.
SubstitutionMap build_substitution_map(const SchemaSet& set, XsdVersion version);

}  // namespace corvel
