// Complex type derivation: the rules of extension and restriction in their fixed order, with
// the content kinds, simple content, particle restriction and attribute restriction.

#include "corvel/schema/schema_lookup.hpp"
#include "schema/derivation/derivation.hpp"
#include "schema/derivation/facets.hpp"
#include "schema/derivation/particle.hpp"
#include "schema/derivation/wildcard.hpp"

namespace corvel {
namespace {

// Tells which alternative the content holds, not whether it has particles: Complex may still come
// with no particle at all, and Empty covers whatever is neither simple nor complex content.
enum class Kind { Empty, Simple, Complex };

Kind content_kind(const ComplexTypeDef& t) {
  if (std::holds_alternative<SimpleContent>(t.content)) return Kind::Simple;
  if (std::holds_alternative<ComplexContent>(t.content)) return Kind::Complex;
  return Kind::Empty;
}

// An absent flag on the complex content counts as not mixed, and so does content of another kind.
bool content_mixed_flag(const ComplexTypeDef& t) {
  const auto* c = std::get_if<ComplexContent>(&t.content);
  return c && c->mixed.value_or(false);
}

// Mixed can be recorded on the type or on its complex content; either is enough.
bool is_mixed(const ComplexTypeDef& t) { return t.mixed || content_mixed_flag(t); }

// False for a particle with a maximum of 0 or a group without children. The look is shallow: a
// sequence holding one empty sequence counts as non-empty, and so does a term that is not a group.
bool non_empty(const NormalizedParticle& n) {
  if (n.max_occurs == 0u) return false;
  const NormalizedGroup* g = n.group();
  return !g || !g->children.empty();
}

// The first simple type met walking up the bases of complex types.
std::optional<SimpleTypeKey> complex_content_simple_type(const SchemaSet& set,
                                                         std::optional<TypeKey> key) {
  // The cap ends a circular chain of bases; the answer is then none, as for a base that is not
  // found.
  for (int step = 0; step < 50; ++step) {
    if (!key) return std::nullopt;
    if (key->is_simple()) return key->simple_key();
    const ComplexTypeDef* t = set.complex_types.get(key->complex_key());
    if (!t) return std::nullopt;
    key = t->base_type;
  }
  return std::nullopt;
}

const char* variety_name(Variety v) {
  switch (v) {
    case Variety::Atomic:
      return "Atomic";
    case Variety::List:
      return "List";
    case Variety::Union:
      return "Union";
  }
  return "";
}

// Checks one type for one call. It keeps references to the set and the definition, so both must
// outlive it. run() chooses the path by derivation method and kind of base; the helpers return the
// first error they meet, or nothing when their rule holds or does not apply.
class ComplexCheck {
 public:
  ComplexCheck(SchemaSet& set, const ComplexTypeDef& def)
      : set_(set), def_(def), name_(component_name(set, def.name, def.target_namespace)) {}

  // A type without a derivation or a resolved base has nothing to check. A complex base that is
  // not in the set also gives no error here.
  std::optional<SchemaError> run() {
    if (def_.derivation_method == DerivationMethod::None || !def_.base_type) return std::nullopt;
    TypeKey base = *def_.base_type;
    if (def_.derivation_method == DerivationMethod::Extension) {
      if (base.is_simple()) return extend_simple(base.simple_key());
      const ComplexTypeDef* b = set_.complex_types.get(base.complex_key());
      return b ? extend(*b) : std::nullopt;
    }
    // Reaching a simple base at this point is an error in itself, since extension has already been
    // handled; the lookup just supplies a name for the message.
    if (base.is_simple()) {
      const SimpleTypeDef* s = set_.simple_types.get(base.simple_key());
      return error("Complex type '" + name_ + "' cannot restrict simple type '" +
                       (s ? component_name(set_, s->name, s->target_namespace) : "(unknown)") +
                       "'; derivation from a simple type must use extension",
                   "ct-props-correct");
    }
    const ComplexTypeDef* b = set_.complex_types.get(base.complex_key());
    return b ? restrict(*b, base.complex_key()) : std::nullopt;
  }

 private:
  SchemaError error(std::string message, const char* code) const {
    return structural(set_, std::move(message), def_.source, code);
  }
  std::string base_name(const ComplexTypeDef& b) const {
    return component_name(set_, b.name, b.target_namespace);
  }

  // Complex content cannot grow out of a simple type, and the base must not be final for
  // extension. A base that is not found is not held against the type.
  std::optional<SchemaError> extend_simple(SimpleTypeKey base) {
    if (content_kind(def_) == Kind::Complex) {
      return error(
          "Complex type '" + name_ + "' cannot use complexContent extension from a simple type",
          "cos-ct-extends");
    }
    const SimpleTypeDef* s = set_.simple_types.get(base);
    if (s && s->final.has(DerivationSet::kExtension)) {
      return error("Complex type '" + name_ + "' cannot extend simple type '" +
                       component_name(set_, s->name, s->target_namespace) +
                       "' because it is final for extension",
                   "cos-ct-extends");
    }
    return std::nullopt;
  }

  // The tests run in a fixed sequence, so a type that breaks several rules is reported for the
  // first: final, content kinds, mixed, wildcard, then compositor.
  std::optional<SchemaError> extend(const ComplexTypeDef& b) {
    std::string bn = base_name(b);
    if (b.final.has(DerivationSet::kExtension)) {
      return error("Complex type '" + name_ + "' cannot extend '" + bn +
                       "' because base type is final for extension",
                   "cos-ct-extends");
    }
    Kind dk = content_kind(def_), bk = content_kind(b);
    if (dk == Kind::Simple && bk != Kind::Simple) {
      return error("Complex type '" + name_ + "' uses xs:simpleContent extension but base '" + bn +
                       "' does not have a simple {content type} (src-ct.2.1.1)",
                   "src-ct");
    }
    const Particle* own = content_particle(def_);
    if (dk == Kind::Complex && bk == Kind::Simple) {
      // In XSD 1.1 complex content over simple content fails outright; in 1.0 it fails only when
      // the extension brings a particle of its own.
      if (own || is_xsd11(set_)) {
        return error("Complex type '" + name_ + "' cannot use complexContent to extend '" + bn +
                         "' which has simpleContent" +
                         (own ? " with element content" : " (XSD 1.1 cos-ct-extends clause 1.4)"),
                     "cos-ct-extends");
      }
    }
    if (dk == Kind::Complex && bk == Kind::Complex) {
      bool base_mixed = is_mixed(b);
      bool derived_mixed;
      bool fails;
      // A mixed flag on the complex content demands a mixed base. Otherwise the type's own flag
      // has to equal the base's, with one exception: an extension that adds no particle and is not
      // marked mixed may extend a mixed base. With base mixed and derived not, the flags differ,
      // but the missing particle makes the last term false, so nothing fails; with an element
      // added, it does.
      if (content_mixed_flag(def_)) {
        derived_mixed = true;
        fails = !base_mixed;
      } else {
        derived_mixed = def_.mixed;
        fails = derived_mixed != base_mixed && !(!own && !derived_mixed);
      }
      if (fails) {
        return error("Complex type '" + name_ + "' cannot extend '" + bn + "' — derived is " +
                         (derived_mixed ? "mixed" : "element-only") + " but base is " +
                         (base_mixed ? "mixed" : "element-only") +
                         " (cos-ct-extends clause 1.4.3.2.2.4.1)",
                     "cos-ct-extends");
      }
    }
    if (!is_xsd11(set_)) {
      if (auto e = check_wildcard_union(b)) return e;
    }
    if (dk == Kind::Complex && bk == Kind::Complex && own) {
      const Particle* bp = content_particle(b);
      const auto* dg = std::get_if<ModelGroupTerm>(&own->term);
      if (bp && dg) {
        // Stays empty for a group without a compositor, and then none of the comparisons below
        // match.
        std::optional<Compositor> dc = dg->compositor;
        bool fails = false;
        const auto* bg = std::get_if<ModelGroupTerm>(&bp->term);
        if (bg && bg->compositor) {
          Compositor bc = *bg->compositor;
          // A choice cannot extend an all group. An all group can extend another all group, in XSD
          // 1.1 only, and nothing else. A sequence passes both tests.
          if (dc == Compositor::Choice) fails = bc == Compositor::All;
          if (dc == Compositor::All) fails = bc != Compositor::All || !is_xsd11(set_);
        } else {
          // The base is a single term or a group with no compositor of its own; here just an all
          // group in the extension is refused.
          fails = dc == Compositor::All;
        }
        if (fails) {
          bool all = dc == Compositor::All;
          return error("Complex type '" + name_ + "' cannot extend '" + bn +
                           "' with an xs:" + (all ? "all" : "choice") +
                           " compositor because the base type has non-empty content; " +
                           (all ? "the resulting content model would violate cos-all-limited "
                                  "placement constraints"
                                : "the base type's xs:all particle would be nested inside a "
                                  "sequence, violating cos-all-limited.1"),
                       "cos-ct-extends");
        }
      }
    }
    return std::nullopt;
  }

  // Compares the wildcard the extension declares, completed from its attribute groups, with the
  // one in effect on the base. If either is absent or cannot be worked out, there is no union to
  // judge and no error.
  std::optional<SchemaError> check_wildcard_union(const ComplexTypeDef& b) {
    std::optional<WildcardDecl> declared = def_.attribute_wildcard;
    // A wildcard on the type itself takes precedence; the one inside the content is a fallback.
    if (!declared) {
      if (const auto* s = std::get_if<SimpleContent>(&def_.content))
        declared = s->attribute_wildcard;
      if (const auto* c = std::get_if<ComplexContent>(&def_.content))
        declared = c->attribute_wildcard;
    }
    auto w =
        complete_attribute_wildcard(set_, declared, def_.target_namespace, def_.attribute_groups);
    if (!w || !*w) return std::nullopt;
    auto v = effective_attribute_wildcard(set_, def_.base_type->complex_key(), 0);
    if (!v) return std::nullopt;
    // True when e lists the absent namespace and n excludes a namespace that e does not list. Take
    // e as {absent, a} and n as not b: the union is everything but b, with absent included, and an
    // XSD 1.0 negation cannot say that because it leaves out absent as well. If e also listed b,
    // the union would be everything, which can be expressed.
    auto inexpressible = [](const Wildcard& e, const Wildcard& n) {
      if (e.namespace_constraint.kind != NamespaceConstraint::Kind::Enumeration ||
          !namespace_set_contains(e.namespace_constraint.namespaces, std::nullopt) ||
          n.namespace_constraint.kind != NamespaceConstraint::Kind::Not) {
        return false;
      }
      auto excluded = negated_namespace(n);
      return excluded && !namespace_set_contains(e.namespace_constraint.namespaces, *excluded);
    };
    // Either wildcard may be the listed one, so the test is made both ways round.
    if (inexpressible(**w, *v) || inexpressible(*v, **w)) {
      (void)b;
      return error("Complex type '" + name_ +
                       "': the union of the extension's attribute wildcard with the base's is not "
                       "expressible in XSD 1.0 (§3.10.6 attribute wildcard union)",
                   "cos-aw-union");
    }
    return std::nullopt;
  }

  // No particle counts as emptiable. One that cannot be normalised counts as not emptiable, which
  // makes restrict refuse the base for simple content.
  bool particle_emptiable(const ComplexTypeDef& b) {
    const Particle* p = content_particle(b);
    if (!p) return true;
    auto n = normalized_own_particle(set_, b, *p);
    if (!n) return false;
    return n->min_occurs == 0 || is_particle_emptiable(n->term);
  }

  // The first type up from B that carries content of its own.
  const ComplexTypeDef& content_carrying_ancestor(const ComplexTypeDef& b) {
    const ComplexTypeDef* t = &b;
    std::size_t bound = walk_bound(set_, 50);
    for (std::size_t step = 0; step < bound; ++step) {
      // The climb passes only through extensions that add nothing. A restriction without a
      // particle states its own empty content, so it is the answer and its base is not consulted.
      if (content_particle(*t) || t->derivation_method != DerivationMethod::Extension) break;
      if (!t->base_type || !t->base_type->is_complex()) break;
      const ComplexTypeDef* next = set_.complex_types.get(t->base_type->complex_key());
      if (!next) break;
      t = next;
    }
    return *t;
  }

  // Settles the content kinds first, then runs the particle, attribute and simple content checks
  // in that sequence; the first error is returned and the rest are not run.
  std::optional<SchemaError> restrict(const ComplexTypeDef& b, ComplexTypeKey base_key) {
    std::string bn = base_name(b);
    if (b.final.has(DerivationSet::kRestriction)) {
      return error("Complex type '" + name_ + "' cannot restrict '" + bn +
                       "' because base type is final for restriction",
                   "derivation-ok-restriction");
    }
    Kind dk = content_kind(def_), bk = content_kind(b);
    // One direction only: an element-only type may restrict a mixed base.
    if (dk == Kind::Complex && bk == Kind::Complex && !is_mixed(b) && is_mixed(def_)) {
      return error("Complex type '" + name_ + "' cannot restrict element-only base '" + bn +
                       "' to mixed content (§3.4.6.4 clause 5.4.1)",
                   "derivation-ok-restriction");
    }
    if (dk == Kind::Simple) {
      // Simple content can restrict three sorts of base: simple content, empty content on a mixed
      // type, or complex content flagged mixed whose particle may be left out.
      bool acceptable = bk == Kind::Simple || (bk == Kind::Empty && b.mixed) ||
                        (bk == Kind::Complex && content_mixed_flag(b) && particle_emptiable(b));
      if (!acceptable) {
        return error("Complex type '" + name_ + "' uses xs:simpleContent restriction but base '" +
                         bn +
                         "' does not have a simple {content type} nor mixed+emptiable content "
                         "(src-ct.2.1.1 / 2.1.2)",
                     "src-ct");
      }
      const auto& sc = std::get<SimpleContent>(def_.content);
      // The search starts above b. If it finds no simple type, the comparison with
      // xs:anySimpleType is false and the facets are let through to the later checks.
      if (!facet_set_is_empty(sc.facets) &&
          complex_content_simple_type(set_, b.base_type) == builtin_types(set_).any_simple_type) {
        return error("Complex type '" + name_ +
                         "': constraining facets are not applicable to xs:anySimpleType content "
                         "(absent variety)",
                     "cos-applicable-facets");
      }
      // A mixed base offers no simple type to narrow, so the restriction has to bring one.
      if (bk != Kind::Simple && !sc.simple_type) {
        return error("Complex type '" + name_ + "': simpleContent restriction of mixed base '" +
                         bn + "' requires an inline <simpleType> child (src-ct.2.2)",
                     "src-ct");
      }
    }
    if (auto e = check_particles(b)) return e;
    if (auto e = check_attribute_restriction(set_, def_, b)) return e;
    if (auto e = check_simple_content_variety(b)) return e;
    return check_simple_content_restriction(base_key);
  }

  // Compares the type's particle with the base's effective one. With no particle, or an empty one,
  // the base must not require content; with a base that has none, the type must not add any;
  // otherwise the type's particle has to be a valid restriction.
  std::optional<SchemaError> check_particles(const ComplexTypeDef& b) {
    std::string bn = base_name(b);
    const ComplexTypeDef& a = content_carrying_ancestor(b);
    auto base = effective_content_particle(set_, b, 0);
    if (!base) return base.error();
    std::optional<NormalizedParticle> pb;
    // Left empty when the base has no effective particle, which the branches below treat as empty
    // content.
    if (*base) pb = flatten_nested_sequences(std::move(**base));
    auto removes_required = [&]() -> std::optional<SchemaError> {
      // Dropping the content is allowed if the base could match nothing anyway: a sequence with
      // minimum 0 passes, while one with minimum 1 around a required element fails.
      if (pb && pb->min_occurs != 0 && !is_particle_emptiable(pb->term)) {
        return error("Complex type '" + name_ +
                         "' removes required particle content from base type '" + bn + "'",
                     "derivation-ok-restriction");
      }
      return std::nullopt;
    };
    const Particle* own = content_type_particle();
    if (!own) return removes_required();
    auto pd = normalized_own_particle(set_, def_, *own);
    if (!pd) return pd.error();
    if (!pb) {
      // An empty particle, such as a sequence without children, adds nothing and passes over an
      // empty base, but not when the nearest ancestor with content has simple content.
      if (content_kind(a) == Kind::Simple || non_empty(*pd)) {
        return error("Complex type '" + name_ + "' adds particle content while restricting '" + bn +
                         "' which has empty content",
                     "derivation-ok-restriction");
      }
      return std::nullopt;
    }
    // In XSD 1.1 a particle classed as matching nothing is accepted without a comparison, even
    // where the base requires content, so this has to stay ahead of the tests below.
    if (is_xsd11(set_) && classify_particle(*pd) == ParticleClass::MatchesNothing)
      return std::nullopt;
    if (non_empty(*pd)) {
      if (!is_valid_particle_restriction(set_, *pd, *pb)) {
        return error(
            "Content model of '" + name_ + "' is not a valid restriction of base type '" + bn + "'",
            "derivation-ok-restriction");
      }
      return std::nullopt;
    }
    // A maximum of 0 or a childless group is judged like a missing particle.
    return removes_required();
  }

  // Null for simple or empty content, so those are compared with the base as having no particle.
  const Particle* content_type_particle() const {
    return content_kind(def_) == Kind::Complex ? content_particle(def_) : nullptr;
  }

  // Applies to simple content that brings an inline type. Its variety is set against that of the
  // first simple type found above the base.
  std::optional<SchemaError> check_simple_content_variety(const ComplexTypeDef& b) {
    const auto* sc = std::get_if<SimpleContent>(&def_.content);
    if (!sc || !sc->simple_type || !b.base_type) return std::nullopt;
    std::optional<TypeKey> cur = b.base_type;
    std::optional<SimpleTypeKey> s;
    for (int step = 0; step <= 50 && cur; ++step) {
      if (cur->is_simple()) {
        s = cur->simple_key();
        break;
      }
      const ComplexTypeDef* t = set_.complex_types.get(cur->complex_key());
      if (!t) return std::nullopt;
      cur = t->base_type;
    }
    // Without a simple type up the chain, or with xs:anySimpleType there, no variety is available
    // for comparison.
    if (!s || *s == builtin_types(set_).any_simple_type) return std::nullopt;
    const SimpleTypeDef* st = set_.simple_types.get(*s);
    // Equal varieties settle the matter. Different ones are accepted only if the type that the
    // inline one restricts derives from the simple type found, with no derivation method blocked.
    if (!st || (*sc->simple_type)->variety == st->variety) return std::nullopt;
    auto t = resolve_inline_base_type(set_, **sc->simple_type);
    if (!t || !is_type_derived_from(set_, *t, TypeKey::simple(*s), DerivationSet{})) {
      return error("Complex type '" + name_ + "' restricting '" + base_name(b) +
                       "': simpleContent inline type has variety " +
                       variety_name((*sc->simple_type)->variety) +
                       " which is not a valid restriction of the base type's simple content "
                       "(variety " +
                       variety_name(st->variety) + ")",
                   "derivation-ok-restriction");
    }
    return std::nullopt;
  }

  // Checks the facets of a simple content restriction in stages: whether they apply to the type,
  // whether they narrow the base's facets, whether their values are valid in the base, and last
  // whether the bounds are in order. Without facets nothing is done.
  std::optional<SchemaError> check_simple_content_restriction(ComplexTypeKey base_key) {
    const auto* sc = std::get_if<SimpleContent>(&def_.content);
    if (!sc || sc->derivation_method != DerivationMethod::Restriction ||
        facet_set_is_empty(sc->facets)) {
      return std::nullopt;
    }
    // The type against which facet values are validated below: the type's resolved simple content
    // type if it has one, otherwise the base.
    TypeKey k = def_.simple_content_type ? *def_.simple_content_type : TypeKey::complex(base_key);
    auto f = simple_content_facets(set_, k, 0);
    if (!f) return std::nullopt;
    // Collects the names of all facets that do not apply, so that one error lists them together.
    std::vector<std::string> bad =
        inapplicable_facets(applicability_facets(sc->facets), f->variety, f->code);
    if (!bad.empty()) {
      std::string list;
      for (const auto& n : bad) list += (list.empty() ? "" : ", ") + n;
      return error("Complex type '" + name_ + "': facet(s) " + list +
                       " are not applicable to its simple content type",
                   "cos-applicable-facets");
    }
    // For QName and NOTATION content, whose values depend on namespace bindings, the checks end
    // with applicability; no facet values are compared.
    if (is_qname_or_notation_type(k, set_)) return std::nullopt;
    FacetSet base_facets = f->facets;
    // For content that is not atomic the base enumeration is withheld from the facet comparison.
    // The type's own enumeration values are still validated against k below.
    if (!f->atomic) base_facets.enumeration.reset();
    auto merged = check_facet_restriction(sc->facets, base_facets, f->code);
    std::optional<SourceLocation> location = locate(set_, def_.source);
    if (!merged) return simple_content_restriction_error(name_, location, merged.error());
    if (sc->facets.enumeration) {
      // Sorting makes the value named in the error independent of the order in which the
      // enumeration is stored.
      auto texts = sorted_enumeration_texts(*sc->facets.enumeration);
      if (auto bad_text = first_invalid_enumeration_value(texts, k, set_)) {
        return error("Enumeration value '" + *bad_text + "' in type '" + name_ +
                         "' is not in the value space of the base content type",
                     "enumeration-valid-restriction");
      }
    }
    // Holds references into the type's facets and into f, so the table must not outlive this call.
    struct Bound {
      FacetKind kind;
      const std::optional<BoundFacet>& own;
      const std::optional<BoundFacet>& base;
      bool exclusive;
      const char* code;
    };
    const Bound bounds[] = {
        {FacetKind::MinInclusive, sc->facets.min_inclusive, f->facets.min_inclusive, false,
         "minInclusive-valid-restriction"},
        {FacetKind::MaxInclusive, sc->facets.max_inclusive, f->facets.max_inclusive, false,
         "maxInclusive-valid-restriction"},
        {FacetKind::MinExclusive, sc->facets.min_exclusive, f->facets.min_exclusive, true,
         "minExclusive-valid-restriction"},
        {FacetKind::MaxExclusive, sc->facets.max_exclusive, f->facets.max_exclusive, true,
         "maxExclusive-valid-restriction"},
    };
    for (const Bound& bd : bounds) {
      if (!bd.own) continue;
      if (validate_in(bd.own->text, k)) continue;
      // An exclusive bound may repeat the base's. With maxExclusive 10 in both, 10 is not valid in
      // the base because the base excludes it, yet the equal texts let it pass. A maxInclusive of
      // 10 over that base has no such exception and is an error.
      if (bd.exclusive && bd.base && facet_texts_equal(f->code, bd.own->text, bd.base->text))
        continue;
      return error(std::string(facet_kind_name(bd.kind)) + " value '" + bd.own->text +
                       "' in type '" + name_ +
                       "' is not in the value space of the base content type",
                   bd.code);
    }
    // Comes last, after the single bounds have been found valid in the base or equal to its
    // exclusive ones.
    return check_bound_order_in_base(set_, sc->facets, k, name_, location);
  }

  // Reuses the enumeration test with a list of one: no invalid value found means that the text is
  // valid in k.
  bool validate_in(const std::string& text, TypeKey k) {
    return !first_invalid_enumeration_value({text}, k, set_);
  }

  SchemaSet& set_;
  const ComplexTypeDef& def_;
  // Worked out once in the constructor, as nearly every message needs it.
  std::string name_;
};

}  // namespace

// The checker lives just for this call, so the references it holds cannot outlast the arguments.
std::optional<SchemaError> check_complex_type_derivation(SchemaSet& set,
                                                         const ComplexTypeDef& def) {
  return ComplexCheck(set, def).run();
}

}  // namespace corvel
