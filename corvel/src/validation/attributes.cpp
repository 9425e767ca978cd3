// The attributes of one element: the attribute operation with the xsi attributes, the
// assessment of an attribute against its type, and the end of attributes with required and
// defaulted attributes.
#include <unordered_set>

#include "base/text_template.hpp"
#include "corvel/schema/derivation/attribute_wildcard.hpp"
#include "corvel/types/simple_value.hpp"
#include "validation/values.hpp"

namespace corvel::validation {
namespace {

const SchemaDocument* document_of(const SchemaSet& set, const std::optional<SourceRef>& s) {
  if (!s || s->document >= set.documents.size()) return nullptr;
  return &set.documents[s->document];
}

// Lowers only an assessed, still Valid frame, so any other validity state is left as it was.
void mark_invalid(ElementFrame& f) {
  if (f.assessed && f.validity == Validity::Valid) f.validity = Validity::Invalid;
}

// Full sets only attribute_attempted and None sets only attribute_not_full; anything between sets
// both.
void note_attempt(ElementFrame& f, ValidationAttempted a) {
  if (a != ValidationAttempted::Full) f.attribute_not_full = true;
  if (a != ValidationAttempted::None) f.attribute_attempted = true;
}

// The result of the declaration lookup of one attribute.
struct Lookup {
  enum class Kind { Declared, Prohibited, NotDeclared };
  Kind kind = Kind::NotDeclared;
  std::optional<TypeKey> type;
  std::optional<std::string> fixed;
  std::optional<SourceRef> fixed_source;
  std::optional<AttributeKey> declaration;
};

// Copies checked_fixed rather than fixed_value, so a fixed value on the global declaration is
// still enforced when the use itself only gives a default.
Lookup declared(const RuntimeAttributeUse& u) {
  Lookup l;
  l.kind = Lookup::Kind::Declared;
  l.type = u.type;
  l.fixed = u.checked_fixed;
  l.fixed_source = u.checked_fixed_source;
  l.declaration = u.declaration;
  return l;
}

}  // namespace

// --- runtime attribute uses ---

RuntimeAttributeUse runtime_use(const SchemaSet& set, const AttributeUse& use,
                                const AttributeUseType* resolved,
                                std::optional<NameId> owner_namespace) {
  RuntimeAttributeUse r;
  r.use = use.use;
  const AttributeDecl* decl = nullptr;
  if (resolved && resolved->ref) {
    r.declaration = resolved->ref;
    decl = set.attributes.get(*resolved->ref);
  }
  if (use.ref) {
    // The resolved declaration names the attribute; the reference as written serves only when
    // resolution gave no named declaration.
    if (decl && decl->name) {
      r.name = NameKey::of(decl->target_namespace, *decl->name);
    } else {
      r.name = NameKey::of(*use.ref);
    }
  } else {
    std::optional<NameId> ns;
    // A target namespace on the use wins. Otherwise the use's own form overrides the document's
    // default: with a qualified default and form "unqualified" the attribute ends up in no
    // namespace.
    if (use.target_namespace) {
      ns = use.target_namespace;
    } else {
      const SchemaDocument* doc = document_of(set, use.source);
      bool qualified = doc && doc->attribute_form_qualified;
      if (use.form == "qualified") qualified = true;
      if (use.form == "unqualified") qualified = false;
      // The owner's namespace steps in only when the use has no known source document.
      if (qualified) ns = doc ? doc->target_namespace : owner_namespace;
    }
    r.name = NameKey::of(ns, use.name.value_or(0));
  }
  r.type = resolved ? resolved->type : std::nullopt;
  if (!r.type && decl) r.type = decl->type;
  // A default or fixed value on the use replaces both values of the declaration, and the source
  // moves along with them because prefixes in the value are resolved against that place.
  if (use.default_value || use.fixed_value) {
    r.default_value = use.default_value;
    r.fixed_value = use.fixed_value;
    r.value_constraint_source = use.source;
  } else if (decl) {
    r.default_value = decl->default_value;
    r.fixed_value = decl->fixed_value;
    r.value_constraint_source = decl->source;
  }
  // Kept apart from fixed_value: with default "a" on the use and fixed "b" on the declaration, an
  // absent attribute gets "a", while a present one is still checked against "b".
  if (use.fixed_value) {
    r.checked_fixed = use.fixed_value;
    r.checked_fixed_source = use.source;
  } else if (decl && decl->fixed_value) {
    r.checked_fixed = decl->fixed_value;
    r.checked_fixed_source = decl->source;
  }
  return r;
}

std::vector<RuntimeAttributeUse> collect_group_attribute_uses(
    const SchemaSet& set, const std::vector<AttributeGroupKey>& groups) {
  std::vector<RuntimeAttributeUse> out;
  std::unordered_set<AttributeGroupKey> visited;
  // Depth first, pre-order, each group once; an explicit stack keeps deep nesting off the
  // call stack.
  std::vector<AttributeGroupKey> stack(groups.rbegin(), groups.rend());
  while (!stack.empty()) {
    const AttributeGroupKey g = stack.back();
    stack.pop_back();
    // Also ends circular group references, since a group seen before adds nothing and is not
    // expanded again.
    if (!visited.insert(g).second) continue;
    const AttributeGroupDef* def = set.attribute_groups.get(g);
    if (!def) continue;
    for (std::size_t i = 0; i < def->attribute_uses.size(); ++i) {
      // The two lists run in parallel, but the list of resolved types may be shorter; a use beyond
      // its end is built without resolution.
      const AttributeUseType* resolved =
          i < def->attribute_use_types.size() ? &def->attribute_use_types[i] : nullptr;
      out.push_back(runtime_use(set, def->attribute_uses[i], resolved, def->target_namespace));
    }
    // Pushed in reverse so that the first nested group is popped first and declaration order is
    // kept.
    for (auto it = def->attribute_groups.rbegin(); it != def->attribute_groups.rend(); ++it) {
      stack.push_back(*it);
    }
  }
  return out;
}

// Tells whether values of the type can carry ID, IDREF or ENTITY semantics, looking through list
// items and union members. The depth limit ends recursion through types that contain each other
// and answers false there.
bool is_id_family_type(std::optional<TypeKey> type, const SchemaSet& set, std::uint32_t depth) {
  if (depth > 64 || !type || !type->is_simple()) return false;
  const SimpleTypeDef* def = set.simple_types.get(type->simple_key());
  if (!def) return false;
  const BuiltinTypes& builtins = builtin_types(set);
  // The nearest built-in type on the base chain, starting with the type itself, so a restriction
  // of xs:ID yields Id. The step limit ends a circular chain.
  auto builtin_on_chain = [&]() -> std::optional<BuiltInType> {
    SimpleTypeKey k = type->simple_key();
    for (int step = 0; step < 100; ++step) {
      if (auto code = builtins.code_of_key(k)) return code;
      const SimpleTypeDef* t = set.simple_types.get(k);
      if (!t || !t->base_type || !t->base_type->is_simple()) return std::nullopt;
      k = t->base_type->simple_key();
    }
    return std::nullopt;
  };
  switch (def->variety) {
    case Variety::Atomic: {
      const auto code = builtin_on_chain();
      return code == BuiltInType::Id || code == BuiltInType::IdRef || code == BuiltInType::Entity ||
             code == BuiltInType::IdRefs || code == BuiltInType::Entities;
    }
    case Variety::List: {
      const auto code = builtin_on_chain();
      // A list restricted from IDREFS or ENTITIES is known by its base chain; a list declared
      // directly is judged by its item type.
      if (code == BuiltInType::IdRefs || code == BuiltInType::Entities) return true;
      return def->item_type && is_id_family_type(def->item_type, set, depth + 1);
    }
    case Variety::Union:
      break;
  }
  // One such member is enough, even though a given value may belong to another member.
  for (const auto& m : def->member_types) {
    if (is_id_family_type(m, set, depth + 1)) return true;
  }
  return false;
}

// --- the attribute operation ---

void ValidatorImpl::validate_attribute(QName n, std::string_view v) {
  // Puts the previous current_attribute back on every return path. The old value is copied into
  // saved before the assignment below, so calls may nest.
  struct Restore {
    std::optional<QName>& slot;
    std::optional<QName> saved;
    ~Restore() { slot = saved; }
  } restore{current_attribute, current_attribute};
  current_attribute = n;
  if (fatal) return;
  if (!allowed({ValidatorState::Element, ValidatorState::Attribute},
               "Attribute validation not allowed in current state {}")) {
    return;
  }
  const NameId xml_ns = well_known(WellKnownName::XmlNamespace);
  const NameId xsi_ns = well_known(WellKnownName::XsiNamespace);
  // xml:base is handled before the option that skips xml attributes, so it changes the base URI
  // even when the attribute is otherwise passed over.
  if (n.namespace_id == xml_ns && n.local == base_name) {
    if (frames.empty()) {
      report_context_error("No element context for attribute");
      return;
    }
    ElementFrame& f = frames.back();
    // Only the first xml:base counts; a repeated one would be joined onto the result of the first.
    if (!f.base_uri_set) {
      f.base_uri = join_base_uri(base::trim_xml_space(v), f.base_uri);
      f.base_uri_set = true;
    }
  }
  if (frames.empty()) {
    report_context_error("No element context for attribute");
    return;
  }
  // The xsi attributes leave here, ahead of the duplicate test and of the Skip branch, so they are
  // assessed inside skipped content too.
  if (n.namespace_id == xsi_ns) {
    validate_xsi_attribute(n, v);
    return;
  }
  if (n.namespace_id == xml_ns && (options & kSkipXmlAttributes)) {
    state = ValidatorState::Attribute;
    return;
  }
  ElementFrame& f = frames.back();
  // The set of names also serves end_of_attributes, which treats a name in it as present. An
  // attribute with an invalid value is therefore not reported as missing too.
  if (!f.attribute_names.insert(NameKey::of(n))) {
    report_error("cvc-complex-type.3",
                 [&] { return fill("Duplicate attribute '{}'", {local_text(n.local)}); });
    frames.back().validity = Validity::Invalid;
    state = ValidatorState::Attribute;
    return;
  }
  // The empty assessment carries no typed value, so identity fields can still see the text, but no
  // ID or entity is registered.
  if (f.process_contents == ProcessContents::Skip) {
    state = ValidatorState::Attribute;
    record_attribute_value(n, v, AttributeAssessment{});
    return;
  }
  state = ValidatorState::Attribute;
  // The attribute is refused but still recorded, so identity constraints that point at it can find
  // its text.
  if (f.governing_type && f.governing_type->is_simple()) {
    report_error("cvc-complex-type.3.2.1", [&] {
      return fill("Attribute '{}' is not allowed on a simple-typed element", {local_text(n.local)});
    });
    AttributeAssessment a;
    a.codes.push_back("cvc-complex-type.3.2.1");
    a.validity = Validity::Invalid;
    record_attribute_value(n, v, a);
    mark_invalid(frames.back());
    return;
  }
  // An element without a governing type is treated as anyType.
  const ComplexTypeKey type = f.governing_type ? f.governing_type->complex_key() : any_type_key();
  AttributeAssessment a = assess_element_attribute(type, n, v);
  if (a.validity == Validity::Invalid) mark_invalid(frames.back());
}

void ValidatorImpl::validate_xsi_attribute(QName n, std::string_view v) {
  state = ValidatorState::Attribute;
  ElementFrame& frame = frames.back();
  // Codes added to the frame past this mark belong to this attribute and are moved into its own
  // assessment further down.
  const std::size_t noted = frame.diagnostic_codes.size();
  const BuiltinTypes& builtins = builtin_types(schema);
  AttributeAssessment a;
  bool known = true;
  bool self_recorded = false;  // assess_attribute keeps its own bookkeeping
  const NameId local = n.local;
  if (local == well_known(WellKnownName::Type)) {
    assess_xsi_type(v, a);
  } else if (local == well_known(WellKnownName::Nil)) {
    a.declaration = builtins.xsi_nil;
    a.validity = validate_xsi_value(BuiltInType::Boolean, v) ? Validity::Valid : Validity::Invalid;
  } else if (local == well_known(WellKnownName::SchemaLocation)) {
    assess_xsi_schema_location(v, a);
  } else if (local == well_known(WellKnownName::NoNamespaceSchemaLocation)) {
    assess_xsi_no_namespace_schema_location(v, a);
  } else {
    // Any other name in the xsi namespace is an ordinary attribute and needs a complex type that
    // declares or admits it. Without a complex governing type it stays unassessed.
    known = false;
    const ElementFrame& f = frames.back();
    if (f.governing_type && f.governing_type->is_complex()) {
      a = assess_attribute(f.governing_type->complex_key(), n, v);
      self_recorded = true;
    }
  }
  if (known) {
    a.attempted = ValidationAttempted::Full;
    if (a.declaration) {
      if (const AttributeDecl* d = schema.attributes.get(*a.declaration)) a.declared_type = d->type;
    }
  }
  ElementFrame& f = frames.back();
  // Marks the name as present for end_of_attributes. A repeat is not reported here, unlike in
  // validate_attribute.
  f.attribute_names.insert(NameKey::of(n));
  for (std::size_t i = noted; i < f.diagnostic_codes.size(); ++i) {
    a.codes.push_back(f.diagnostic_codes[i]);
  }
  // Cutting the list back leaves the frame with only the codes it had before this attribute.
  f.diagnostic_codes.resize(noted);
  note_attempt(f, a.attempted);
  // A second recording would register the attribute's ID values twice and offer it to the identity
  // fields again.
  if (!self_recorded) record_attribute_value(n, v, a);
  if (a.validity == Validity::Invalid) mark_invalid(frames.back());
}

// The value as the built-in type gives it; a failure is reported at once.
bool ValidatorImpl::validate_xsi_value(BuiltInType code, std::string_view text) {
  const auto key = builtin_type_key(builtin_types(schema), code);
  // With no key for the built-in type the value fails without a diagnostic.
  if (!key) return false;
  const NamespaceBindings* b =
      frames.back().namespace_bindings ? &*frames.back().namespace_bindings : nullptr;
  OptionalResolver resolver(b, schema.name_table);
  auto r = validate_simple_value(text, TypeKey::simple(*key), schema, resolver.get());
  if (!r) {
    ValidationDiagnostic d = std::move(r).error();
    stamp_location(d);
    push_diagnostic(std::move(d));
    return false;
  }
  return true;
}

// xsi:type is a QName; under XSD 1.1 it also names a type.
void ValidatorImpl::assess_xsi_type(std::string_view v, AttributeAssessment& a) {
  const BuiltinTypes& builtins = builtin_types(schema);
  a.declaration = builtins.xsi_type;
  a.validity = validate_xsi_value(BuiltInType::QName, v) ? Validity::Valid : Validity::Invalid;
  // Under XSD 1.0 the check ends with the QName's own validity, and a name that matches no type is
  // not reported here.
  if (a.validity == Validity::Valid && xsd11()) {
    const NamespaceBindings empty;
    const NamespaceBindings& b =
        frames.back().namespace_bindings ? *frames.back().namespace_bindings : empty;
    auto q = resolve_lexical_qname(v, b, schema.name_table);
    std::optional<TypeKey> t;
    if (q) {
      // The schema's own types come first, then the built-ins it knows. The registry lookup by
      // local name is tried last, and only with the option set and a name in the XSD namespace.
      t = lookup_global_type(schema, q->name.namespace_id, q->name.local);
      if (!t) t = lookup_builtin_type(schema, q->name);
      if (!t && (options & kXsiBuiltinRegistry) &&
          q->name.namespace_id == well_known(WellKnownName::XsdNamespace)) {
        const BuiltInType c = builtin_from_local_name(schema.name_table.view(q->name.local));
        if (auto k = builtin_type_key(builtins, c)) t = TypeKey::simple(*k);
      }
    }
    if (!t) {
      a.validity = Validity::Invalid;
      // The unresolved type has already been noted for this element, so only the code is added to
      // the attribute and no second diagnostic is raised.
      if (unresolved_xsi_type_element == frames.back().serial) {
        a.codes.push_back("cvc-attribute.5");
      } else {
        report_error("cvc-attribute.5", [&] {
          return fill("Attribute xsi:type value '{}' does not resolve to a type definition", {v});
        });
      }
    }
  }
}

// xsi:schemaLocation: pairs of namespace and location, each location announced before any
// item of its namespace (XSD 1.0). The attribute is a list of anyURI and its pairs are only
// hints: a last token without its partner is ignored, as other validators do, and no finding.
void ValidatorImpl::assess_xsi_schema_location(std::string_view v, AttributeAssessment& a) {
  const BuiltinTypes& builtins = builtin_types(schema);
  a.declaration = builtins.xsi_schema_location;
  a.validity = Validity::Valid;
  const std::vector<std::string_view> tokens = base::split_xml_space(v);
  for (std::string_view t : tokens) {
    // Each token is checked alone and the loop goes on after a failure, so every bad URI is
    // reported.
    if (!validate_xsi_value(BuiltInType::AnyUri, t)) a.validity = Validity::Invalid;
  }
  for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
    const std::string_view ns_text = tokens[i];
    const std::string_view location = tokens[i + 1];
    // Tokens contain no white space, so the single space between them makes the key for the pair
    // unambiguous.
    std::string hint(ns_text);
    hint.append(" ").append(location);
    // The insertion fails for a pair seen earlier, so announced is true for a repeat. A repeated
    // hint brings no new document and cannot be late.
    const bool announced = !announced_locations.insert(std::move(hint)).second;
    if (!xsd11() && !announced) {
      // An element of the namespace interned its name: a name not in the table had none.
      const auto ns = find_name(schema.name_table, ns_text, hash_name(schema.name_table, ns_text));
      // Local id 0 turns the key into one for the namespace as a whole.
      auto first = ns ? first_element_in_namespace.find(NameKey::of(*ns, 0))
                      : first_element_in_namespace.end();
      // The element that carries the hint may itself be the first of the namespace; only an
      // earlier element makes the hint late.
      if (first != first_element_in_namespace.end() && first->second != frames.back().serial) {
        report_error("sch-late-component", [&] {
          return fill(
              "xsi:schemaLocation announces a new schema document '{}' for "
              "namespace '{}', but an item from that namespace has already been "
              "encountered earlier in the instance document (XSD 1.0 §4.3.2 Rule 4 "
              "'late-arriving components')",
              {location, ns_text});
        });
        a.validity = Validity::Invalid;
      }
    }
  }
  // The normalized value joins the tokens with single spaces, including a last token that has no
  // partner.
  std::string joined;
  for (std::string_view t : tokens) {
    if (!joined.empty()) joined += ' ';
    joined.append(t);
  }
  a.normalized = std::move(joined);
}

// xsi:noNamespaceSchemaLocation: a location, announced before any item of the absent
// namespace (XSD 1.0).
void ValidatorImpl::assess_xsi_no_namespace_schema_location(std::string_view v,
                                                            AttributeAssessment& a) {
  const BuiltinTypes& builtins = builtin_types(schema);
  a.declaration = builtins.xsi_no_namespace_schema_location;
  a.validity = validate_xsi_value(BuiltInType::AnyUri, v) ? Validity::Valid : Validity::Invalid;
  const std::string location(base::trim_xml_space(v));
  // An empty location names no document, so it is neither remembered nor tested for lateness.
  if (!location.empty()) {
    const bool announced = !announced_no_namespace_locations.insert(location).second;
    if (!xsd11() && !announced) {
      // The absent namespace has a key of its own, built from no namespace and local id 0.
      auto first = first_element_in_namespace.find(NameKey::of(std::nullopt, 0));
      if (first != first_element_in_namespace.end() && first->second != frames.back().serial) {
        report_error("sch-late-component", [&] {
          return fill(
              "xsi:noNamespaceSchemaLocation announces a new schema document '{}' "
              "for the absent namespace, but an item from the absent namespace has "
              "already been encountered earlier in the instance document (XSD 1.0 "
              "§4.3.2 Rule 4 'late-arriving components')",
              {location});
        });
        a.validity = Validity::Invalid;
      }
    }
  }
}

// --- attribute assessment ---

AttributeAssessment ValidatorImpl::assess_element_attribute(ComplexTypeKey type, QName n,
                                                            std::string_view v) {
  // Remembers where the frame's codes stood, so that those from this attribute can be moved into
  // its assessment.
  const std::size_t noted = frames.back().diagnostic_codes.size();
  AttributeAssessment a = assess_attribute(type, n, v);
  bool id_attribute = false;
  if (id_type && a.declared_type && a.declared_type->is_simple()) {
    const SimpleTypeKey k = a.declared_type->simple_key();
    // Index in the high half and version in the low half: index 3 with version 2 gives
    // 12884901890. A slot reused under a new version thus gets a new entry.
    const std::uint64_t cache_key = (static_cast<std::uint64_t>(k.index) << 32) | k.version;
    // The walk up the derivation chain is done once per type and its answer kept, as the same
    // types recur on many elements.
    auto known = derived_from_id.find(cache_key);
    if (known == derived_from_id.end()) {
      known = derived_from_id.emplace(cache_key, is_simple_type_derived_from(schema, k, *id_type))
                  .first;
    }
    id_attribute = known->second;
  }
  ElementFrame& f = frames.back();
  for (std::size_t i = noted; i < f.diagnostic_codes.size(); ++i) {
    a.codes.push_back(f.diagnostic_codes[i]);
  }
  // This happens before the test for a second ID, so an error raised there is not among the
  // attribute's own codes.
  f.diagnostic_codes.resize(noted);
  note_attempt(f, a.attempted);
  if (id_attribute) {
    // The first ID attribute only sets the flag; each further one is reported and turns invalid,
    // whatever its value.
    if (f.has_id_attribute) {
      report_error("cvc-complex-type", [&] {
        return fill(
            "Element has more than one attribute of type xs:ID (or a type derived "
            "from xs:ID); '{}' is the second such attribute",
            {local_text(n.local)});
      });
      a.validity = Validity::Invalid;
    } else {
      frames.back().has_id_attribute = true;
    }
  }
  return a;
}

namespace {

// The declaration of the attribute `name` along the base chain of `type`: the first use of it,
// or Prohibited where a restriction prohibits it (XSD 1.0 keeps a prohibited use with a fixed
// value as declared).
Lookup attribute_declaration(const SchemaSet& schema, ComplexTypeKey type, NameKey name, bool xsd10,
                             ComplexTypeKey any_type) {
  Lookup lookup;
  const ComplexTypeDef* t = schema.complex_types.get(type);
  // The chain cannot have more distinct types than there are slots, so the bound ends a circular
  // base chain.
  for (std::size_t steps = 0; t && steps <= schema.complex_types.slot_count(); ++steps) {
    bool prohibited_here = false;
    bool found = false;
    for (std::size_t i = 0; i < t->attribute_uses.size() && !found; ++i) {
      const AttributeUseType* resolved =
          i < t->attribute_use_types.size() ? &t->attribute_use_types[i] : nullptr;
      const RuntimeAttributeUse u =
          runtime_use(schema, t->attribute_uses[i], resolved, t->target_namespace);
      if (!(u.name == name)) continue;
      if (u.use != AttributeUseKind::Prohibited || (xsd10 && u.checked_fixed)) {
        lookup = declared(u);
        found = true;
      } else {
        // The search goes on after a prohibition, since a later use or a group of the same type
        // may still declare the name.
        prohibited_here = true;
      }
    }
    // Groups are expanded only when the type's own uses did not settle the name, so a direct use
    // wins over one from a group.
    if (!found) {
      for (const RuntimeAttributeUse& u :
           collect_group_attribute_uses(schema, t->attribute_groups)) {
        if (u.use == AttributeUseKind::Prohibited || !(u.name == name)) continue;
        lookup = declared(u);
        found = true;
        break;
      }
    }
    if (found) break;
    // Only a restriction can take an attribute away. In an extension the prohibited use has no
    // effect and the search continues in the base type.
    if (prohibited_here && t->derivation_method != DerivationMethod::Extension) {
      lookup.kind = Lookup::Kind::Prohibited;
      break;
    }
    // The walk stops short of anyType; what that type admits is left to the wildcard test in
    // assess_attribute.
    if (!t->base_type || !t->base_type->is_complex() || t->base_type->complex_key() == any_type) {
      break;
    }
    t = schema.complex_types.get(t->base_type->complex_key());
  }
  return lookup;
}

}  // namespace

// Finds the declaration first, then falls back to the wildcard, and only then validates the value.
// Failures before that point return early with no declared type, so the ID test in
// assess_element_attribute passes over them.
AttributeAssessment ValidatorImpl::assess_attribute(ComplexTypeKey type, QName n,
                                                    std::string_view raw) {
  Lookup lookup = attribute_declaration(schema, type, NameKey::of(n), !xsd11(), any_type_key());
  const std::string local = local_text(n.local);
  AttributeAssessment refused;
  refused.validity = Validity::Invalid;
  AttributeAssessment unassessed;
  // The outer optional tells whether the wildcard has been computed, the inner one whether the
  // type has any. Declared attributes thus never pay for the computation.
  std::optional<std::optional<Wildcard>> wildcard;
  auto effective_wildcard = [&]() -> const std::optional<Wildcard>& {
    if (!wildcard) wildcard = effective_attribute_wildcard(schema, type, 0);
    return *wildcard;
  };
  if (lookup.kind == Lookup::Kind::Prohibited) {
    const auto& w = effective_wildcard();
    // A prohibition removes only the declaration. If the wildcard admits the name, the attribute
    // goes on as undeclared and follows the wildcard's processing rule.
    if (w && attribute_wildcard_allows(schema, *w, n.namespace_id, n.local)) {
      lookup.kind = Lookup::Kind::NotDeclared;
    } else {
      report_error("cvc-complex-type.3.2.2",
                   [&] { return fill("Attribute '{}' is prohibited", {local}); });
      frames.back().validity = Validity::Invalid;
      return refused;
    }
  }
  if (lookup.kind == Lookup::Kind::NotDeclared) {
    const auto& w = effective_wildcard();
    if (!w || !attribute_wildcard_allows(schema, *w, n.namespace_id, n.local)) {
      report_error("cvc-complex-type.3.2.2",
                   [&] { return fill("Attribute '{}' is not allowed for this element", {local}); });
      frames.back().validity = Validity::Invalid;
      return refused;
    }
    // A skipped attribute is not validated, but a field that selects it still counts the match,
    // without a value.
    if (w->process_contents == ProcessContents::Skip) {
      capture_attribute_fields(n, std::string(raw), std::nullopt, /*count_only=*/true);
      return unassessed;
    }
    // Without a global declaration, strict processing makes the attribute invalid, while the
    // remaining mode leaves it unassessed. Both record the text for identity constraints.
    auto global = lookup_global_attribute(schema, n.namespace_id, n.local);
    if (!global) {
      if (w->process_contents == ProcessContents::Strict) {
        report_error("cvc-assess-attr.1.2", [&] {
          return fill(
              "No global attribute declaration for '{}' (wildcard "
              "processContents=\"strict\")",
              {local});
        });
        frames.back().validity = Validity::Invalid;
        record_attribute_value(n, raw, refused);
        return refused;
      }
      record_attribute_value(n, raw, unassessed);
      return unassessed;
    }
    const AttributeDecl* d = schema.attributes.get(*global);
    lookup.kind = Lookup::Kind::Declared;
    lookup.declaration = global;
    // A declaration without a known type leaves the type empty; the value is then not validated
    // and the assessment holds no typed value.
    lookup.type = d ? d->type : std::nullopt;
    lookup.fixed = d ? d->fixed_value : std::nullopt;
    lookup.fixed_source = d ? d->source : std::nullopt;
  }
  // Value validation against the declaration.
  AttributeAssessment a;
  a.attempted = ValidationAttempted::Full;
  a.validity = Validity::Valid;
  a.declaration = lookup.declaration;
  a.declared_type = lookup.type;
  const NamespaceBindings* bindings =
      frames.back().namespace_bindings ? &*frames.back().namespace_bindings : nullptr;
  if (lookup.type) {
    OptionalResolver resolver(bindings, schema.name_table);
    auto r = validate_simple_value(raw, *lookup.type, schema, resolver.get());
    if (r) {
      a.normalized = std::move(r->normalized);
      a.value = std::move(r->value);
      a.member_type = r->member;
      note_decimal_capacity(*a.value);
      note_seconds_capacity(*a.value, raw);
    } else {
      ValidationDiagnostic d = std::move(r).error();
      stamp_location(d);
      push_diagnostic(std::move(d));
      a.validity = Validity::Invalid;
      frames.back().validity = Validity::Invalid;
    }
  }
  // This has to precede the fixed-value test: it may replace the value by one with resolved
  // prefixes, and that is the value compared below.
  check_qname_value_prefixes(a, n.local, raw);
  if (lookup.fixed) {
    bool same;
    // Without a typed value, because validation failed or there is no type, the two texts are
    // compared. Otherwise the typed value is used, and prefixes in the fixed value are read with
    // the bindings of the schema document that wrote it, not those of the instance.
    if (!a.value) {
      same = values_equal_in_type(raw, *lookup.fixed, lookup.type, schema);
    } else {
      same = value_matches_fixed(raw, *a.value, *lookup.fixed,
                                 value_constraint_namespaces(schema, lookup.fixed_source),
                                 lookup.type, schema);
    }
    if (!same) {
      report_error("cvc-attribute.4", [&] {
        return fill("Attribute '{}' has fixed value '{}' but got '{}'",
                    {local, *lookup.fixed, raw});
      });
      frames.back().validity = Validity::Invalid;
    }
  }
  // Recorded last, so identity fields and ID registration see the value with its prefixes
  // resolved.
  record_attribute_value(n, raw, a);
  return a;
}

void ValidatorImpl::check_qname_value_prefixes(AttributeAssessment& a, NameId local,
                                               std::string_view raw) {
  if (!a.value) return;
  const NamespaceBindings* bindings =
      frames.back().namespace_bindings ? &*frames.back().namespace_bindings : nullptr;
  QNameResolution r = resolve_value_qnames(schema, a.value, raw, bindings);
  // Resolved swaps in the new value and UndefinedPrefix makes the attribute invalid. Any other
  // outcome leaves the value as validation gave it.
  if (r.kind == QNameResolution::Kind::Resolved) {
    a.value = std::move(r.value);
  } else if (r.kind == QNameResolution::Kind::UndefinedPrefix) {
    report_error("cvc-datatype-valid.1.2.1", [&] {
      return fill("Attribute '{}' has QName value '{}' with undeclared prefix '{}'",
                  {local_text(local), raw, r.prefix});
    });
    frames.back().validity = Validity::Invalid;
    a.validity = Validity::Invalid;
  }
}

void ValidatorImpl::record_attribute_value(QName n, std::string_view raw,
                                           const AttributeAssessment& a) {
  ElementFrame& f = frames.back();
  const NamespaceBindings* bindings = f.namespace_bindings ? &*f.namespace_bindings : nullptr;
  // Values are cloned only while an identity constraint is open, which spares the copy for other
  // documents.
  if (!identity_scopes.empty()) {
    // Keys compare QNames by namespace and local name, so a resolved form is preferred; when there
    // is none, a copy of the plain value is taken.
    std::optional<TypedValue> value = resolve_key_qname(a.value, raw, bindings, schema.name_table);
    if (!value && a.value) value = clone_typed_value(*a.value);
    capture_attribute_fields(n, std::string(raw), value, false);
  }
  if (a.value) {
    // IDs and entities are handled with or without open identity scopes. The serial ties the ID to
    // the element that carries it.
    register_id_values(*a.value, raw, frames.back().serial);
    if (check_entity_values(*a.value)) mark_invalid(frames.back());
    ElementFrame& g = frames.back();
    // Only the first attribute that resolves to a declared notation sets the element's notation;
    // one that resolves to nothing leaves the slot free for a later one.
    if (a.value->builtin == BuiltInType::Notation && !g.notation && bindings) {
      if (auto q = resolve_lexical_qname(raw, *bindings, schema.name_table)) {
        if (auto k = lookup_global_notation(schema, q->name.namespace_id, q->name.local)) {
          g.notation = k;
        }
      }
    }
  }
}

// --- end of attributes ---

namespace {

// A default or fixed value matters for an absent attribute just as a required use does, because
// end_of_attributes has to supply it.
bool asks_of_absence(const RuntimeAttributeUse& u) {
  return u.use == AttributeUseKind::Required || u.value_constraint().has_value();
}

// The attribute uses a complex type's derivation chain leaves in force, in the order they
// are applied: each level's own uses before its groups', a derived level hiding its base's
// uses of the same name, a restriction's prohibitions hiding them too. Of these only the uses
// that ask something of an absent attribute (required, or with a default or fixed value)
// are kept: most types have none, and their elements then pass over no use at all.
std::vector<RuntimeAttributeUse> effective_attribute_uses(const SchemaSet& schema,
                                                          ComplexTypeKey start,
                                                          ComplexTypeKey any) {
  std::vector<RuntimeAttributeUse> out;
  // The sets hold names already settled by more derived types, names used by the current type, and
  // names it prohibits.
  SeenAttributes hidden, level, prohibited;
  ComplexTypeKey t_key = start;
  for (std::size_t steps = 0; t_key != any && steps <= schema.complex_types.slot_count(); ++steps) {
    const ComplexTypeDef* t = schema.complex_types.get(t_key);
    if (!t) break;
    std::optional<ComplexTypeKey> base;
    if (t->base_type && t->base_type->is_complex() && t->base_type->complex_key() != any) {
      base = t->base_type->complex_key();
    }
    std::vector<RuntimeAttributeUse> groups =
        collect_group_attribute_uses(schema, t->attribute_groups);
    // With neither a base nor groups nothing can be hidden, so recording the names is skipped.
    const bool deriving = base.has_value() || !groups.empty();
    level.clear();
    prohibited.clear();
    for (std::size_t i = 0; i < t->attribute_uses.size(); ++i) {
      const AttributeUseType* resolved =
          i < t->attribute_use_types.size() ? &t->attribute_use_types[i] : nullptr;
      RuntimeAttributeUse u =
          runtime_use(schema, t->attribute_uses[i], resolved, t->target_namespace);
      if (u.use == AttributeUseKind::Prohibited) {
        // A prohibition can only hide something inherited, so without a base it is dropped.
        if (base) prohibited.insert(u.name);
        continue;
      }
      // The name is recorded before asking whether the use matters. An optional use without a
      // default therefore still hides a base use that has one, and that base default is not
      // applied.
      if (hidden.contains(u.name) || (deriving && !level.insert(u.name))) continue;
      if (asks_of_absence(u)) out.push_back(std::move(u));
    }
    for (RuntimeAttributeUse& u : groups) {
      if (u.use == AttributeUseKind::Prohibited) continue;
      if (hidden.contains(u.name) || !level.insert(u.name)) continue;
      if (asks_of_absence(u)) out.push_back(std::move(u));
    }
    if (base) {
      // The merge waits until own uses and groups are both done, so a prohibition hides uses of
      // the base types but not those from this type's own groups.
      level.drain_into(hidden);
      if (t->derivation_method != DerivationMethod::Extension) prohibited.drain_into(hidden);
    }
    if (!base) break;
    t_key = *base;
  }
  return out;
}

}  // namespace

// Closes the attribute phase: reports required attributes that did not appear and feeds default
// and fixed values of absent ones to identity constraints and ID tracking. It relies on
// attribute_names being complete, so it must follow the last validate_attribute of the element.
void ValidatorImpl::end_of_attributes() {
  if (fatal) return;
  if (!allowed({ValidatorState::Element, ValidatorState::Attribute},
               "End-of-attributes not allowed in current state {}")) {
    return;
  }
  ElementFrame* f = top();
  // Without a complex governing type no attribute uses exist, so only the state moves on.
  if (!f || !f->governing_type || !f->governing_type->is_complex()) {
    state = ValidatorState::EndOfAttributes;
    return;
  }
  std::vector<std::string> missing;
  struct Defaulted {
    std::string text;
    NameKey name;
    std::optional<TypedValue> value;
  };
  // One list goes to the ID and entity tables, the other to identity constraints. Both are filled
  // first and handled after the missing attributes have been reported.
  std::vector<Defaulted> ids_list, identity_list;
  const bool scopes_active = !identity_scopes.empty();
  auto apply = [&](const RuntimeAttributeUse& u) {
    if (f->attribute_names.contains(u.name)) return;
    // There is no return here: a required attribute with a fixed value is reported as missing and
    // its value is still supplied below.
    if (u.use == AttributeUseKind::Required) missing.push_back(local_text(u.name.local));
    const auto& vc = u.value_constraint();
    if (!vc) return;
    const bool id_family = u.type && is_id_family_type(u.type, schema, 0);
    std::optional<TypedValue> value;
    // Parsing the default is needed only for ID tracking or open identity scopes; otherwise the
    // typed value would go unused.
    if (u.type && (id_family || scopes_active)) {
      const NamespaceBindings* b = value_constraint_namespaces(schema, u.value_constraint_source);
      OptionalResolver resolver(b, schema.name_table);
      auto r = validate_simple_value(*vc, *u.type, schema, resolver.get());
      if (r) {
        // Prefixes in a default belong to the schema document, so its bindings are used. A value
        // that needs resolution but gets none is dropped, and the identity list then carries just
        // the text.
        QNameResolution q = resolve_value_qnames(schema, r->value, *vc, b);
        if (q.kind == QNameResolution::Kind::Resolved) {
          value = std::move(q.value);
        } else if (q.kind == QNameResolution::Kind::Nothing && !needs_qname_resolution(r->value)) {
          value = std::move(r->value);
        }
      }
    }
    // Cloned because the next line moves the value away; swapping the two lines would leave the ID
    // list with a moved-from value.
    if (id_family && value) ids_list.push_back({*vc, u.name, clone_typed_value(*value)});
    if (scopes_active) identity_list.push_back({*vc, u.name, std::move(value)});
  };
  const ComplexTypeKey t_key = f->governing_type->complex_key();
  const std::uint64_t cache_key = (static_cast<std::uint64_t>(t_key.index) << 32) | t_key.version;
  // The uses in force depend only on the type, so they are worked out at its first element and
  // reused for later ones.
  auto cached = effective_uses.find(cache_key);
  if (cached == effective_uses.end()) {
    cached =
        effective_uses.emplace(cache_key, effective_attribute_uses(schema, t_key, any_type_key()))
            .first;
  }
  for (const RuntimeAttributeUse& u : cached->second) apply(u);
  for (const std::string& name : missing) {
    report_error("cvc-complex-type.4",
                 [&] { return fill("Required attribute '{}' is missing", {name}); });
  }
  if (!missing.empty()) frames.back().validity = Validity::Invalid;
  for (const Defaulted& d : identity_list) {
    // Turns the flag and id of the key back into an optional namespace, keeping an absent
    // namespace apart from one that has an id.
    const std::optional<NameId> ns =
        d.name.has_namespace ? std::optional<NameId>(d.name.namespace_id) : std::nullopt;
    capture_attribute_fields(QName{ns, d.name.local}, d.text, d.value, false);
  }
  for (const Defaulted& d : ids_list) {
    // Defaulted IDs are registered under this element's serial, just like written ones, so they
    // take part in the same ID tracking.
    register_id_values(*d.value, d.text, frames.back().serial);
    if (check_entity_values(*d.value)) mark_invalid(frames.back());
  }
  state = ValidatorState::EndOfAttributes;
}

}  // namespace corvel::validation
