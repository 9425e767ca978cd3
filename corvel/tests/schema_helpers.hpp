// Small schemas built directly through the component model, for the schema-set tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvel/schema_lookup.hpp"
#include "corvel/schema_set.hpp"

namespace corvel::testing {

class SchemaBuilder {
 public:
  explicit SchemaBuilder(std::optional<std::string_view> target_namespace = std::nullopt)
      : set_(create_schema_set()) {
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
    return lookup_builtin_type(*set_, xs(local))->simple_key();
  }

  // A named simple type registered in the target namespace's symbol table.
  SimpleTypeKey simple(std::string_view local, SimpleTypeDef def) {
    def.name = name(local);
    def.target_namespace = ns_;
    SimpleTypeKey k = set_->simple_types.insert(std::move(def));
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

 private:
  std::unique_ptr<SchemaSet> set_;
  std::optional<NameId> ns_;
};

}  // namespace corvel::testing
