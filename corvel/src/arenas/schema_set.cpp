/*
 * Small queries over a SchemaSet: they turn document offsets into source locations, name ids into
 * text, and positions into the documents they point to. A missing position or an unknown document
 * gives an empty result and a missing element name gives "(anonymous)", while builtin types that
 * are not set end in base::fail. The helpers build on one another, so document_namespace relies on
 * the range check in source_document. Apart from clear_value_caches, which empties both value
 * caches together, they only read the set.
 */
#include "corvel/arenas/schema_set.hpp"

#include <cstdlib>
#include <limits>

#include "base/failure.hpp"

namespace corvel {

void arena_full() {
  // More than 2^32 - 1 components: no schema comes near it.
  base::fail("arena cannot take more components");
}

SchemaSet::SchemaSet() : name_table(NameTable::with_well_known_names()) {}

const BuiltinTypes& builtin_types(const SchemaSet& set) {
  if (!set.builtin_types) base::fail("BuiltinTypes should always be initialized");
  return *set.builtin_types;
}

void clear_value_caches(SchemaSet& set) {
  set.facet_cache.clear();
  set.enumeration_cache.clear();
}

// The result is never below the given bound. With a bound of 100, max_depth 10 gives 36 and so
// 100, while max_depth 60 gives 136. Both the doubling and the added 16 stop at the largest
// size_t, because a wrapped sum would turn a huge depth into a tiny limit.
std::size_t walk_bound(const SchemaSet& set, std::size_t bound) {
  if (set.max_depth == 0) return bound;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::size_t twice = set.max_depth > kMax / 2 ? kMax : set.max_depth * 2;
  std::size_t scaled = twice > kMax - 16 ? kMax : twice + 16;
  return scaled > bound ? scaled : bound;
}

std::optional<SourceLocation> locate(const SchemaSet& set, DocumentId document,
                                     std::uint64_t offset) {
  return locate(set.line_tables, offset, document);
}

std::optional<SourceLocation> locate(const SchemaSet& set, const std::optional<SourceRef>& source) {
  if (!source) return std::nullopt;
  return locate(set, source->document, source->offset);
}

std::string schema_name_string(const SchemaSet& set, NameId id) {
  return name_string(set.name_table, id);
}

std::string component_name(const SchemaSet& set, std::optional<NameId> local,
                           std::optional<NameId> namespace_id) {
  if (!local) return "(anonymous)";
  return expanded_name(set.name_table, namespace_id, *local);
}

std::string element_local_name(const ElementDecl& element, const SchemaSet& set) {
  return element.name ? schema_name_string(set, *element.name) : "(anonymous)";
}

const SchemaDocument* source_document(const SchemaSet& set,
                                      const std::optional<SourceRef>& source) {
  if (!source || source->document >= set.documents.size()) return nullptr;
  return &set.documents[source->document];
}

std::optional<NameId> document_namespace(const SchemaSet& set,
                                         const std::optional<SourceRef>& source) {
  const SchemaDocument* d = source_document(set, source);
  return d ? d->target_namespace : std::nullopt;
}

}  // namespace corvel
