// The component model of a schema set: one record type per kind of schema component, and the
// small value types they share (derivation sets, particles, wildcards, type references).
//
//   SimpleTypeDef t;
//   t.name = intern(set.name_table, "Code");
//   t.base_ref = QName{well_known(WellKnownName::XsdNamespace), intern(set.name_table,
//   "token")}; SimpleTypeKey k = set.simple_types.insert(std::move(t));
//
// Records keep what the schema document said (names, references as QNames, anonymous
// definitions, texts) next to what the build of the set resolved (keys). Fields marked
// "(build)" are written by `build_schema_set`; the parser leaves them empty. Plain values;
// a schema set that has been built is only read, from any number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/once.hpp"
#include "corvel/arenas/arena.hpp"
#include "corvel/namespace/name_table.hpp"
#include "corvel/namespace/qname.hpp"
#include "corvel/schema/facet_set.hpp"
#include "corvel/schema/schema_source.hpp"

namespace corvel {

// A heap-held value that copies deeply; lets records hold anonymous definitions of their own
// kind.
template <class T>
class Box {
 public:
  Box() : p_(std::make_unique<T>()) {}
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit by design
  Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

// ---------------------------------------------------------------------------------------
// Keys and references

// A type: a simple or a complex type definition.
struct TypeKey {
  enum class Tag : std::uint8_t { Simple = 0, Complex = 1 };
  Tag tag = Tag::Simple;
  std::uint32_t index = SimpleTypeKey::kNullIndex;
  std::uint32_t version = 0;

  static TypeKey simple(SimpleTypeKey k) { return {Tag::Simple, k.index, k.version}; }
  static TypeKey complex(ComplexTypeKey k) { return {Tag::Complex, k.index, k.version}; }
  bool is_simple() const { return tag == Tag::Simple; }
  bool is_complex() const { return tag == Tag::Complex; }
  // The key of the tag's arena; meaningful only for that tag.
  SimpleTypeKey simple_key() const { return {index, version}; }
  ComplexTypeKey complex_key() const { return {index, version}; }
  friend bool operator==(const TypeKey&, const TypeKey&) = default;
};

// "Simple(SimpleTypeKey(57v1))" or "Complex(ComplexTypeKey(3v1))".
std::string debug_string(const TypeKey& key);

// The kinds of arena components; the numbers are fixed (document component tables,
// component origins).
enum class ComponentKind : std::uint32_t {
  SimpleType = 0,
  ComplexType = 1,
  Element = 2,
  Attribute = 3,
  ModelGroup = 4,
  AttributeGroup = 5,
  Notation = 6,
  IdentityConstraint = 7,
};

// A key of any arena, with its kind.
struct ComponentKey {
  ComponentKind kind = ComponentKind::SimpleType;
  std::uint32_t index = SimpleTypeKey::kNullIndex;
  std::uint32_t version = 0;

  template <class Tag>
  static ComponentKey of(ComponentKind kind, SlotKey<Tag> k) {
    return {kind, k.index, k.version};
  }
  template <class Key>
  Key as() const {
    return Key{index, version};
  }
  friend bool operator==(const ComponentKey&, const ComponentKey&) = default;
};

// A component that can take part in nesting: its kind and key.
struct ComponentRef {
  enum class Kind : std::uint8_t {
    SimpleType = 0,
    ComplexType = 1,
    ModelGroup = 2,
    AttributeGroup = 3,
    Element = 4
  };
  Kind kind = Kind::SimpleType;
  std::uint32_t index = SimpleTypeKey::kNullIndex;
  std::uint32_t version = 0;

  static ComponentRef simple_type(SimpleTypeKey k) {
    return {Kind::SimpleType, k.index, k.version};
  }
  static ComponentRef complex_type(ComplexTypeKey k) {
    return {Kind::ComplexType, k.index, k.version};
  }
  static ComponentRef model_group(ModelGroupKey k) {
    return {Kind::ModelGroup, k.index, k.version};
  }
  static ComponentRef attribute_group(AttributeGroupKey k) {
    return {Kind::AttributeGroup, k.index, k.version};
  }
  static ComponentRef element(ElementKey k) { return {Kind::Element, k.index, k.version}; }
  template <class Key>
  Key as() const {
    return Key{index, version};
  }
  friend bool operator==(const ComponentRef&, const ComponentRef&) = default;
};

// ---------------------------------------------------------------------------------------
// Small value types read from schema attributes

// The derivation methods of block, final, blockDefault and finalDefault.
struct DerivationSet {
  static constexpr std::uint8_t kExtension = 1;
  static constexpr std::uint8_t kRestriction = 2;
  static constexpr std::uint8_t kList = 4;
  static constexpr std::uint8_t kUnion = 8;
  static constexpr std::uint8_t kSubstitution = 16;
  static constexpr std::uint8_t kAll = 31;  // "#all"

  std::uint8_t bits = 0;

  bool has(std::uint8_t method) const { return (bits & method) != 0; }
  bool empty() const { return bits == 0; }
  friend bool operator==(const DerivationSet&, const DerivationSet&) = default;
};

// Unbounded, or a count.
struct MaxOccurs {
  bool bounded = true;
  std::uint32_t value = 1;

  static MaxOccurs unbounded() { return {false, 0}; }
  static MaxOccurs of(std::uint32_t n) { return {true, n}; }
  friend bool operator==(const MaxOccurs&, const MaxOccurs&) = default;
};

enum class ProcessContents : std::uint8_t { Strict = 0, Lax = 1, Skip = 2 };
enum class Compositor : std::uint8_t { Sequence = 0, Choice = 1, All = 2 };
enum class Variety : std::uint8_t { Atomic = 0, List = 1, Union = 2 };
// Of a complex type, its complex content or simple content.
enum class DerivationMethod : std::uint8_t { Restriction = 0, Extension = 1, None = 2 };
enum class AttributeUseKind : std::uint8_t { Optional = 0, Required = 1, Prohibited = 2 };
enum class IdentityConstraintKind : std::uint8_t { Key = 0, Keyref = 1, Unique = 2 };

// One xs:documentation or xs:appinfo.
struct AnnotationItem {
  enum class Kind : std::uint8_t { Documentation = 0, AppInfo = 1 };
  Kind kind = Kind::Documentation;
  std::optional<std::string> source;  // the source attribute as written
  std::optional<std::string> lang;    // xml:lang of a documentation
  std::optional<SourceRef> position;
};

struct Annotation {
  std::vector<AnnotationItem> items;
  std::optional<std::string> id;
  std::optional<SourceRef> source;
};

// ---------------------------------------------------------------------------------------
// Wildcards

// An entry of a namespace list: an explicit namespace, ##local or ##targetNamespace.
struct NamespaceToken {
  enum class Kind : std::uint32_t { Namespace = 0, Local = 1, TargetNamespace = 2 };
  Kind kind = Kind::Namespace;
  NameId namespace_id = 0;  // for Namespace
  friend bool operator==(const NamespaceToken&, const NamespaceToken&) = default;
};

// The namespace a token names, ##targetNamespace read as `target_namespace` (none: no
// namespace).
std::optional<NameId> token_namespace(const NamespaceToken& token,
                                      std::optional<NameId> target_namespace);

// An entry of notQName (XSD 1.1): a name, ##defined or ##definedSibling.
struct DisallowedName {
  enum class Kind : std::uint32_t {
    Name = 0,           // without namespace
    QualifiedName = 1,  // with namespace
    Defined = 2,
    DefinedSibling = 3
  };
  Kind kind = Kind::Name;
  NameId namespace_id = 0;  // for QualifiedName
  NameId local = 0;         // for Name and QualifiedName
  friend bool operator==(const DisallowedName&, const DisallowedName&) = default;
};

// The namespace attribute of xs:any or xs:anyAttribute as written.
struct WildcardNamespaces {
  enum class Kind : std::uint8_t { Any = 0, Other = 1, TargetNamespace = 2, Local = 3, List = 4 };
  Kind kind = Kind::Any;
  std::vector<NamespaceToken> list;  // for List, in token order
  friend bool operator==(const WildcardNamespaces&, const WildcardNamespaces&) = default;
};

// An xs:any or xs:anyAttribute as the document wrote it. ##other, ##targetNamespace and
// ##local are read against target_namespace when the wildcard is compiled.
struct WildcardDecl {
  std::vector<NamespaceToken> not_namespace;  // XSD 1.1
  std::vector<DisallowedName> not_qname;      // XSD 1.1
  WildcardNamespaces namespace_constraint;
  std::optional<SourceRef> source;
  std::optional<Annotation> annotation;
  std::optional<std::string> id;
  ProcessContents process_contents = ProcessContents::Strict;
  std::optional<NameId> target_namespace;  // of the declaring document
};

// XSD 1.1 open content: of a complex type (xs:openContent) or the default of a schema
// document (xs:defaultOpenContent). The schema-document parser yields none so far.
struct OpenContentDecl {
  std::uint8_t mode = 0;  // 0 none, 1 interleave, 2 suffix
  std::optional<WildcardDecl> wildcard;
  bool applies_to_empty = false;  // xs:defaultOpenContent only
  std::optional<SourceRef> source;
};

// ---------------------------------------------------------------------------------------
// Type references and records

struct SimpleTypeDef;
struct ComplexTypeDef;

// A type as the document gave it: a name, an anonymous definition owned here, or nothing.
using TypeRef = std::variant<std::monostate, QName, Box<SimpleTypeDef>, Box<ComplexTypeDef>>;

inline bool is_absent(const TypeRef& r) { return std::holds_alternative<std::monostate>(r); }
inline const QName* type_name(const TypeRef& r) { return std::get_if<QName>(&r); }

// A type name that could not be resolved under XSD 1.0; reported when an instance meets the
// declaration.
struct DeferredError {
  std::string message;
  std::optional<SourceRef> source;
};

struct SimpleTypeDef {
  std::optional<NameId> name;
  std::optional<NameId> target_namespace;            // an anonymous type has its owner's
  std::vector<TypeRef> member_refs;                  // union members as written
  FacetSet facets;                                   // the facets written on this type
  std::vector<std::optional<TypeKey>> member_types;  // (build) in the order of member_refs
  std::optional<DeferredError> deferred_item_error;  // (build)
  TypeRef base_ref;
  TypeRef item_ref;
  std::optional<SimpleTypeKey> redefined_original;  // (build)
  std::optional<TypeKey> base_type;                 // (build)
  std::optional<TypeKey> item_type;                 // (build)
  Variety variety = Variety::Atomic;
  DerivationSet final;
  std::optional<Annotation> annotation;
  std::optional<SourceRef> source;
  std::optional<std::string> id;
  std::optional<std::string> derivation_id;  // of the xs:restriction, xs:list or xs:union
};

// The resolved type and global declaration of one attribute use.
struct AttributeUseType {
  std::optional<TypeKey> type;
  std::optional<AttributeKey> ref;
};

// An xs:attribute inside a complex type or an attribute group: a local declaration, or a
// reference to a global one.
struct AttributeUse {
  std::optional<std::string> default_value;
  std::optional<std::string> fixed_value;
  std::optional<std::string> form;  // "qualified", "unqualified" or absent
  std::optional<NameId> name;
  std::optional<NameId> target_namespace;  // explicit (XSD 1.1)
  std::optional<SourceRef> source;
  std::optional<QName> ref;
  TypeRef type_ref;  // the local declaration's type
  std::optional<bool> inheritable;
  AttributeUseKind use = AttributeUseKind::Optional;
  std::optional<Annotation> annotation;
  std::optional<std::string> id;
};

struct IdentityConstraintRef {
  IdentityConstraintKind kind = IdentityConstraintKind::Key;
  QName ref;
  std::optional<SourceRef> source;
};

// The xpath of an xs:selector or xs:field with what it needs to be compiled.
struct IdentityXPath {
  std::string xpath;
  NamespaceBindings namespace_bindings;
  std::optional<std::string> xpath_default_namespace;
  std::optional<SourceRef> source;
};

struct IdentityConstraintDef {
  IdentityConstraintKind kind = IdentityConstraintKind::Key;
  NameId name = 0;
  IdentityXPath selector;
  std::vector<IdentityXPath> fields;
  std::optional<QName> refer;  // keyref only
  std::optional<Annotation> annotation;
  std::optional<SourceRef> source;  // its document gives the constraint's namespace
  std::optional<std::string> id;
};

struct Particle;

// An inline model group, or a reference to a named group.
struct ModelGroupTerm {
  std::optional<Compositor> compositor;  // absent for a reference
  std::vector<Particle> particles;
  std::optional<QName> ref;
  std::uint32_t min_occurs = 1;  // the group element's own occurrence
  MaxOccurs max_occurs;
  std::optional<SourceRef> source;
  std::optional<Annotation> annotation;
  std::optional<std::string> id;
};

// The element term of a particle: a local declaration (ref absent) or a reference to a
// global declaration (ref set, the declaration fields unused).
struct LocalElement {
  std::optional<QName> ref;
  std::optional<NameId> name;
  std::optional<std::string> form;
  std::optional<NameId> target_namespace;  // explicit (XSD 1.1)
  TypeRef type_ref;
  std::optional<std::string> default_value;
  std::optional<std::string> fixed_value;
  bool nillable = false;
  bool abstract = false;
  std::optional<DerivationSet> block;
  std::optional<DerivationSet> final;
  std::vector<QName> substitution_group_refs;  // not allowed on local declarations
  std::vector<IdentityConstraintDef> identity_constraints;
  std::vector<IdentityConstraintRef> identity_constraint_refs;
  std::optional<Annotation> annotation;
  std::optional<SourceRef> source;
  std::optional<std::string> id;
};

using ParticleTerm = std::variant<LocalElement, ModelGroupTerm, WildcardDecl>;

struct Particle {
  ParticleTerm term;
  std::uint32_t min_occurs = 1;
  MaxOccurs max_occurs;
  std::optional<SourceRef> source;
};

// What a type's content kind needs of its content particle: the particle's occurrence range
// and, when its term is an inline group, the group's compositor, own minimum and emptiness.
struct ParticleOutline {
  std::uint32_t min_occurs = 1;
  MaxOccurs max_occurs;
  bool inline_group = false;  // a model group with a compositor, not a reference
  Compositor compositor = Compositor::Sequence;
  std::uint32_t group_min_occurs = 1;
  bool group_empty = false;
  friend bool operator==(const ParticleOutline&, const ParticleOutline&) = default;
};

ParticleOutline outline_of(const Particle& particle);

// The particle of complex content: an optional particle, used like std::optional. In a set
// read from a schema image the particle tree stays in the image until something other than
// its outline is asked for (validation runs the prepared automaton and needs the outline
// only); a text that does not read as a particle reads as none. Reading it is safe from any
// thread; changing it belongs to one thread.
class ContentParticle {
 public:
  ContentParticle() = default;
  ContentParticle(Particle p) : particle_(std::move(p)) {}  // NOLINT: implicit like optional
  ContentParticle(std::optional<Particle> p)                // NOLINT: implicit like optional
      : particle_(std::move(p)) {}
  ContentParticle(const ContentParticle& other) : particle_(other.get()) {}
  ContentParticle(ContentParticle&&) noexcept = default;
  ContentParticle& operator=(const ContentParticle& other) {
    if (this != &other) *this = other.get();
    return *this;
  }
  ContentParticle& operator=(ContentParticle&&) noexcept = default;
  ContentParticle& operator=(std::optional<Particle> p) {
    particle_ = std::move(p);
    pending_.reset();
    return *this;
  }
  ContentParticle& operator=(Particle p) { return *this = std::optional<Particle>(std::move(p)); }
  ~ContentParticle() = default;

  bool has_value() const { return get().has_value(); }
  explicit operator bool() const { return has_value(); }
  const Particle& operator*() const { return *get(); }
  Particle& operator*() { return *mutable_get(); }
  const Particle* operator->() const { return &*get(); }
  Particle* operator->() { return &*mutable_get(); }
  void reset() { *this = std::nullopt; }

  // The outline, without reading a particle that waits in an image; none without a particle.
  std::optional<ParticleOutline> outline() const {
    if (pending_) return pending_->outline;
    return particle_ ? std::optional<ParticleOutline>(outline_of(*particle_)) : std::nullopt;
  }

 private:
  friend struct SchemaImageAccess;  // leaves the particle in an image
  // Reads the particle from its text; false when the text holds none.
  using Read = bool (*)(std::string_view text, Particle& particle);
  struct Pending {
    std::string_view text;
    Read read = nullptr;
    ParticleOutline outline;
    base::OnceFlag once;
  };
  const std::optional<Particle>& get() const {
    if (pending_) base::call_once(pending_->once, [this] { fill(); });
    return particle_;
  }
  // A particle changed here is no longer the one the image's outline speaks of.
  std::optional<Particle>& mutable_get() {
    get();
    pending_.reset();
    return particle_;
  }
  void fill() const {
    Particle p;
    if (pending_->read(pending_->text, p)) particle_ = std::move(p);
  }

  mutable std::optional<Particle> particle_;
  std::unique_ptr<Pending> pending_;  // none for a particle held here
};

struct EmptyContent {};

struct SimpleContent {
  DerivationMethod derivation_method = DerivationMethod::Restriction;
  std::optional<QName> base;
  std::optional<Box<SimpleTypeDef>> simple_type;   // the restriction's anonymous simple type
  FacetSet facets;                                 // written on the restriction
  std::vector<AttributeUse> attribute_uses;        // empty once parsed (moved to the type)
  std::vector<QName> attribute_group_refs;         // likewise
  std::optional<WildcardDecl> attribute_wildcard;  // likewise
  std::optional<std::string> id;
};

struct ComplexContent {
  DerivationMethod derivation_method = DerivationMethod::Restriction;
  std::optional<QName> base;  // absent: the implicit restriction of xs:anyType
  std::optional<bool> mixed;  // the xs:complexContent mixed attribute
  ContentParticle particle;
  std::vector<AttributeUse> attribute_uses;        // empty once parsed (moved to the type)
  std::vector<QName> attribute_group_refs;         // likewise
  std::optional<WildcardDecl> attribute_wildcard;  // likewise
  std::optional<std::string> id;
};

using ContentDef = std::variant<EmptyContent, SimpleContent, ComplexContent>;

struct ComplexTypeDef {
  std::optional<NameId> name;
  std::optional<NameId> target_namespace;
  std::vector<AttributeUse> attribute_uses;
  std::vector<QName> attribute_group_refs;
  std::vector<AttributeGroupKey> attribute_groups;    // (build) incl. defaultAttributes
  std::vector<AttributeUseType> attribute_use_types;  // (build) parallel to attribute_uses
  // (build) one entry per element particle of the content, depth first, inline groups
  // entered, group references not.
  std::vector<std::optional<TypeKey>> local_element_types;
  std::vector<std::optional<ElementKey>> local_element_keys;
  std::optional<WildcardDecl> attribute_wildcard;
  ContentDef content;
  TypeRef base_ref;                                  // absent: the content's base applies
  std::optional<ComplexTypeKey> redefined_original;  // (build)
  std::optional<TypeKey> base_type;                  // (build)
  std::optional<TypeKey> simple_content_type;        // (build)
  bool mixed = false;
  DerivationMethod derivation_method = DerivationMethod::None;
  DerivationSet final;
  DerivationSet block;
  bool abstract = false;
  bool default_attributes_apply = true;
  std::optional<OpenContentDecl> open_content;  // XSD 1.1
  std::optional<Annotation> annotation;
  std::optional<SourceRef> source;
  std::optional<std::string> id;
};

// The content particle of a complex type with complex content, or null.
const Particle* content_particle(const ComplexTypeDef& type);
Particle* content_particle(ComplexTypeDef& type);

struct ElementDecl {
  std::optional<NameId> name;
  std::optional<NameId> target_namespace;
  std::vector<QName> substitution_group_refs;
  std::vector<IdentityConstraintKey> identity_constraints;
  std::vector<IdentityConstraintRef> pending_identity_constraint_refs;
  std::vector<ElementKey> substitution_groups;  // (build) resolved heads
  std::optional<std::string> default_value;
  std::optional<std::string> fixed_value;
  std::optional<QName> ref;
  std::optional<ElementKey> resolved_ref;  // (build)
  TypeRef type_ref;
  std::optional<TypeKey> type;                       // (build)
  std::optional<DeferredError> deferred_type_error;  // (build)
  bool nillable = false;
  bool abstract = false;
  DerivationSet block;
  DerivationSet final;
  std::optional<std::string> form;  // local declarations
  std::optional<Annotation> annotation;
  std::optional<SourceRef> source;
  std::optional<std::string> id;
};

struct AttributeDecl {
  std::optional<std::string> default_value;
  std::optional<std::string> fixed_value;
  std::optional<NameId> name;
  std::optional<NameId> target_namespace;
  TypeRef type_ref;
  std::optional<TypeKey> type;  // (build)
  std::optional<QName> ref;
  std::optional<AttributeKey> resolved_ref;  // (build)
  bool inheritable = false;
  std::optional<Annotation> annotation;
  std::optional<SourceRef> source;
  std::optional<std::string> id;
};

struct AttributeGroupDef {
  std::vector<AttributeUse> attribute_uses;
  std::vector<QName> attribute_group_refs;
  std::vector<AttributeGroupKey> attribute_groups;    // (build)
  std::vector<AttributeUseType> attribute_use_types;  // (build)
  std::optional<WildcardDecl> attribute_wildcard;
  std::optional<NameId> name;
  std::optional<NameId> target_namespace;
  std::optional<SourceRef> source;
  std::optional<AttributeGroupKey> redirect;            // (build) the group's own ref
  std::optional<AttributeGroupKey> redefined_original;  // (build)
  std::optional<QName> ref;
  bool restricts_original = false;  // (build)
  std::optional<Annotation> annotation;
  std::optional<std::string> id;
};

// What reference resolution found for one particle of a named model group.
struct ElementParticleResolution {
  std::optional<TypeKey> type;
  std::optional<ElementKey> ref;
};
using ParticleResolution = std::variant<std::monostate, ElementParticleResolution, ModelGroupKey>;

struct ModelGroupDef {
  std::vector<Particle> particles;
  std::vector<ParticleResolution> particle_resolutions;       // (build) one per particle
  std::vector<std::optional<TypeKey>> local_element_types;    // (build)
  std::vector<std::optional<ElementKey>> local_element_keys;  // (build)
  std::optional<NameId> name;
  std::optional<NameId> target_namespace;
  std::optional<SourceRef> source;
  std::optional<ModelGroupKey> redirect;            // (build) the group's own ref
  std::optional<ModelGroupKey> redefined_original;  // (build)
  std::optional<QName> ref;
  bool restricts_original = false;  // (build)
  std::optional<Compositor> compositor;
  std::uint32_t min_occurs = 1;  // as the parser recorded them
  MaxOccurs max_occurs;
  std::optional<Annotation> annotation;
  std::optional<std::string> id;
};

struct NotationDecl {
  std::optional<NameId> name;
  std::optional<NameId> target_namespace;
  std::optional<std::string> public_id;
  std::optional<std::string> system_id;
  std::optional<Annotation> annotation;
  std::optional<SourceRef> source;
  std::optional<std::string> id;
};

}  // namespace corvel

template <>
struct std::hash<corvel::TypeKey> {
  std::size_t operator()(const corvel::TypeKey& k) const {
    return std::hash<std::uint64_t>{}((std::uint64_t{k.index} << 33) |
                                      (std::uint64_t{k.version} << 1) |
                                      static_cast<std::uint64_t>(k.tag));
  }
};
template <>
struct std::hash<corvel::ComponentRef> {
  std::size_t operator()(const corvel::ComponentRef& k) const {
    return std::hash<std::uint64_t>{}((std::uint64_t{k.index} << 32) ^ k.version) * 8 +
           static_cast<std::size_t>(k.kind);
  }
};
