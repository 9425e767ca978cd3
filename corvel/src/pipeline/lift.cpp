// Lifting anonymous types into the arenas: every inline type definition becomes an arena
// record of its own, and its owner's resolved field names the new key. The owner keeps the
// definition as written (later checks read it), so the arena record is a copy.

#include <variant>

#include "pipeline/phases.hpp"
#include "schema/particle_walk.hpp"

namespace corvel {
namespace {

// Inline types are lifted in rounds. A Collector first scans six arenas of the set and queues an
// Item for each inline definition it finds, holding a copy of the definition, the owner's key, the
// slot and the position in that slot. A round then inserts each queued copy as a new record,
// writes its key into the owner through write_back and counts it. Whatever the new record itself
// holds inline goes into the queue of the next round, and the work ends when a round queues
// nothing. The first scan is complete before the first insertion, so no arena grows while it is
// being iterated.
enum class OwnerKind { Element, Attribute, SimpleType, ComplexType, ModelGroup, AttributeGroup };

// Where the new key goes, by the kinds of the work list: 0 element type, 1 attribute type,
// 2 simple base, 3 list item, 4 union member, 5 complex base, 6 complex type's attribute use,
// 7 named group's local element, 8 attribute group's attribute use, 9 complex type's local
// element, 10 simple content type.
enum class Slot {
  ElementType = 0,
  AttributeType = 1,
  SimpleBase = 2,
  ListItem = 3,
  UnionMember = 4,
  ComplexBase = 5,
  ComplexAttribute = 6,
  GroupElement = 7,
  GroupAttribute = 8,
  ComplexElement = 9,
  SimpleContentType = 10,
};

// An arena key without its static type, so that one Item can point into any of the six arenas. The
// kind says which typed key write_back must rebuild from index and version; both numbers are
// needed for it to equal the original.
struct Owner {
  OwnerKind kind;
  std::uint32_t index;
  std::uint32_t version;
};

// The definition is held by value, so an item stays usable whatever the insertions of its round do
// to the arena it was copied from.
struct Item {
  std::variant<SimpleTypeDef, ComplexTypeDef> def;
  Slot slot;
  // Index in the owner's list for union members, attribute uses and local elements; 0 for the
  // slots that hold a single type.
  std::size_t position;
  Owner owner;
  // Becomes the target namespace of the lifted type, replacing whatever the copied definition
  // carried.
  std::optional<NameId> owner_namespace;
};

template <class Tag>
Owner owner_of(OwnerKind kind, SlotKey<Tag> k) {
  return Owner{kind, k.index, k.version};
}

class Collector {
 public:
  explicit Collector(std::vector<Item>& out) : out_(out) {}

  // Acts on the two inline alternatives alone; a reference in any other state matches neither test
  // and queues nothing, so callers can pass every TypeRef without looking at it first.
  void add(const TypeRef& ref, Slot slot, std::size_t position, Owner owner,
           std::optional<NameId> ns) {
    if (const auto* s = std::get_if<Box<SimpleTypeDef>>(&ref)) {
      // The first star reaches the Box and the second the definition in it, which is copied here
      // so that the owner keeps its own.
      out_.push_back(Item{**s, slot, position, owner, ns});
    } else if (const auto* c = std::get_if<Box<ComplexTypeDef>>(&ref)) {
      out_.push_back(Item{**c, slot, position, owner, ns});
    }
  }

  void element(const ElementDecl& e, ElementKey k) {
    add(e.type_ref, Slot::ElementType, 0, owner_of(OwnerKind::Element, k), e.target_namespace);
  }

  void attribute(const AttributeDecl& a, AttributeKey k) {
    add(a.type_ref, Slot::AttributeType, 0, owner_of(OwnerKind::Attribute, k), a.target_namespace);
  }

  void simple(const SimpleTypeDef& t, SimpleTypeKey k) {
    Owner o = owner_of(OwnerKind::SimpleType, k);
    add(t.base_ref, Slot::SimpleBase, 0, o, t.target_namespace);
    add(t.item_ref, Slot::ListItem, 0, o, t.target_namespace);
    // The position is the index in member_refs, which keeps member_types aligned with it. With a
    // named member at 0 and an inline one at 1, the item has position 1 and entry 0 is left for
    // the named type.
    for (std::size_t i = 0; i < t.member_refs.size(); ++i) {
      add(t.member_refs[i], Slot::UnionMember, i, o, t.target_namespace);
    }
  }

  void complex(const ComplexTypeDef& t, ComplexTypeKey k) {
    Owner o = owner_of(OwnerKind::ComplexType, k);
    auto ns = t.target_namespace;
    add(t.base_ref, Slot::ComplexBase, 0, o, ns);
    attribute_uses(t.attribute_uses, Slot::ComplexAttribute, o, ns);
    if (const auto* s = std::get_if<SimpleContent>(&t.content)) {
      attribute_uses(s->attribute_uses, Slot::ComplexAttribute, o, ns);
      if (s->simple_type) {
        out_.push_back(Item{**s->simple_type, Slot::SimpleContentType, 0, o, ns});
      }
    } else if (const auto* c = std::get_if<ComplexContent>(&t.content)) {
      attribute_uses(c->attribute_uses, Slot::ComplexAttribute, o, ns);
      if (c->particle) local_elements(*c->particle, Slot::ComplexElement, o, ns);
    }
  }

  void group(const ModelGroupDef& g, ModelGroupKey k) {
    Owner o = owner_of(OwnerKind::ModelGroup, k);
    std::size_t ordinal = 0;
    // The position comes from the walk's ordinal, not from an index in g.particles, so a reader of
    // local_element_types must number the elements with the same walk. An element with a ref
    // queues nothing, as its type belongs to the declaration it refers to.
    for_each_element_particle(g.particles, ordinal,
                              [&](std::size_t i, const LocalElement& e, const Particle&) {
                                if (!e.ref)
                                  add(e.type_ref, Slot::GroupElement, i, o, g.target_namespace);
                              });
  }

  void attribute_group(const AttributeGroupDef& g, AttributeGroupKey k) {
    attribute_uses(g.attribute_uses, Slot::GroupAttribute, owner_of(OwnerKind::AttributeGroup, k),
                   g.target_namespace);
  }

 private:
  void attribute_uses(const std::vector<AttributeUse>& uses, Slot slot, Owner o,
                      std::optional<NameId> ns) {
    for (std::size_t i = 0; i < uses.size(); ++i) add(uses[i].type_ref, slot, i, o, ns);
  }

  void local_elements(const Particle& p, Slot slot, Owner o, std::optional<NameId> ns) {
    std::size_t ordinal = 0;
    for_each_element_particle(p, ordinal,
                              [&](std::size_t i, const LocalElement& e, const Particle&) {
                                if (!e.ref) add(e.type_ref, slot, i, o, ns);
                              });
  }

  std::vector<Item>& out_;
};

// Grows the list just far enough and keeps what is there, so positions may arrive in any order.
// Position 2 on an empty list gives three entries, with 0 and 1 empty.
template <class T>
void put_at(std::vector<std::optional<T>>& list, std::size_t position, T value) {
  if (list.size() <= position) list.resize(position + 1);
  list[position] = value;
}

void put_use_type(std::vector<AttributeUseType>& list, std::size_t position, TypeKey value) {
  if (list.size() <= position) list.resize(position + 1);
  // Sets the type alone, so other fields of an existing entry keep their values.
  list[position].type = value;
}

// Writes the new key into its owner; false when the owner no longer resolves.
bool write_back(SchemaSet& set, const Item& item, TypeKey key) {
  const Owner& o = item.owner;
  switch (o.kind) {
    case OwnerKind::Element:
      if (auto* e = set.elements.get(ElementKey{o.index, o.version})) {
        e->type = key;
        return true;
      }
      return false;
    case OwnerKind::Attribute:
      if (auto* a = set.attributes.get(AttributeKey{o.index, o.version})) {
        a->type = key;
        return true;
      }
      return false;
    case OwnerKind::SimpleType: {
      auto* t = set.simple_types.get(SimpleTypeKey{o.index, o.version});
      if (!t) return false;
      // An item has one slot, so at most one of these tests holds. True means that the owner was
      // found, not that a slot matched.
      if (item.slot == Slot::SimpleBase) t->base_type = key;
      if (item.slot == Slot::ListItem) t->item_type = key;
      if (item.slot == Slot::UnionMember) put_at(t->member_types, item.position, key);
      return true;
    }
    case OwnerKind::ComplexType: {
      auto* t = set.complex_types.get(ComplexTypeKey{o.index, o.version});
      if (!t) return false;
      if (item.slot == Slot::ComplexBase) t->base_type = key;
      if (item.slot == Slot::ComplexAttribute)
        put_use_type(t->attribute_use_types, item.position, key);
      if (item.slot == Slot::ComplexElement) put_at(t->local_element_types, item.position, key);
      if (item.slot == Slot::SimpleContentType) t->simple_content_type = key;
      return true;
    }
    case OwnerKind::ModelGroup:
      if (auto* g = set.model_groups.get(ModelGroupKey{o.index, o.version})) {
        put_at(g->local_element_types, item.position, key);
        return true;
      }
      return false;
    case OwnerKind::AttributeGroup:
      if (auto* g = set.attribute_groups.get(AttributeGroupKey{o.index, o.version})) {
        put_use_type(g->attribute_use_types, item.position, key);
        return true;
      }
      return false;
  }
  return false;
}

// Raises one counter chosen by the slot and then the total, so the total grows by the same amount
// as the seven partial counters together. A union with two inline members adds 2 to
// simple_type_parts_lifted and 2 to the total.
void count(SchemaBuildStats& stats, Slot slot) {
  switch (slot) {
    case Slot::ElementType:
      ++stats.element_types_lifted;
      break;
    case Slot::AttributeType:
      ++stats.attribute_types_lifted;
      break;
    case Slot::SimpleBase:
    case Slot::ListItem:
    case Slot::UnionMember:
      ++stats.simple_type_parts_lifted;
      break;
    case Slot::ComplexBase:
    case Slot::ComplexElement:
    case Slot::SimpleContentType:
      ++stats.complex_type_parts_lifted;
      break;
    case Slot::ComplexAttribute:
      ++stats.complex_attribute_types_lifted;
      break;
    case Slot::GroupElement:
      ++stats.group_element_types_lifted;
      break;
    case Slot::GroupAttribute:
      ++stats.group_attribute_types_lifted;
      break;
  }
  ++stats.anonymous_types_lifted;
}

// Empties resolved fields that the copy may have brought along. The written parts (base_ref,
// item_ref, member_refs) stay, because the nested Collector reads them from the new record. It
// must run before the insertion: the next round writes base_type, item_type and member_types of
// this record, and a later clearing would lose those keys.
void clear_resolved(SimpleTypeDef& t) {
  t.member_types.clear();
  t.deferred_item_error.reset();
  t.redefined_original.reset();
  t.base_type.reset();
  t.item_type.reset();
}

void clear_resolved(ComplexTypeDef& t) {
  t.attribute_groups.clear();
  t.attribute_use_types.clear();
  t.local_element_types.clear();
  t.local_element_keys.clear();
  t.redefined_original.reset();
  t.base_type.reset();
  t.simple_content_type.reset();
}

}  // namespace

void lift_anonymous_types(SchemaSet& set, SchemaBuildStats& stats) {
  std::vector<Item> work;
  Collector first(work);
  for (auto [k, e] : set.elements) first.element(e, k);
  for (auto [k, a] : set.attributes) first.attribute(a, k);
  for (auto [k, t] : set.simple_types) first.simple(t, k);
  for (auto [k, t] : set.complex_types) first.complex(t, k);
  for (auto [k, g] : set.model_groups) first.group(g, k);
  for (auto [k, g] : set.attribute_groups) first.attribute_group(g, k);

  // One round handles one level of nesting. An element with an inline complex type whose local
  // element has an inline simple type takes two: the first lifts the complex type, the second the
  // simple type, with the lifted complex record as its owner.
  while (!work.empty()) {
    // Nested finds need a queue of their own, since adding to work would invalidate the loop
    // running over it.
    std::vector<Item> next;
    Collector nested(next);
    for (Item& item : work) {
      TypeKey key;
      if (auto* s = std::get_if<SimpleTypeDef>(&item.def)) {
        SimpleTypeDef def = std::move(*s);
        def.name.reset();
        def.target_namespace = item.owner_namespace;
        // The document's default fills in only for an empty final; a definition with a final of
        // its own keeps it, and one without a source document stays empty.
        if (def.final.empty()) {
          if (const SchemaDocument* d = source_document(set, def.source)) {
            def.final = d->final_default;
          }
        }
        clear_resolved(def);
        SimpleTypeKey k = set.simple_types.insert(std::move(def));
        clear_value_caches(set);
        key = TypeKey::simple(k);
      } else {
        ComplexTypeDef def = std::move(std::get<ComplexTypeDef>(item.def));
        def.name.reset();
        def.target_namespace = item.owner_namespace;
        // Complex types take two defaults from the document, each tested separately, so a type
        // with its own block can still receive the default final.
        if (const SchemaDocument* d = source_document(set, def.source)) {
          if (def.final.empty()) def.final = d->final_default;
          if (def.block.empty()) def.block = d->block_default;
        }
        clear_resolved(def);
        ComplexTypeKey k = set.complex_types.insert(std::move(def));
        clear_value_caches(set);
        key = TypeKey::complex(k);
      }
      // Counted only if the key reached its owner. The new record stays in the arena in both
      // cases, and its inline parts are still collected.
      if (write_back(set, item, key)) count(stats, item.slot);
      if (key.is_simple()) {
        // Read back through the key because def was moved into the arena. Passing the new key
        // makes this record, not the outer owner, the target of the next round's write_back.
        nested.simple(*set.simple_types.get(key.simple_key()), key.simple_key());
      } else {
        nested.complex(*set.complex_types.get(key.complex_key()), key.complex_key());
      }
    }
    work = std::move(next);
  }
}

}  // namespace corvel
