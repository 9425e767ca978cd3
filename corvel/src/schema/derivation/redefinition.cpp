// A model group or attribute group redefined without referring to itself must restrict its
// original.

#include "corvel/schema/schema_lookup.hpp"
#include "schema/derivation/derivation.hpp"
#include "schema/derivation/particle.hpp"
#include "schema/derivation/wildcard.hpp"

namespace corvel {
namespace {

// Builds the tree in the same way for the redefinition and its original, so that
// check_redefined_group compares two trees of the same form. The first child that cannot be
// normalised ends the build, and its error is returned.
base::Result<NormalizedParticle, SchemaError> build_redefined_group_tree(const SchemaSet& set,
                                                                         const ModelGroupDef& g) {
  if (!g.compositor) {
    return base::Err(
        SchemaError(schema_error::Internal{"redefined named model group missing compositor"}));
  }
  NormalizeContext ctx{g.target_namespace, &set, &g.local_element_types, 0, 0};
  std::vector<NormalizedParticle> children;
  for (const Particle& p : g.particles) {
    auto n = normalize_particle(ctx, p);
    if (!n) return base::Err(n.error());
    children.push_back(std::move(*n));
  }
  NormalizedParticle tree;
  tree.term = NormalizedGroup{*g.compositor,
                              drop_zero_occurrence_particles(std::move(children), set.xsd_version)};
  tree.min_occurs = g.min_occurs;
  // An unbounded maximum is stored as an empty optional, the form in which the restriction checks
  // read max_occurs.
  tree.max_occurs =
      g.max_occurs.bounded ? std::optional<std::uint32_t>(g.max_occurs.value) : std::nullopt;
  tree.source = g.source;
  // The collapse may replace the group by its lone child, so the result need not be a group any
  // more and callers have to test group() before using it.
  tree = collapse_single_child_groups(std::move(tree));
  tree = prune_empty_particles(std::move(tree), set.xsd_version);
  if (set.xsd_version == XsdVersion::V1_0) tree = merge_nested_groups(std::move(tree));
  return tree;
}

SchemaError group_error(const SchemaSet& set, const ModelGroupDef& n, const char* detail) {
  return structural(
      set,
      "Redefined group '" + component_name(set, n.name, n.target_namespace) +
          "' must be a valid restriction of the original (§src-redefine 6.2.2): " + detail,
      n.source, "src-redefine.6.2.2");
}

SchemaError attribute_group_error(const SchemaSet& set, const AttributeGroupDef& n,
                                  const std::string& detail) {
  return structural(
      set,
      "Redefined attribute group '" + component_name(set, n.name, n.target_namespace) +
          "' must be a valid restriction of the original (§src-redefine 7.2.2): " + detail,
      n.source, "src-redefine.7.2.2");
}

}  // namespace

// An empty result means that no violation was found. It is also returned when the group is not
// marked restricts_original or a definition cannot be looked up, so those cases pass without a
// comparison.
std::optional<SchemaError> check_redefined_group(SchemaSet& set, ModelGroupKey key) {
  const ModelGroupDef* n = set.model_groups.get(key);
  if (!n || !n->restricts_original || !n->redefined_original) return std::nullopt;
  const ModelGroupDef* o = set.model_groups.get(*n->redefined_original);
  if (!o) return std::nullopt;
  auto tn = build_redefined_group_tree(set, *n);
  if (!tn) return tn.error();
  auto to = build_redefined_group_tree(set, *o);
  if (!to) return to.error();
  // This must come before the emptiness test. Under XSD 1.1 a particle that matches nothing is
  // accepted outright, whereas the code below would demand an emptiable original if the tree had
  // no children.
  if (is_xsd11(set) && classify_particle(*tn) == ParticleClass::MatchesNothing) return std::nullopt;
  const NormalizedGroup* g = tn->group();
  // A redefinition without content is decided here and not by the particle check. It passes
  // against an original such as (a?, b?), which can be empty, and fails against one that requires
  // an element a.
  bool empty = tn->max_occurs == 0u || (g && g->children.empty());
  if (empty) {
    if (to->min_occurs == 0 || is_particle_emptiable(to->term)) return std::nullopt;
    return group_error(set, *n, "removes required content model of the original group");
  }
  if (is_valid_particle_restriction(set, *tn, *to)) return std::nullopt;
  return group_error(set, *n, "content model is not a valid restriction of the original group");
}

std::optional<SchemaError> check_redefined_attribute_group(SchemaSet& set, AttributeGroupKey key) {
  const AttributeGroupDef* n = set.attribute_groups.get(key);
  if (!n || !n->restricts_original || !n->redefined_original) return std::nullopt;
  const AttributeGroupDef* o = set.attribute_groups.get(*n->redefined_original);
  if (!o) return std::nullopt;
  std::vector<EffectiveAttribute> list_n = attribute_group_uses(set, key);
  std::vector<EffectiveAttribute> list_o = attribute_group_uses(set, *n->redefined_original);
  // The original's wildcard is resolved before the loop because it decides about attributes that
  // the original does not declare. A failed Result is an error, while a successful one may still
  // hold no wildcard.
  auto wo = complete_attribute_wildcard(set, o->attribute_wildcard, o->target_namespace,
                                        o->attribute_groups);
  if (!wo) return wo.error();
  auto attr = [&](const EffectiveAttribute& a) { return schema_name_string(set, a.local_name); };
  for (const EffectiveAttribute& d : list_n) {
    const EffectiveAttribute* b = nullptr;
    for (const auto& x : list_o) {
      if (x.same_name(d)) b = &x;
      if (b) break;
    }
    if (b) {
      // Identical types skip the derivation test. The empty DerivationSet blocks no derivation
      // method.
      if (d.type && b->type && *d.type != *b->type &&
          !is_type_derived_from(set, *d.type, *b->type, DerivationSet{})) {
        return attribute_group_error(set, *n,
                                     "attribute '" + attr(d) +
                                         "' has a type that is not validly derived from "
                                         "the base attribute type");
      }
      // A fixed value in the original binds the redefinition: if the original fixes "a", both a
      // missing value and "b" are errors. An original without a fixed value lets the redefinition
      // add one.
      if (b->fixed && (!d.fixed || *d.fixed != *b->fixed)) {
        return attribute_group_error(set, *n,
                                     "attribute '" + attr(d) +
                                         "' relaxes or removes the base 'fixed=\"" + *b->fixed +
                                         "\"' value constraint");
      }
    } else if (!*wo || !attribute_wildcard_allows(set, **wo, d.namespace_id, d.local_name)) {
      return attribute_group_error(set, *n,
                                   "attribute '" + attr(d) +
                                       "' is not present in the original and is not "
                                       "admitted by the original's attribute wildcard");
    }
  }
  // The first loop starts from the redefined attributes and cannot notice one that was dropped.
  // This loop starts from the original, so a required attribute that is missing or has become
  // optional is reported.
  for (const EffectiveAttribute& b : list_o) {
    if (b.use != AttributeUseKind::Required) continue;
    bool kept = std::any_of(list_n.begin(), list_n.end(), [&](const EffectiveAttribute& d) {
      return d.same_name(b) && d.use == AttributeUseKind::Required;
    });
    if (!kept) {
      return attribute_group_error(set, *n,
                                   "base attribute '" + attr(b) +
                                       "' is required but the redefined group does not "
                                       "declare it as required");
    }
  }
  auto wn = complete_attribute_wildcard(set, n->attribute_wildcard, n->target_namespace,
                                        n->attribute_groups);
  if (!wn) return wn.error();
  // An outcome other than NoBase and NotSubset counts as success.
  WildcardSubsetOutcome outcome = wildcard_subset_error(set, *wn, *wo, true);
  if (outcome.kind == WildcardSubsetOutcome::Kind::NoBase) {
    return attribute_group_error(
        set, *n,
        "redefined attribute group declares an attribute wildcard but the original has none");
  }
  if (outcome.kind == WildcardSubsetOutcome::Kind::NotSubset) {
    return attribute_group_error(
        set, *n,
        std::string("attribute wildcard is not a valid restriction of the original: ") +
            outcome.reason);
  }
  return std::nullopt;
}

}  // namespace corvel
