// SchemaSet: the one value in which the XSD engine keeps a compiled schema: the parsed
// documents, one arena per kind of component, the built-in types, the per-namespace symbol
// tables, the name table, the errors the parser collected and the settings of the checks.
//
//   std::unique_ptr<SchemaSet> set = create_schema_set();   // built-ins, xsi attributes
//   ... the schema-document loader parses documents into *set ...
//   auto stats = build_schema_set(*set);                     // schema_build.hpp
//   auto t = lookup_global_type(*set, ns, intern(set->name_table, "InvoiceType"));
//
// Lifecycle: created with the built-ins, filled by the parser and loader, completed in place
// by `build_schema_set`; a set whose build failed is discarded. While it is filled and built
// a set belongs to one thread. A built set is shared read-only by reference; only its two
// value caches change afterwards, each behind its own reader-writer lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvel/arenas/arena.hpp"
#include "corvel/arenas/on_demand_table.hpp"
#include "corvel/namespace/name_table.hpp"
#include "corvel/namespace/qname.hpp"
#include "corvel/parser/location.hpp"
#include "corvel/schema/facet_set.hpp"
#include "corvel/schema/schema_document.hpp"
#include "corvel/schema/schema_model.hpp"
#include "corvel/schema_error.hpp"
#include "corvel/types/builtin_type.hpp"

namespace corvel {

// The built-ins registered by code, a row per code: a validation asks it for the types of its
// values, and a row per code reads from an image in one pass where a hash table took a node
// per entry.
struct BuiltinCodeTable {
  static constexpr std::size_t kCodes = 62;  // as many as BuiltinTypes::created
  std::array<SimpleTypeKey, kCodes> keys{};  // null where no type is registered

  // The registered key; none for an unregistered code and a code past the table.
  std::optional<SimpleTypeKey> find(std::uint8_t code) const {
    if (code >= kCodes || keys[code].is_null()) return std::nullopt;
    return keys[code];
  }
  // Registers a key; a null key or a code past the table registers nothing.
  void set(std::uint8_t code, SimpleTypeKey key) {
    if (code < kCodes) keys[code] = key;
  }
  std::size_t count(std::uint8_t code) const { return find(code) ? 1 : 0; }
  std::size_t size() const {
    std::size_t n = 0;
    for (const SimpleTypeKey& k : keys) n += k.is_null() ? 0 : 1;
    return n;
  }
  bool empty() const { return size() == 0; }
};

// The schema set's own registry of its built-in type definitions.
struct BuiltinTypes {
  struct CodeEntry {
    bool builtin = false;
    std::uint8_t code = 0;
    std::uint32_t version = 0;
  };
  // Indexed by simple-type slot: whether the slot's definition is a built-in, and which.
  std::vector<CodeEntry> codes;

  ComplexTypeKey any_type;
  SimpleTypeKey any_simple_type;
  // The anonymous list of xs:anyURI, the type of xsi:schemaLocation.
  SimpleTypeKey schema_location_type;
  // The four built-ins known by code of key only (not found by name or through by_code).
  SimpleTypeKey any_atomic_type;
  SimpleTypeKey untyped_atomic;
  SimpleTypeKey year_month_duration;
  SimpleTypeKey day_time_duration;
  // Every built-in definition the set created, by code (null for codes without one).
  std::array<SimpleTypeKey, 62> created{};

  BuiltinCodeTable by_code;
  // Read by xsi:type only: a set read from an image fills it on use.
  OnDemandTable<std::unordered_map<NameId, SimpleTypeKey>> by_name;  // in the XSD namespace

  AttributeKey xsi_type;
  AttributeKey xsi_nil;
  AttributeKey xsi_schema_location;
  AttributeKey xsi_no_namespace_schema_location;

  // When present, the base of every primitive type (an explicit xs:anyAtomicType); absent in
  // the sets this engine builds, where primitives derive from xs:anySimpleType.
  std::optional<SimpleTypeKey> primitive_base;

  // The code of a built-in definition's key; none for any other key or a stale one.
  std::optional<BuiltInType> code_of_key(SimpleTypeKey key) const;
  // Records the code of a key (a null key is ignored; a slot holding a newer version keeps
  // its entry).
  void set_code(SimpleTypeKey key, BuiltInType code);
  // Enters a built-in by code, by local name and by code of key.
  void register_type(BuiltInType code, NameId local_name, SimpleTypeKey key);
};

// The top-level components of one target namespace, by local name. A set read from an image
// reads each table when it is first used: an instance needs few of them.
struct NamespaceGlobals {
  template <class Key>
  using Table = OnDemandTable<std::unordered_map<NameId, Key>>;
  Table<TypeKey> types;  // simple and complex types share one table
  Table<ElementKey> elements;
  Table<AttributeKey> attributes;
  Table<AttributeGroupKey> attribute_groups;
  Table<ModelGroupKey> model_groups;
  Table<NotationKey> notations;
  Table<IdentityConstraintKey> identity_constraints;
};

// A per-type cache of values derived from simple-type records, indexed by slot and checked
// by version. Readers take the shared lock, writers the exclusive lock for the store only.
template <class T>
class ValueCache {
 public:
  std::shared_ptr<const T> find(SimpleTypeKey key) const {
    std::shared_lock lock(mutex_);
    if (key.index >= slots_.size()) return nullptr;
    const Slot& s = slots_[key.index];
    return s.version == key.version ? s.value : nullptr;
  }
  // Stores a value unless the slot already holds one of a newer version.
  void store(SimpleTypeKey key, std::shared_ptr<const T> value) {
    if (key.is_null()) return;
    std::unique_lock lock(mutex_);
    if (key.index >= slots_.size()) slots_.resize(std::size_t{key.index} + 1);
    Slot& s = slots_[key.index];
    if (s.value && s.version > key.version) return;
    if (!s.value) ++count_;
    s.version = key.version;
    s.value = std::move(value);
  }
  void clear() {
    std::unique_lock lock(mutex_);
    slots_.clear();
    count_ = 0;
  }
  std::size_t size() const {
    std::shared_lock lock(mutex_);
    return count_;
  }

 private:
  struct Slot {
    std::uint32_t version = 0;
    std::shared_ptr<const T> value;
  };
  mutable std::shared_mutex mutex_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// The parsed enumeration of a simple type, built by the datatype layer.
struct CompiledEnumeration;

// Where a global component came from; named in the suffix of not-found messages.
struct ComponentOrigin {
  enum class Kind : std::uint8_t { Direct = 0, IncludedBy = 1, Redefined = 2 };
  std::optional<DocumentId> document;  // the defining document
  ComponentKey component;
  Kind kind = Kind::Direct;
  std::optional<DocumentId> including;   // IncludedBy: the including document
  std::optional<DocumentId> redefining;  // Redefined: the redefining document
  std::optional<DocumentId> original;    // Redefined: the document of the original
};

// The success result of `build_schema_set`.
struct SchemaBuildStats {
  // Lifting anonymous types into the arenas.
  std::uint64_t element_types_lifted = 0;
  std::uint64_t attribute_types_lifted = 0;
  std::uint64_t simple_type_parts_lifted = 0;
  std::uint64_t complex_type_parts_lifted = 0;
  std::uint64_t group_element_types_lifted = 0;
  std::uint64_t group_attribute_types_lifted = 0;
  std::uint64_t complex_attribute_types_lifted = 0;
  std::uint64_t anonymous_types_lifted = 0;
  // Reference resolution.
  std::uint64_t type_refs_resolved = 0;
  std::uint64_t element_refs_resolved = 0;
  std::uint64_t attribute_refs_resolved = 0;
  std::uint64_t group_refs_resolved = 0;
  std::uint64_t attribute_group_refs_resolved = 0;
  std::uint64_t notations_counted = 0;
  std::uint64_t reference_errors = 0;
};

// The rules of XML Schema 1.0, or of 1.1 (any value other than V1_0).
enum class XsdVersion : std::uint8_t { V1_0 = 0, V1_1 = 1 };

struct ValueConstraintSource {
  DocumentId document = 0;
  std::uint64_t offset = 0;
  friend bool operator==(const ValueConstraintSource&, const ValueConstraintSource&) = default;
};
struct ValueConstraintSourceHash {
  std::size_t operator()(const ValueConstraintSource& s) const {
    return std::hash<std::uint64_t>{}(s.offset * 0x9E3779B97F4A7C15ull ^ s.document);
  }
};

struct SchemaSet {
  // A bare set: the name table's fourteen fixed entries and nothing else, no built-ins.
  SchemaSet();
  SchemaSet(const SchemaSet&) = delete;  // keys and name ids belong to one set
  SchemaSet& operator=(const SchemaSet&) = delete;

  LineIndexTable line_tables;
  std::vector<SchemaDocument> documents;  // indexed by DocumentId
  Arena<SimpleTypeDef, SimpleTypeKey> simple_types;
  Arena<ComplexTypeDef, ComplexTypeKey> complex_types;
  Arena<ElementDecl, ElementKey> elements;
  Arena<AttributeDecl, AttributeKey> attributes;
  Arena<AttributeGroupDef, AttributeGroupKey> attribute_groups;
  Arena<ModelGroupDef, ModelGroupKey> model_groups;
  Arena<NotationDecl, NotationKey> notations;
  Arena<IdentityConstraintDef, IdentityConstraintKey> identity_constraints;
  ValueCache<FacetSet> facet_cache;                   // effective facets per simple type
  ValueCache<CompiledEnumeration> enumeration_cache;  // parsed enumerations per simple type
  std::vector<DirectiveResolution> directive_resolutions;
  std::vector<SchemaError> pending_errors;  // collected by the parser; reported first
  std::vector<UnreadableDirective> unreadable_directives;
  std::optional<BuiltinTypes> builtin_types;
  std::unordered_map<std::optional<NameId>, NamespaceGlobals> globals;
  // Normalised URI -> document; read by the loader only, so left in an image until used.
  OnDemandTable<std::unordered_map<std::string, DocumentId>> document_uris;
  std::map<std::pair<std::string, NameId>, DocumentId> chameleon_documents;
  // Read by the build only (not-found messages): a set read from an image fills it on use.
  OnDemandTable<std::unordered_map<ComponentName, ComponentOrigin, ComponentNameHash>>
      component_origins;
  // The namespace declarations in scope at each default or fixed value, by the value's
  // (document, start-tag offset).
  std::unordered_map<ValueConstraintSource, NamespaceBindings, ValueConstraintSourceHash>
      namespace_bindings;
  NameTable name_table;
  // Nesting limit of component references; 0 = no limit. Also sets the bounds of the
  // recursive walks of the checks and of the content-model compiler.
  std::size_t max_depth = 0;
  XsdVersion xsd_version = XsdVersion::V1_0;
  bool pattern_comments = false;  // read by the pattern compiler only
};

// A set as the official checks build it, before any document is parsed: xs:anyType, the
// built-in simple types, the anonymous list of xs:anyURI, the four xsi attribute
// declarations, max_depth 128, XML Schema 1.0.
std::unique_ptr<SchemaSet> create_schema_set();

// The set's built-in registry; its absence stops the program ("BuiltinTypes should always
// be initialized").
const BuiltinTypes& builtin_types(const SchemaSet& set);

inline bool is_xsd11(const SchemaSet& set) { return set.xsd_version != XsdVersion::V1_0; }

// Empties the per-type caches of effective facets and parsed enumerations. Call after every
// change to the simple-type or complex-type arena.
void clear_value_caches(SchemaSet& set);

// The bound of a recursive walk whose own bound is `bound`: max(bound, 2 x max_depth + 16),
// saturating, or bound alone when max_depth is 0.
std::size_t walk_bound(const SchemaSet& set, std::size_t bound);

// The location of a byte offset of a document; none when the set has no such document.
std::optional<SourceLocation> locate(const SchemaSet& set, DocumentId document,
                                     std::uint64_t offset);
std::optional<SourceLocation> locate(const SchemaSet& set, const std::optional<SourceRef>& source);

// An owned copy of an interned text of the set.
std::string schema_name_string(const SchemaSet& set, NameId id);
// "(anonymous)" without a local name, else "{ns}local", or the local name alone.
std::string component_name(const SchemaSet& set, std::optional<NameId> local,
                           std::optional<NameId> namespace_id);
// The local name of an element declaration, or "(anonymous)".
std::string element_local_name(const ElementDecl& element, const SchemaSet& set);

// The target namespace of the document a source names; none without a source or document.
std::optional<NameId> document_namespace(const SchemaSet& set,
                                         const std::optional<SourceRef>& source);
// The document a source names, or null.
const SchemaDocument* source_document(const SchemaSet& set, const std::optional<SourceRef>& source);

}  // namespace corvel
