// Document assembly and the registration of top-level components, with the undo log that
// takes a failed document back out of the set.
#include "parser/assembly.hpp"

#include <unordered_set>

#include "corvel/parser/identity_xpath.hpp"

namespace corvel::parser {
namespace {

// Names the map of NamespaceGlobals that a log entry belongs to. ComponentKind would not do, since
// simple and complex types share the Types map.
enum class Table : std::uint8_t {
  Types,
  Elements,
  Attributes,
  ModelGroups,
  AttributeGroups,
  Notations,
  IdentityConstraints
};

// A component stored in one of the set's arenas. index and version together make up the key that
// undo passes to remove.
struct ArenaInsert {
  ComponentKind kind;
  std::uint32_t index;
  std::uint32_t version;
};
// A name written into a global map. previous holds the key it replaced and is empty when the name
// was new, so undo either puts the old key back or erases the name.
struct NameEntry {
  std::optional<NameId> namespace_id;
  Table table;
  std::optional<ComponentKey> previous;  // for the type table: kind 0 or 1 tells the tag
  NameId local;
};
// Logged when a namespace gets its NamespaceGlobals; undo then drops the whole entry instead of
// leaving an empty one behind.
struct NamespaceCreated {
  std::optional<NameId> namespace_id;
};
using UndoEntry = std::variant<ArenaInsert, NameEntry, NamespaceCreated>;

// Whatever is not a SimpleType is read as a complex type, so this is only for keys that came from
// from_type_key.
TypeKey to_type_key(const ComponentKey& k) {
  return k.kind == ComponentKind::SimpleType ? TypeKey::simple(k.as<SimpleTypeKey>())
                                             : TypeKey::complex(k.as<ComplexTypeKey>());
}
ComponentKey from_type_key(const TypeKey& k) {
  return k.is_simple() ? ComponentKey::of(ComponentKind::SimpleType, k.simple_key())
                       : ComponentKey::of(ComponentKind::ComplexType, k.complex_key());
}

// Registers the components of one schema document in the shared set. Each change to the arenas or
// the global maps is logged in undo_ as it is made, so an error may return from the middle of a
// registration: run then takes back the whole log. An object serves one run, since run moves
// components_ out and does not reset identity_constraint_names_.
class Assembly {
 public:
  Assembly(SchemaSet& set, const SchemaItem& schema)
      : set_(set),
        target_namespace_(schema.target_namespace),
        block_default_(schema.block_default),
        final_default_(schema.final_default) {}

  Result<SchemaDocument> run(SchemaItem schema, DocumentId document, std::string_view uri);

 private:
  SchemaError error_at(std::string message, const char* code, const std::optional<SourceRef>& at) {
    return schema_error::Structural{std::move(message), locate(set_, at), code};
  }
  std::string text(NameId id) const { return name_string(set_.name_table, id); }

  template <class Key>
  void log_insert(ComponentKind kind, Key key) {
    undo_.push_back(ArenaInsert{kind, key.index, key.version});
  }
  // Finds or creates the maps of a namespace. The creation is logged before any name goes in, so
  // undo, which runs backwards, has taken the names out by the time it erases the namespace.
  NamespaceGlobals& globals_of(std::optional<NameId> ns) {
    auto it = set_.globals.find(ns);
    if (it == set_.globals.end()) {
      undo_.push_back(NamespaceCreated{ns});
      it = set_.globals.emplace(ns, NamespaceGlobals{}).first;
    }
    return it->second;
  }
  // Writes name -> key into a table; true when an earlier key was replaced.
  template <class Map, class Key>
  bool write_name(Map& map, Table table, std::optional<NameId> ns, NameId local, Key key,
                  ComponentKind kind) {
    std::optional<ComponentKey> previous;
    auto it = map.find(local);
    if (it != map.end()) {
      // Types need the stored key's own tag: a complex type may replace a simple one of the same
      // name, and kind describes only the new key.
      if constexpr (std::is_same_v<Key, TypeKey>) {
        previous = from_type_key(it->second);
      } else {
        previous = ComponentKey::of(kind, it->second);
      }
      // The new key goes in even when the name is taken. The callers treat true as a duplicate
      // error, and undo puts the earlier key back from previous.
      it->second = key;
    } else {
      map.emplace(local, key);
    }
    undo_.push_back(NameEntry{ns, table, previous, local});
    return previous.has_value();
  }
  // components_ needs no log entry: it reaches the document only when run succeeds and is dropped
  // otherwise.
  void add_component(ComponentKind kind, NameId local, ComponentKey key) {
    components_[ComponentName{kind, target_namespace_, local}] = key;
  }

  Status missing_name(const char* word, const std::optional<SourceRef>& at) {
    return base::Err(error_at(std::string("Missing required name for ") + word, "src-resolve", at));
  }

  // With global false a component is stored and logged but gets no entry in the global maps or in
  // components_; redefined components are registered this way.
  Result<TypeKey> register_type(TypeDefinitionItem item, bool global);
  Result<TypeKey> register_simple(SimpleTypeDef def, std::optional<DerivationSet> final,
                                  bool global);
  Result<TypeKey> register_complex(ComplexTypeDef def, std::optional<DerivationSet> final,
                                   std::optional<DerivationSet> block, bool global);
  Status insert_type_name(NameId local, TypeKey key, const std::optional<SourceRef>& at);
  Status register_element(ElementItem item);
  Status register_attribute(AttributeItem item);
  Result<ModelGroupKey> register_model_group(ModelGroupItem item, bool global);
  Result<AttributeGroupKey> register_attribute_group(AttributeGroupDef def, bool global);
  Status register_notation(NotationDecl decl);
  Status collect_directives(std::vector<DirectiveItem> directives, SchemaDocument& doc);
  void undo();

  SchemaSet& set_;
  std::optional<NameId> target_namespace_;
  // Used where a component states no block or final of its own.
  DerivationSet block_default_;
  DerivationSet final_default_;
  std::vector<UndoEntry> undo_;
  // Constraint names seen so far in this document, whatever namespace their elements have.
  std::unordered_set<NameId> identity_constraint_names_;
  ComponentTable components_;
};

// Simple and complex types share one map, so a simple type and a complex type of the same name
// clash. The map belongs to the set, so a type from an earlier document clashes as well.
Status Assembly::insert_type_name(NameId local, TypeKey key, const std::optional<SourceRef>& at) {
  NamespaceGlobals& g = globals_of(target_namespace_);
  ComponentKind kind = key.is_simple() ? ComponentKind::SimpleType : ComponentKind::ComplexType;
  if (write_name(g.types, Table::Types, target_namespace_, local, key, kind)) {
    return base::Err(
        error_at("Duplicate type declaration '" + text(local) + "'", "sch-props-correct", at));
  }
  add_component(kind, local, from_type_key(key));
  return {};
}

// A name is needed even when global is false. The key is logged as soon as the type is in the
// arena, before the name is written: if insert_type_name then reports a duplicate, undo can still
// remove the type.
Result<TypeKey> Assembly::register_simple(SimpleTypeDef def, std::optional<DerivationSet> final,
                                          bool global) {
  if (!def.name) return base::Err(std::move(missing_name("simpleType", def.source)).error());
  // Name and source are copied out because def is moved into the arena before they are used again.
  NameId local = *def.name;
  std::optional<SourceRef> at = def.source;
  def.target_namespace = target_namespace_;
  // An explicit final wins, even an empty one; the schema's default fills in only when none was
  // given.
  def.final = final.value_or(final_default_);
  SimpleTypeKey key = set_.simple_types.insert(std::move(def));
  log_insert(ComponentKind::SimpleType, key);
  if (global) {
    Status s = insert_type_name(local, TypeKey::simple(key), at);
    if (!s) return base::Err(std::move(s).error());
  }
  return TypeKey::simple(key);
}

// Takes the same steps as register_simple; block falls back to the schema's default in the same
// way as final.
Result<TypeKey> Assembly::register_complex(ComplexTypeDef def, std::optional<DerivationSet> final,
                                           std::optional<DerivationSet> block, bool global) {
  if (!def.name) return base::Err(std::move(missing_name("complexType", def.source)).error());
  NameId local = *def.name;
  std::optional<SourceRef> at = def.source;
  def.target_namespace = target_namespace_;
  def.final = final.value_or(final_default_);
  def.block = block.value_or(block_default_);
  ComplexTypeKey key = set_.complex_types.insert(std::move(def));
  log_insert(ComponentKind::ComplexType, key);
  if (global) {
    Status s = insert_type_name(local, TypeKey::complex(key), at);
    if (!s) return base::Err(std::move(s).error());
  }
  return TypeKey::complex(key);
}

Result<TypeKey> Assembly::register_type(TypeDefinitionItem item, bool global) {
  if (item.is_simple()) {
    return register_simple(std::move(*std::get<0>(item.definition)), item.final, global);
  }
  return register_complex(std::move(*std::get<1>(item.definition)), item.final, item.block, global);
}

// Works in three stages. The identity constraints are checked for duplicate names and valid XPath,
// then stored so that their keys can go into the declaration, and only then is the element itself
// stored and named.
Status Assembly::register_element(ElementItem item) {
  LocalElement& e = item.element;
  if (!e.name) return missing_name("element", e.source);
  const NameId local = *e.name;
  const std::optional<NameId> ns = e.target_namespace ? e.target_namespace : target_namespace_;
  ElementDecl decl;
  decl.name = local;
  decl.target_namespace = ns;
  // An element that is a reference does not take the schema's defaults: it gets the empty set
  // unless it states its own.
  decl.final = e.final.value_or(e.ref ? DerivationSet{} : final_default_);
  decl.block = e.block.value_or(e.ref ? DerivationSet{} : block_default_);

  // Catches a name used twice within the document, on this element or an earlier one. The test
  // against the rest of the set comes with write_name below.
  for (const IdentityConstraintDef& c : e.identity_constraints) {
    if (!identity_constraint_names_.insert(c.name).second) {
      return base::Err(
          error_at("Duplicate identity constraint name '" + text(c.name) + "' in schema document",
                   "ic-unique", c.source));
    }
  }
  for (const IdentityConstraintDef& c : e.identity_constraints) {
    // The syntax alone: where unprefixed names belong is settled when validation compiles them.
    auto selector =
        parse_identity_xpath(c.selector.xpath, IdentityExpression::Selector, std::nullopt,
                             c.selector.namespace_bindings, set_.name_table);
    if (!selector) {
      return base::Err(error_at("Identity constraint '" + text(c.name) +
                                    "': invalid selector XPath '" + c.selector.xpath +
                                    "': " + to_string(selector.error()),
                                "src-identity-constraint", c.source));
    }
    for (const IdentityXPath& f : c.fields) {
      auto field = parse_identity_xpath(f.xpath, IdentityExpression::Field, std::nullopt,
                                        f.namespace_bindings, set_.name_table);
      if (!field) {
        return base::Err(error_at("Identity constraint '" + text(c.name) +
                                      "': invalid field XPath '" + f.xpath +
                                      "': " + to_string(field.error()),
                                  "src-identity-constraint", c.source));
      }
    }
  }
  // Runs after the loop above because it moves each constraint away, and the messages there still
  // need the XPath text.
  for (IdentityConstraintDef& c : e.identity_constraints) {
    NameId name = c.name;
    std::optional<SourceRef> at = c.source;
    IdentityConstraintKey key = set_.identity_constraints.insert(std::move(c));
    log_insert(ComponentKind::IdentityConstraint, key);
    NamespaceGlobals& g = globals_of(ns);
    // The constraint map is shared by the whole set, so this finds names from documents assembled
    // earlier.
    if (write_name(g.identity_constraints, Table::IdentityConstraints, ns, name, key,
                   ComponentKind::IdentityConstraint)) {
      return base::Err(error_at("Duplicate identity constraint name '" + text(name) + "' in schema",
                                "ic-unique", at));
    }
    decl.identity_constraints.push_back(key);
  }
  for (IdentityConstraintRef& r : e.identity_constraint_refs) {
    decl.pending_identity_constraint_refs.push_back(std::move(r));
  }
  decl.substitution_group_refs = std::move(e.substitution_group_refs);
  decl.default_value = std::move(e.default_value);
  decl.fixed_value = std::move(e.fixed_value);
  decl.ref = e.ref;
  decl.type_ref = std::move(e.type_ref);
  decl.nillable = e.nillable;
  decl.abstract = e.abstract;
  decl.form = std::move(e.form);
  decl.annotation = std::move(e.annotation);
  decl.source = e.source;
  decl.id = std::move(e.id);
  std::optional<SourceRef> at = decl.source;
  ElementKey key = set_.elements.insert(std::move(decl));
  log_insert(ComponentKind::Element, key);
  NamespaceGlobals& g = globals_of(target_namespace_);
  if (write_name(g.elements, Table::Elements, target_namespace_, local, key,
                 ComponentKind::Element)) {
    return base::Err(
        error_at("Duplicate element declaration '" + text(local) + "'", "sch-props-correct", at));
  }
  // Reached only when the name was new, so a duplicate never gets into components_.
  add_component(ComponentKind::Element, local, ComponentKey::of(ComponentKind::Element, key));
  return {};
}

// Takes the element's path without constraints or schema-wide defaults; a missing inheritable
// counts as false.
Status Assembly::register_attribute(AttributeItem item) {
  AttributeUse& a = item.attribute;
  if (!a.name) return missing_name("attribute", a.source);
  const NameId local = *a.name;
  AttributeDecl decl;
  decl.default_value = std::move(a.default_value);
  decl.fixed_value = std::move(a.fixed_value);
  decl.name = local;
  decl.target_namespace = a.target_namespace ? a.target_namespace : target_namespace_;
  decl.type_ref = std::move(a.type_ref);
  decl.ref = a.ref;
  decl.inheritable = a.inheritable.value_or(false);
  decl.annotation = std::move(a.annotation);
  decl.source = a.source;
  decl.id = std::move(a.id);
  std::optional<SourceRef> at = decl.source;
  AttributeKey key = set_.attributes.insert(std::move(decl));
  log_insert(ComponentKind::Attribute, key);
  NamespaceGlobals& g = globals_of(target_namespace_);
  if (write_name(g.attributes, Table::Attributes, target_namespace_, local, key,
                 ComponentKind::Attribute)) {
    return base::Err(
        error_at("Duplicate attribute declaration '" + text(local) + "'", "sch-props-correct", at));
  }
  add_component(ComponentKind::Attribute, local, ComponentKey::of(ComponentKind::Attribute, key));
  return {};
}

// The name sits on the item but the other parts on its term, which is why errors take their source
// from t.
Result<ModelGroupKey> Assembly::register_model_group(ModelGroupItem item, bool global) {
  ModelGroupTerm& t = item.group;
  if (!item.name) return base::Err(std::move(missing_name("group", t.source)).error());
  const NameId local = *item.name;
  ModelGroupDef def;
  def.particles = std::move(t.particles);
  def.name = local;
  def.target_namespace = target_namespace_;
  def.source = t.source;
  def.ref = t.ref;
  def.compositor = t.compositor;
  def.min_occurs = t.min_occurs;
  def.max_occurs = t.max_occurs;
  def.annotation = std::move(t.annotation);
  def.id = std::move(t.id);
  std::optional<SourceRef> at = def.source;
  ModelGroupKey key = set_.model_groups.insert(std::move(def));
  log_insert(ComponentKind::ModelGroup, key);
  // A redefining group stops here. Entering its name would report a clash with a group of the same
  // name already in the set.
  if (!global) return key;
  NamespaceGlobals& g = globals_of(target_namespace_);
  if (write_name(g.model_groups, Table::ModelGroups, target_namespace_, local, key,
                 ComponentKind::ModelGroup)) {
    return base::Err(
        error_at("Duplicate group declaration '" + text(local) + "'", "sch-props-correct", at));
  }
  add_component(ComponentKind::ModelGroup, local, ComponentKey::of(ComponentKind::ModelGroup, key));
  return key;
}

Result<AttributeGroupKey> Assembly::register_attribute_group(AttributeGroupDef def, bool global) {
  if (!def.name) return base::Err(std::move(missing_name("attributeGroup", def.source)).error());
  const NameId local = *def.name;
  def.target_namespace = target_namespace_;
  std::optional<SourceRef> at = def.source;
  AttributeGroupKey key = set_.attribute_groups.insert(std::move(def));
  log_insert(ComponentKind::AttributeGroup, key);
  if (!global) return key;
  NamespaceGlobals& g = globals_of(target_namespace_);
  if (write_name(g.attribute_groups, Table::AttributeGroups, target_namespace_, local, key,
                 ComponentKind::AttributeGroup)) {
    return base::Err(error_at("Duplicate attribute group declaration '" + text(local) + "'",
                              "sch-props-correct", at));
  }
  add_component(ComponentKind::AttributeGroup, local,
                ComponentKey::of(ComponentKind::AttributeGroup, key));
  return key;
}

// There is no global flag here: run is the only caller, and a notation is always entered by name.
Status Assembly::register_notation(NotationDecl decl) {
  if (!decl.name) return missing_name("notation", decl.source);
  const NameId local = *decl.name;
  decl.target_namespace = target_namespace_;
  std::optional<SourceRef> at = decl.source;
  NotationKey key = set_.notations.insert(std::move(decl));
  log_insert(ComponentKind::Notation, key);
  NamespaceGlobals& g = globals_of(target_namespace_);
  if (write_name(g.notations, Table::Notations, target_namespace_, local, key,
                 ComponentKind::Notation)) {
    return base::Err(
        error_at("Duplicate notation declaration '" + text(local) + "'", "sch-props-correct", at));
  }
  add_component(ComponentKind::Notation, local, ComponentKey::of(ComponentKind::Notation, key));
  return {};
}

// Sorts the directives into doc, keeping their order within each kind. Includes and imports are
// only recorded, with no schema loaded here, but the components inside a redefine are stored in
// the set at once and may fail, so doc is of use only when this succeeds.
Status Assembly::collect_directives(std::vector<DirectiveItem> directives, SchemaDocument& doc) {
  for (DirectiveItem& d : directives) {
    switch (d.kind) {
      case DirectiveKind::Include:
        // A missing location turns into an empty string here, while an import keeps it absent.
        doc.includes.push_back(
            {d.schema_location.value_or(std::string()), std::nullopt, d.position});
        break;
      case DirectiveKind::Import:
        doc.imports.push_back(
            {std::move(d.namespace_text), std::move(d.schema_location), std::nullopt, d.position});
        break;
      case DirectiveKind::Redefine: {
        RedefineDirective r;
        r.schema_location = d.schema_location.value_or(std::string());
        r.position = d.position;
        // One set per record alternative, so a simple type and a complex type may share a name in
        // a block. The sets are made anew for each redefine directive, so the same name in a
        // second block passes this check.
        std::unordered_set<NameId> seen[4];
        static constexpr const char* kWords[] = {"simpleType", "complexType", "group",
                                                 "attributeGroup"};
        for (RedefinedComponent& c : d.redefined) {
          // The index selects the name set, the word for the message and the register call alike,
          // so kWords and the cases below must keep the order of the alternatives.
          std::size_t which = c.record.index();
          std::optional<NameId> name;
          std::optional<SourceRef> at;
          std::visit(
              [&](auto& box) {
                using T = std::decay_t<decltype(*box)>;
                if constexpr (std::is_same_v<T, ModelGroupItem>) {
                  name = box->name;
                  at = box->group.source;
                } else {
                  name = box->name;
                  at = box->source;
                }
              },
              c.record);
          // A record without a name passes this test and is then refused by its register method.
          if (name && !seen[which].insert(*name).second) {
            return base::Err(error_at(std::string("Duplicate <xs:") + kWords[which] + " name=\"" +
                                          text(*name) + "\"> within a single <xs:redefine> block",
                                      "src-redefine", at));
          }
          switch (which) {
            case 0: {
              auto k = register_simple(std::move(*std::get<0>(c.record)), c.final, false);
              if (!k) return base::Err(std::move(k).error());
              r.simple_types.push_back(k->simple_key());
              break;
            }
            case 1: {
              auto k = register_complex(std::move(*std::get<1>(c.record)), c.final, c.block, false);
              if (!k) return base::Err(std::move(k).error());
              r.complex_types.push_back(k->complex_key());
              break;
            }
            case 2: {
              auto k = register_model_group(std::move(*std::get<2>(c.record)), false);
              if (!k) return base::Err(std::move(k).error());
              r.model_groups.push_back(*k);
              break;
            }
            default: {
              auto k = register_attribute_group(std::move(*std::get<3>(c.record)), false);
              if (!k) return base::Err(std::move(k).error());
              r.attribute_groups.push_back(*k);
              break;
            }
          }
        }
        doc.redefines.push_back(std::move(r));
        break;
      }
      case DirectiveKind::Root:
        break;
    }
  }
  return {};
}

// Takes the logged changes back, newest first. Suppose a document declares type a twice: the log
// reads insert A, name a with no previous, insert B, name a with previous A. Backwards, a points
// to A again, B is removed, a is erased and A is removed. Forwards, a would end up pointing to the
// removed A. Names interned on the way stay in the name table, which the log does not cover.
void Assembly::undo() {
  for (std::size_t i = undo_.size(); i-- > 0;) {
    std::visit(
        [&](auto& entry) {
          using T = std::decay_t<decltype(entry)>;
          if constexpr (std::is_same_v<T, ArenaInsert>) {
            clear_value_caches(set_);
            switch (entry.kind) {
              case ComponentKind::SimpleType:
                set_.simple_types.remove({entry.index, entry.version});
                break;
              case ComponentKind::ComplexType:
                set_.complex_types.remove({entry.index, entry.version});
                break;
              case ComponentKind::Element:
                set_.elements.remove({entry.index, entry.version});
                break;
              case ComponentKind::Attribute:
                set_.attributes.remove({entry.index, entry.version});
                break;
              case ComponentKind::ModelGroup:
                set_.model_groups.remove({entry.index, entry.version});
                break;
              case ComponentKind::AttributeGroup:
                set_.attribute_groups.remove({entry.index, entry.version});
                break;
              case ComponentKind::Notation:
                set_.notations.remove({entry.index, entry.version});
                break;
              case ComponentKind::IdentityConstraint:
                set_.identity_constraints.remove({entry.index, entry.version});
                break;
            }
          } else if constexpr (std::is_same_v<T, NameEntry>) {
            auto it = set_.globals.find(entry.namespace_id);
            // Ends only this entry's visit; the loop goes on with the older entries.
            if (it == set_.globals.end()) return;
            NamespaceGlobals& g = it->second;
            // previous is a ComponentKey whichever table it came from, so convert turns it back
            // into the key type of the map at hand.
            auto restore = [&](auto& map, auto convert) {
              if (entry.previous) {
                map[entry.local] = convert(*entry.previous);
              } else {
                map.erase(entry.local);
              }
            };
            switch (entry.table) {
              case Table::Types:
                // This map holds two kinds of type, so the simple or complex tag has to be rebuilt
                // from the stored kind.
                restore(g.types, to_type_key);
                break;
              case Table::Elements:
                restore(g.elements, [](const ComponentKey& k) { return k.as<ElementKey>(); });
                break;
              case Table::Attributes:
                restore(g.attributes, [](const ComponentKey& k) { return k.as<AttributeKey>(); });
                break;
              case Table::ModelGroups:
                restore(g.model_groups,
                        [](const ComponentKey& k) { return k.as<ModelGroupKey>(); });
                break;
              case Table::AttributeGroups:
                restore(g.attribute_groups,
                        [](const ComponentKey& k) { return k.as<AttributeGroupKey>(); });
                break;
              case Table::Notations:
                restore(g.notations, [](const ComponentKey& k) { return k.as<NotationKey>(); });
                break;
              case Table::IdentityConstraints:
                restore(g.identity_constraints,
                        [](const ComponentKey& k) { return k.as<IdentityConstraintKey>(); });
                break;
            }
          } else {
            // The names logged after the creation are already out, so no entry of another document
            // is lost.
            set_.globals.erase(entry.namespace_id);
          }
        },
        undo_[i]);
  }
  undo_.clear();
}

// Directives are handled first, then the definitions in their order, until the first error. A
// failure undoes the log and returns only the error; success hands over the document with the
// table of its own components, while the components themselves stay in the set.
Result<SchemaDocument> Assembly::run(SchemaItem schema, DocumentId document, std::string_view uri) {
  SchemaDocument doc;
  doc.uri = std::string(uri);
  doc.document_id = document;
  // Anything but the exact word "qualified" counts as unqualified.
  doc.element_form_qualified = schema.element_form_default == "qualified";
  doc.attribute_form_qualified = schema.attribute_form_default == "qualified";
  doc.block_default = schema.block_default;
  doc.final_default = schema.final_default;
  doc.version = std::move(schema.version);
  doc.id = std::move(schema.id);
  doc.xml_lang = std::move(schema.xml_lang);
  doc.target_namespace = target_namespace_;
  doc.start_position = schema.position;
  doc.default_attributes = schema.default_attributes;
  if (schema.default_attributes) doc.default_attributes_position = schema.position;
  doc.annotations = std::move(schema.annotations);

  Status status = collect_directives(std::move(schema.directives), doc);
  for (DefinitionItem& d : schema.definitions) {
    if (!status) break;
    switch (d.index()) {
      case 0: {
        // Definitions pass true for global and so are entered by name, unlike the components of a
        // redefine.
        auto k = register_type(std::move(std::get<0>(d)), true);
        if (!k) status = base::Err(std::move(k).error());
        break;
      }
      case 1:
        status = register_element(std::move(std::get<1>(d)));
        break;
      case 2:
        status = register_attribute(std::move(std::get<2>(d)));
        break;
      case 3: {
        GroupItem& g = std::get<3>(d);
        if (g.is_model_group()) {
          auto k = register_model_group(std::move(std::get<0>(g.group)), true);
          if (!k) status = base::Err(std::move(k).error());
        } else {
          auto k = register_attribute_group(std::move(std::get<1>(g.group)), true);
          if (!k) status = base::Err(std::move(k).error());
        }
        break;
      }
      default:
        status = register_notation(std::move(std::get<4>(d)));
        break;
    }
  }
  if (!status) {
    // status already carries its message and location, so it stays complete once the components
    // are gone.
    undo();
    return base::Err(std::move(status).error());
  }
  doc.component_table = std::move(components_);
  undo_.clear();
  return doc;
}

}  // namespace

Result<SchemaDocument> assemble_document(SchemaSet& set, SchemaItem schema, DocumentId document,
                                         std::string_view uri) {
  // The constructor copies the namespace and the defaults out of schema before the next line moves
  // schema away, so the two steps cannot trade places.
  Assembly assembly(set, schema);
  return assembly.run(std::move(schema), document, uri);
}

}  // namespace corvel::parser
