// What the frames of the schema-document parser hand to each other: the decoded schema
// attribute, the parse items (one variant per kind of finished element) and the frame
// interface the driver works with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "corvel/namespace/name_table.hpp"
#include "corvel/namespace/qname.hpp"
#include "corvel/schema/facet_set.hpp"
#include "corvel/schema/schema_document.hpp"
#include "corvel/schema/schema_model.hpp"
#include "corvel/schema_error.hpp"

namespace corvel::parser {

using Status = base::Status<SchemaError>;
template <class T>
using Result = base::Result<T, SchemaError>;

// One decoded attribute of a schema start tag.
struct SchemaAttribute {
  std::string value;  // after attribute-value normalisation
  std::optional<NameId> namespace_id;
  std::optional<NameId> prefix;
  SourceRef position;  // the element's tag offset; secondary: the attribute's place in the tag
  NameId local = 0;
};
using Attributes = std::vector<SchemaAttribute>;

inline SchemaError structural(std::string message, const char* code) {
  return schema_error::Structural{std::move(message), std::nullopt, code};
}

// --- parse items -----------------------------------------------------------------------

struct TypeDefinitionItem {
  std::variant<Box<SimpleTypeDef>, Box<ComplexTypeDef>> definition;
  // The final and block attributes as written (absent: the schema's defaults apply).
  std::optional<DerivationSet> final;
  std::optional<DerivationSet> block;
  bool is_simple() const { return definition.index() == 0; }
};

struct ElementItem {
  LocalElement element;  // the declaration or reference as written
  std::uint32_t min_occurs = 1;
  MaxOccurs max_occurs;
};

struct AttributeItem {
  AttributeUse attribute;  // use kind still optional: the parent reads use_text
  std::optional<std::string> use_text;
};

struct ModelGroupItem {
  ModelGroupTerm group;  // compositor and particles of a definition, ref of a reference
  std::optional<NameId> name;
};

struct GroupItem {
  std::variant<ModelGroupItem, AttributeGroupDef> group;
  bool is_model_group() const { return group.index() == 0; }
};

struct AssertItem {};
struct AlternativeItem {};
struct OpenContentItem {};
struct DefaultOpenContentItem {};

struct AppInfoItem {
  AnnotationItem item;
};
struct DocumentationItem {
  AnnotationItem item;
};

enum class FacetElement : std::uint8_t {
  Enumeration = 0,
  Pattern = 1,
  MinInclusive = 2,
  MaxInclusive = 3,
  MinExclusive = 4,
  MaxExclusive = 5,
  MinLength = 6,
  MaxLength = 7,
  Length = 8,
  TotalDigits = 9,
  FractionDigits = 10,
  WhiteSpace = 11,
  Assertion = 12,
  ExplicitTimezone = 13,
};
std::string_view facet_element_name(FacetElement kind);

struct FacetItem {
  std::string value;
  std::optional<Annotation> annotation;
  std::optional<std::string> xpath_default_namespace;
  std::optional<NamespaceBindings> namespace_bindings;
  std::optional<SourceRef> position;
  bool fixed = false;
  FacetElement kind = FacetElement::Enumeration;
};

// The record of an xs:restriction, whichever of its three parents it stands in.
struct RestrictionItem {
  FacetSet facets;
  std::vector<AttributeUse> attribute_uses;
  std::vector<QName> attribute_group_refs;
  std::optional<WildcardDecl> attribute_wildcard;
  std::optional<std::string> id;
  std::optional<Annotation> annotation;
  std::optional<Box<SimpleTypeDef>> inline_simple_type;
  std::optional<Particle> content_particle;
  std::optional<QName> base;
  std::optional<SourceRef> position;
  bool has_facets = false;  // any facet element was filed
};

struct ExtensionItem {
  std::vector<AttributeUse> attribute_uses;
  std::vector<QName> attribute_group_refs;
  std::optional<WildcardDecl> attribute_wildcard;
  std::optional<std::string> id;
  std::optional<Annotation> annotation;
  std::optional<Particle> content_particle;
  std::optional<QName> base;
  std::optional<SourceRef> position;
};

struct SimpleContentItem {
  SimpleContent content;  // attribute lists still filled; the complex type moves them out
  std::optional<SourceRef> position;
};

struct ComplexContentItem {
  ComplexContent content;  // likewise
  std::optional<SourceRef> position;
};

struct SelectorItem {
  IdentityXPath path;
};
struct FieldItem {
  IdentityXPath path;
};

struct RedefinedComponent {
  std::variant<Box<SimpleTypeDef>, Box<ComplexTypeDef>, Box<ModelGroupItem>, Box<AttributeGroupDef>>
      record;
  std::optional<DerivationSet> final;
  std::optional<DerivationSet> block;
};

struct DirectiveItem {
  DirectiveKind kind = DirectiveKind::Include;
  std::optional<std::string> namespace_text;   // import
  std::optional<std::string> schema_location;  // always present for include and redefine
  std::vector<RedefinedComponent> redefined;   // redefine
  std::optional<std::string> id;
  std::optional<Annotation> annotation;
  std::optional<SourceRef> position;
};

struct SkippedItem {};

using DefinitionItem =
    std::variant<TypeDefinitionItem, ElementItem, AttributeItem, GroupItem, NotationDecl>;

struct SchemaItem {
  std::vector<Annotation> annotations;
  std::vector<DirectiveItem> directives;
  std::vector<DefinitionItem> definitions;
  std::optional<std::string> element_form_default;
  std::optional<std::string> attribute_form_default;
  std::optional<std::string> version;
  std::optional<std::string> xml_lang;
  std::optional<std::string> id;
  std::optional<SourceRef> position;
  std::optional<QName> default_attributes;
  std::optional<NameId> target_namespace;
  DerivationSet block_default;
  DerivationSet final_default;
};

// The 26 items, in their fixed order.
using ParseItem =
    std::variant<SchemaItem, TypeDefinitionItem, ElementItem, AttributeItem, GroupItem,
                 NotationDecl, AssertItem, AlternativeItem, OpenContentItem, DefaultOpenContentItem,
                 Annotation, AppInfoItem, DocumentationItem, FacetItem, Box<RestrictionItem>,
                 ExtensionItem, SimpleContentItem, ComplexContentItem, IdentityConstraintDef,
                 IdentityConstraintRef, SelectorItem, FieldItem, WildcardDecl, DirectiveItem,
                 Particle, SkippedItem>;

// --- frames ----------------------------------------------------------------------------

// Everything a frame may read when it is made.
struct FrameInput {
  std::string_view local_name;
  const Attributes& attributes;
  NameTable& names;
  SourceRef position;
  const NamespaceBindings& bindings;
  // The document's effective target namespace (recorded on wildcards).
  std::optional<NameId> target_namespace;
};

class SchemaFrame {
 public:
  virtual ~SchemaFrame() = default;
  virtual bool accepts_child(std::string_view local) const;
  virtual bool accepts_attribute(std::string_view local) const = 0;
  Status check_attributes(const Attributes& attributes, const NameTable& names) const;
  virtual void child_started(std::string_view) {}
  virtual Status add_child(ParseItem item);
  virtual Result<ParseItem> finish() = 0;
  std::optional<SourceRef> start_position() const { return position_; }
  virtual void set_foreign_attributes(Attributes foreign) { foreign_ = std::move(foreign); }
  virtual bool is_skipping() const { return false; }
  virtual bool is_top_level_container() const { return false; }
  virtual bool is_complex_type() const { return false; }
  virtual bool has_annotation() const { return annotation_.has_value(); }
  virtual bool child_ended() { return false; }
  virtual bool accepts_text() const { return false; }
  virtual bool accepts_foreign_elements() const { return false; }
  virtual void set_namespace_bindings(const NamespaceBindings&) {}

 protected:
  explicit SchemaFrame(std::optional<SourceRef> position) : position_(position) {}
  // The annotation with the element's foreign attributes folded in: made from the
  // position alone when the element had foreign attributes and no xs:annotation.
  std::optional<Annotation> merged_annotation();

  std::optional<SourceRef> position_;
  std::optional<Annotation> annotation_;
  Attributes foreign_;
  std::optional<std::string> id_;
};

using FramePtr = std::unique_ptr<SchemaFrame>;

// A subtree that is read and ignored.
FramePtr make_skip_frame(SourceRef position);

// The frame of an XSD element by its local name (unknown names get a skip frame); reads its
// attributes and checks their names. Errors carry no location.
Result<FramePtr> create_frame(const FrameInput& input);

}  // namespace corvel::parser
