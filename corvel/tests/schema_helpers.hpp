// Small schemas built directly through the component model, for the schema-set tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvel/arenas/schema_set.hpp"
#include "corvel/schema/schema_lookup.hpp"

namespace corvel::testing {

// Puts components straight into the arenas of one schema set, without reading any schema text. A
// named component takes the same path whatever its kind: its name is interned in the set's table,
// the record goes into its arena, and the key that comes back is entered under the target
// namespace in globals, where lookups by name find it. The methods share the set until take()
// moves it out; from then on the pointer is null, and the methods that reach into the set must not
// be called any more.
class SchemaBuilder {
 public:
  explicit SchemaBuilder(std::optional<std::string_view> target_namespace = std::nullopt)
      : set_(create_schema_set()) {
    // The id belongs to the name table of this set and means nothing in another. Without a
    // namespace ns_ stays empty, and components are registered under the absent namespace.
    if (target_namespace) ns_ = intern(set_->name_table, *target_namespace);
  }

  SchemaSet& set() { return *set_; }
  std::unique_ptr<SchemaSet> take() { return std::move(set_); }
  std::optional<NameId> ns() const { return ns_; }

  NameId name(std::string_view text) { return intern(set_->name_table, text); }
  QName xs(std::string_view local) {
    return QName{well_known(WellKnownName::XsdNamespace), name(local)};
  }
  QName q(std::string_view local) { return QName{ns_, name(local)}; }

  SimpleTypeKey builtin(std::string_view local) {
    // The lookup is dereferenced as it comes, so local must name a built-in simple type.
    return lookup_builtin_type(*set_, xs(local))->simple_key();
  }

  // A named simple type registered in the target namespace's symbol table.
  SimpleTypeKey simple(std::string_view local, SimpleTypeDef def) {
    def.name = name(local);
    def.target_namespace = ns_;
    SimpleTypeKey k = set_->simple_types.insert(std::move(def));
    // Simple and complex types share this table. A second type of the same local name takes over
    // the entry, while the first stays in the arena and is still reached by its key.
    set_->globals[ns_].types[name(local)] = TypeKey::simple(k);
    return k;
  }
  // A restriction with its base already resolved.
  SimpleTypeKey restriction(std::string_view local, SimpleTypeKey base,
                            Variety variety = Variety::Atomic) {
    SimpleTypeDef def;
    def.base_type = TypeKey::simple(base);
    def.variety = variety;
    return simple(local, std::move(def));
  }
  SimpleTypeKey union_of(std::string_view local, std::initializer_list<SimpleTypeKey> members) {
    SimpleTypeDef def;
    def.variety = Variety::Union;
    def.base_type = TypeKey::simple(builtin("anySimpleType"));
    for (SimpleTypeKey m : members) def.member_types.push_back(TypeKey::simple(m));
    return simple(local, std::move(def));
  }
  SimpleTypeKey list_of(std::string_view local, SimpleTypeKey item) {
    SimpleTypeDef def;
    def.variety = Variety::List;
    def.base_type = TypeKey::simple(builtin("anySimpleType"));
    def.item_type = TypeKey::simple(item);
    return simple(local, std::move(def));
  }

  ComplexTypeKey complex(std::string_view local, ComplexTypeDef def) {
    def.name = name(local);
    def.target_namespace = ns_;
    ComplexTypeKey k = set_->complex_types.insert(std::move(def));
    set_->globals[ns_].types[name(local)] = TypeKey::complex(k);
    return k;
  }
  ComplexTypeKey complex_on(std::string_view local, TypeKey base, DerivationMethod method) {
    ComplexTypeDef def;
    def.base_type = base;
    def.derivation_method = method;
    return complex(local, std::move(def));
  }

  // A schema document of the set; components written "in" it get sources with its id. The
  // text gives the line table that locations are computed from.
  DocumentId document(std::string uri, std::optional<std::string_view> target_namespace,
                      std::string_view text = "") {
    SchemaDocument d;
    d.uri = uri;
    // The id is the index that the document is about to get, so it is taken before the push: with
    // two documents present the new one gets 2.
    d.document_id = static_cast<DocumentId>(set_->documents.size());
    if (target_namespace) d.declared_target_namespace = name(*target_namespace);
    d.target_namespace = d.declared_target_namespace;
    set_->documents.push_back(std::move(d));
    // One line table is pushed for each document, in the same order, so a document's id also finds
    // its line table. The uri was copied into the document above and can be moved from here.
    set_->line_tables.push(make_line_index(std::move(uri), text));
    return set_->documents.back().document_id;
  }
  static SourceRef at(DocumentId d, std::uint64_t offset = 0) { return SourceRef{d, offset, 0}; }

  ElementKey element(std::string_view local, TypeRef type,
                     std::optional<SourceRef> source = std::nullopt) {
    ElementDecl e;
    e.name = name(local);
    e.target_namespace = ns_;
    e.type_ref = std::move(type);
    e.source = source;
    ElementKey k = set_->elements.insert(std::move(e));
    set_->globals[ns_].elements[name(local)] = k;
    return k;
  }
  AttributeKey attribute(std::string_view local, TypeRef type,
                         std::optional<SourceRef> source = std::nullopt) {
    AttributeDecl a;
    a.name = name(local);
    a.target_namespace = ns_;
    a.type_ref = std::move(type);
    a.source = source;
    AttributeKey k = set_->attributes.insert(std::move(a));
    set_->globals[ns_].attributes[name(local)] = k;
    return k;
  }

 private:
  std::unique_ptr<SchemaSet> set_;
  std::optional<NameId> ns_;
};

}  // namespace corvel::testing
