// The last phase: identity-constraint references and keyref targets, element value
// constraints once the local declarations exist, the xs:all rules, occurrence ranges and
// Unique Particle Attribution.

#include "corvel/schema/content_model_error.hpp"
#include "corvel/schema/schema_lookup.hpp"
#include "pipeline/phases.hpp"
#include "schema/resolver.hpp"

namespace corvel {
namespace {

// Runs a chain of checks in which the first failure ends the phase and is returned as a located
// SchemaError. check_content_models settles identity constraints and element values, then gathers
// the content particles of the complex types once and passes that list through the group checks. A
// particle that is itself an xs:all group has its range tested; the others are searched for xs:all
// groups in places where they are not allowed. The helpers recurse through inline groups, and only
// check_all_group_placement also descends into named groups by reference.
SchemaError all_limited(const SchemaSet& set, std::string message,
                        const std::optional<SourceRef>& source) {
  return structural(set, std::move(message), source, "cos-all-limited");
}

std::optional<NameId> constraint_namespace(const SchemaSet& set, const IdentityConstraintDef& c) {
  return document_namespace(set, c.source);
}

// Compares each keyref with the constraints of the whole set, so the cost grows with the square of
// their number. Constraints of other kinds, and keyrefs without a refer, are passed over.
PhaseStatus check_keyref_targets(const SchemaSet& set) {
  for (auto [k, c] : set.identity_constraints) {
    if (c.kind != IdentityConstraintKind::Keyref || !c.refer) continue;
    // A refer without a namespace takes that of the keyref's own document.
    std::optional<NameId> ns =
        c.refer->namespace_id ? c.refer->namespace_id : constraint_namespace(set, c);
    const IdentityConstraintDef* target = nullptr;
    // The first match in arena order decides; a later constraint with the same name and namespace
    // is not looked at.
    for (auto [tk, t] : set.identity_constraints) {
      if (t.name == c.refer->local && constraint_namespace(set, t) == ns) {
        target = &t;
        break;
      }
    }
    std::string name = schema_name_string(set, c.name);
    std::string refer = schema_name_string(set, c.refer->local);
    auto fail = [&](std::string message) {
      return PhaseStatus(
          base::Err(structural(set, std::move(message), c.source, "src-identity-constraint")));
    };
    // Must come before the two tests below, which dereference target.
    if (!target) {
      return fail("Keyref '" + name + "': refer target '" + refer +
                  "' not found among identity constraints");
    }
    if (target->kind == IdentityConstraintKind::Keyref) {
      return fail("Keyref '" + name + "': refer target '" + refer +
                  "' is a keyref, not a key or unique");
    }
    // Fields are matched by number alone: a keyref with two fields that refers to a key with one
    // fails here.
    if (target->fields.size() != c.fields.size()) {
      return fail("Keyref '" + name + "': has " + std::to_string(c.fields.size()) +
                  " field(s) but refer target '" + refer + "' has " +
                  std::to_string(target->fields.size()) + " field(s)");
    }
  }
  return {};
}

// The named group an xs:all particle refers to, or its inline group.
bool is_all_particle(const SchemaSet& set, const Particle& p) {
  const auto* g = std::get_if<ModelGroupTerm>(&p.term);
  if (!g) return false;
  if (!g->ref) return g->compositor == Compositor::All;
  auto k = lookup_global_group(set, g->ref->namespace_id, g->ref->local);
  // A reference that does not resolve makes the result false, so the particle goes to
  // check_all_group_placement, which passes over it as well.
  const ModelGroupDef* def = k ? set.model_groups.get(*k) : nullptr;
  return def && def->compositor == Compositor::All;
}

// The XSD 1.0 rules for what stands directly inside an xs:all group. Any group term is refused,
// inline or by reference and whatever its range, and so is any wildcard, which leaves elements
// with ranges 0..0, 0..1 or 1..1 (1..0 is left to check_occurs).
PhaseStatus check_all_group_members(const SchemaSet& set, const std::vector<Particle>& members) {
  for (const Particle& m : members) {
    if (const auto* g = std::get_if<ModelGroupTerm>(&m.term)) {
      // The term's own source gives the closer location; the particle's is used when the term has
      // none.
      return base::Err(
          all_limited(set, "In XSD 1.0, a nested model group is not allowed inside an xs:all group",
                      g->source ? g->source : m.source));
    }
    if (const auto* w = std::get_if<WildcardDecl>(&m.term)) {
      return base::Err(
          all_limited(set, "In XSD 1.0, xs:any (wildcard) is not allowed inside an xs:all group",
                      w->source ? w->source : m.source));
    }
    if (m.min_occurs > 1) {
      return base::Err(
          all_limited(set,
                      "In XSD 1.0, an xs:all member's minOccurs must be 0 or 1, found " +
                          std::to_string(m.min_occurs),
                      m.source));
    }
    // Tested before the value is read, since the number counts only when maxOccurs is bounded.
    if (!m.max_occurs.bounded) {
      return base::Err(all_limited(set,
                                   "In XSD 1.0, an xs:all member's maxOccurs must be 0 or 1 "
                                   "(unbounded not allowed)",
                                   m.source));
    }
    if (m.max_occurs.value >= 2) {
      return base::Err(
          all_limited(set,
                      "In XSD 1.0, an xs:all member's maxOccurs must be 0 or 1, found " +
                          std::to_string(m.max_occurs.value),
                      m.source));
    }
  }
  return {};
}

PhaseStatus check_nested_all_groups(const SchemaSet& set, const Particle& p) {
  const auto* g = std::get_if<ModelGroupTerm>(&p.term);
  // References end the walk here because check_content_models applies the member rules to each
  // named xs:all group in a loop of its own.
  if (!g || g->ref) return {};
  if (g->compositor == Compositor::All) {
    if (auto s = check_all_group_members(set, g->particles); !s) return s;
  }
  for (const Particle& c : g->particles) {
    if (auto s = check_nested_all_groups(set, c); !s) return s;
  }
  return {};
}

// Expects a p that is not an xs:all group in a permitted place, since any it meets is an error;
// the caller skips those. expanding holds the named groups open on the current path.
PhaseStatus check_all_group_placement(const SchemaSet& set, const Particle& p,
                                      std::vector<ModelGroupKey>& expanding) {
  // A particle with range 0..0 contributes nothing to the content, so nothing beneath it is
  // examined.
  if (p.min_occurs == 0 && p.max_occurs == MaxOccurs::of(0)) return {};
  const auto* g = std::get_if<ModelGroupTerm>(&p.term);
  if (!g) return {};
  bool v11 = is_xsd11(set);
  if (!g->ref) {
    if (g->compositor == Compositor::All) {
      return base::Err(all_limited(
          set,
          v11 ? "An xs:all model group may only appear as the top-level particle of a complex "
                "type definition or inside another xs:all group (All Group Limited, clause 1)"
              : "In XSD 1.0, an xs:all model group may only appear as the top-level particle of "
                "a complex type definition",
          p.source ? p.source : g->source));
    }
    for (const Particle& c : g->particles) {
      if (auto s = check_all_group_placement(set, c, expanding); !s) return s;
    }
    return {};
  }
  auto k = lookup_global_group(set, g->ref->namespace_id, g->ref->local);
  const ModelGroupDef* def = k ? set.model_groups.get(*k) : nullptr;
  if (!def) return {};
  if (def->compositor == Compositor::All) {
    return base::Err(all_limited(
        set,
        v11 ? "A reference to a named xs:all group may only appear as the top-level particle of a "
              "complex type definition or inside another xs:all group (All Group Limited, clause 1)"
            : "In XSD 1.0, a reference to a named xs:all group may only appear as the top-level "
              "particle of a complex type definition",
        p.source ? p.source : g->source));
  }
  // Stops circular groups. If A refers to B and B back to A, expanding holds A and B when A turns
  // up again, and the walk returns instead of recursing without end.
  if (std::find(expanding.begin(), expanding.end(), *k) != expanding.end()) return {};
  expanding.push_back(*k);
  for (const Particle& c : def->particles) {
    if (auto s = check_all_group_placement(set, c, expanding); !s) return s;
  }
  // Removed on the way out, so expanding describes a path and not all groups seen; a group
  // referenced twice side by side is walked twice.
  expanding.pop_back();
  return {};
}

// An unbounded maxOccurs passes with any minOccurs, while 2..1 fails. A reference has its own
// range tested here but is not followed, as the particles of named groups get their own loop in
// check_content_models.
PhaseStatus check_occurs(const SchemaSet& set, const Particle& p) {
  if (p.max_occurs.bounded && p.max_occurs.value < p.min_occurs) {
    return base::Err(structural(set,
                                "minOccurs (" + std::to_string(p.min_occurs) +
                                    ") exceeds maxOccurs (" + std::to_string(p.max_occurs.value) +
                                    ")",
                                p.source, "p-props-correct"));
  }
  if (const auto* g = std::get_if<ModelGroupTerm>(&p.term); g && !g->ref) {
    for (const Particle& c : g->particles) {
      if (auto s = check_occurs(set, c); !s) return s;
    }
  }
  return {};
}

}  // namespace

PhaseStatus check_content_models(SchemaSet& set) {
  std::vector<SchemaError> errors;
  // Elements are all processed before errors is examined, though only the first error reaches the
  // caller.
  for (ElementKey k : set.elements.keys()) resolve_identity_constraint_refs(set, k, false, errors);
  if (!errors.empty()) return base::Err(std::move(errors.front()));
  if (auto s = check_keyref_targets(set); !s) return s;
  if (auto s = check_element_value_constraints(set); !s) return s;

  // These pointers lead into the records of the complex type arena, so no complex type may be
  // added or replaced while the list is in use. It is built after check_element_value_constraints,
  // which may change the set; the checks that read the list take the set as const.
  std::vector<const Particle*> examined;
  for (auto [k, t] : set.complex_types) {
    if (const Particle* p = content_particle(t)) examined.push_back(p);
  }
  for (const Particle* p : examined) {
    if (!is_all_particle(set, *p)) continue;
    if (auto e = check_all_group_occurs(*p, set.xsd_version)) {
      // Each range failure is reported as cos-all-limited, even a plain minOccurs above maxOccurs,
      // because this runs before check_occurs.
      return base::Err(all_limited(set, to_string(*e), e->position));
    }
  }
  if (!is_xsd11(set)) {
    // Covers named xs:all groups whether or not anything refers to them, which the walk over
    // content particles would not do.
    for (auto [k, g] : set.model_groups) {
      if (g.compositor != Compositor::All) continue;
      if (auto s = check_all_group_members(set, g.particles); !s) return s;
    }
    for (const Particle* p : examined) {
      if (auto s = check_nested_all_groups(set, *p); !s) return s;
    }
  }
  for (const Particle* p : examined) {
    // The top of a content model is where an xs:all group is allowed, so such a particle skips the
    // placement check.
    if (is_all_particle(set, *p)) continue;
    std::vector<ModelGroupKey> expanding;
    if (auto s = check_all_group_placement(set, *p, expanding); !s) return s;
  }
  for (const Particle* p : examined) {
    if (auto s = check_occurs(set, *p); !s) return s;
  }
  for (auto [k, g] : set.model_groups) {
    for (const Particle& p : g.particles) {
      if (auto s = check_occurs(set, p); !s) return s;
    }
  }
  // Comes last, so Unique Particle Attribution looks at models whose ranges and xs:all groups have
  // passed the checks above.
  return check_unique_particle_attribution(set);
}

}  // namespace corvel
