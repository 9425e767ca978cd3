// One parsed schema document in a schema set, with its directives, and what the loader
// records about the directives it followed or could not follow.
//
// Written by the schema-document parser and loader; read by the build of the set
// (redefinition, reference resolution, form defaults) and by instance validation.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "corvel/arenas/on_demand_table.hpp"
#include "corvel/parser/location.hpp"
#include "corvel/schema/schema_model.hpp"
#include "corvel/schema_error.hpp"

namespace corvel {

enum class DirectiveKind : std::uint8_t { Include = 0, Import = 1, Redefine = 2, Root = 0xff };

struct IncludeDirective {
  std::string schema_location;
  std::optional<DocumentId> resolved;  // set by the loader
  std::optional<SourceRef> position;
};

struct ImportDirective {
  std::optional<std::string> namespace_text;  // the namespace attribute as written
  std::optional<std::string> schema_location;
  std::optional<DocumentId> resolved;
  std::optional<SourceRef> position;
};

struct RedefineDirective {
  std::string schema_location;
  // The components written inside the xs:redefine, in document order; they are in the
  // arenas without global names until the redefinition phase puts them in place.
  std::vector<SimpleTypeKey> simple_types;
  std::vector<ComplexTypeKey> complex_types;
  std::vector<ModelGroupKey> model_groups;
  std::vector<AttributeGroupKey> attribute_groups;
  std::optional<DocumentId> resolved;
  std::optional<SourceRef> position;  // its document is the redefining document
};

// The key of a document's component table: the kind and the expanded name.
struct ComponentName {
  ComponentKind kind = ComponentKind::SimpleType;
  std::optional<NameId> namespace_id;
  NameId local = 0;
  friend bool operator==(const ComponentName&, const ComponentName&) = default;
};

struct ComponentNameHash {
  std::size_t operator()(const ComponentName& n) const {
    std::uint64_t h = (std::uint64_t{n.local} << 32) ^ static_cast<std::uint64_t>(n.kind);
    h ^= n.namespace_id ? (std::uint64_t{*n.namespace_id} + 1) * 0x9E3779B97F4A7C15ull : 0;
    return std::hash<std::uint64_t>{}(h);
  }
};

// Read by the build only: a set read from a schema image fills it on first use.
using ComponentTable =
    OnDemandTable<std::unordered_map<ComponentName, ComponentKey, ComponentNameHash>>;

struct SchemaDocument {
  std::string uri;
  DocumentId document_id = 0;
  std::vector<IncludeDirective> includes;
  std::vector<ImportDirective> imports;
  std::vector<RedefineDirective> redefines;
  std::vector<Annotation> annotations;  // the top-level xs:annotation elements
  std::optional<std::string> version;
  std::optional<std::string> id;
  std::optional<std::string> xml_lang;
  // The xs:schema element's own targetNamespace, before chameleon adoption.
  std::optional<NameId> declared_target_namespace;
  // The namespace the document's components belong to: its own, or for a document without
  // one that was included by a document with one, the includer's.
  std::optional<NameId> target_namespace;
  std::optional<SourceRef> start_position;
  // The global components the document defines; the redefinition phase updates it.
  ComponentTable component_table;
  std::optional<QName> default_attributes;
  std::optional<SourceRef> default_attributes_position;
  bool element_form_qualified = false;
  bool attribute_form_qualified = false;
  DerivationSet block_default;
  DerivationSet final_default;
  std::optional<OpenContentDecl> default_open_content;  // XSD 1.1
};

// One include, import or redefine that the loader followed.
struct DirectiveResolution {
  std::string resolved_uri;     // the reached document's uri (for one in progress: the URI)
  std::string schema_location;  // as written; empty for an import found in the catalog alone
  std::optional<DocumentId> target;
  std::optional<SourceRef> position;
  DocumentId source = 0;  // the document that holds the directive
  DirectiveKind kind = DirectiveKind::Include;
};

// One directive whose document could not be obtained (resolution, I/O or internal error).
struct UnreadableDirective {
  std::optional<std::string> schema_location;
  std::optional<std::string> namespace_text;
  std::optional<std::string> resolved_uri;
  std::optional<SourceLocation> location;  // of the directive element
  SchemaError error;
  bool namespace_available = false;
  DirectiveKind kind = DirectiveKind::Include;
};

}  // namespace corvel
