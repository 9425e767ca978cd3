// Content models built directly through the component model, for the compiler and validator
// tests, and a runner that feeds child names to a compiled model.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/compiler/content_automaton.hpp"
#include "corvel/compiler/content_model.hpp"
#include "schema_helpers.hpp"

namespace corvel::testing {

inline MaxOccurs unbounded() { return MaxOccurs::unbounded(); }

class ModelBuilder : public SchemaBuilder {
 public:
  using SchemaBuilder::SchemaBuilder;

  // A global element declaration in the target namespace.
  ElementKey global(std::string_view local, std::optional<TypeKey> type = std::nullopt) {
    ElementDecl d;
    d.name = name(local);
    d.target_namespace = ns();
    d.type = type;
    ElementKey k = set().elements.insert(std::move(d));
    set().globals[ns()].elements[name(local)] = k;
    return k;
  }
  ElementDecl& decl(ElementKey k) { return *set().elements.get(k); }

  // A reference to a global element of the target namespace.
  Particle ref(std::string_view local, std::uint32_t min = 1, MaxOccurs max = MaxOccurs::of(1)) {
    LocalElement e;
    e.ref = q(local);
    return Particle{e, min, max, std::nullopt};
  }
  // A local declaration (unqualified: no document says otherwise).
  Particle local(std::string_view local_name, std::uint32_t min = 1,
                 MaxOccurs max = MaxOccurs::of(1)) {
    LocalElement e;
    e.name = name(local_name);
    return Particle{e, min, max, std::nullopt};
  }
  static Particle group(std::optional<Compositor> c, std::vector<Particle> members,
                        std::uint32_t min = 1, MaxOccurs max = MaxOccurs::of(1)) {
    ModelGroupTerm g;
    g.compositor = c;
    g.particles = std::move(members);
    g.min_occurs = min;
    g.max_occurs = max;
    return Particle{g, min, max, std::nullopt};
  }
  static Particle seq(std::vector<Particle> m, std::uint32_t min = 1,
                      MaxOccurs max = MaxOccurs::of(1)) {
    return group(Compositor::Sequence, std::move(m), min, max);
  }
  static Particle choice(std::vector<Particle> m, std::uint32_t min = 1,
                         MaxOccurs max = MaxOccurs::of(1)) {
    return group(Compositor::Choice, std::move(m), min, max);
  }
  static Particle all(std::vector<Particle> m, std::uint32_t min = 1,
                      MaxOccurs max = MaxOccurs::of(1)) {
    return group(Compositor::All, std::move(m), min, max);
  }
  static Particle any(WildcardNamespaces::Kind kind = WildcardNamespaces::Kind::Any,
                      ProcessContents pc = ProcessContents::Lax, std::uint32_t min = 1,
                      MaxOccurs max = MaxOccurs::of(1)) {
    WildcardDecl w;
    w.namespace_constraint.kind = kind;
    w.process_contents = pc;
    return Particle{w, min, max, std::nullopt};
  }
  Particle group_ref(std::string_view local, std::uint32_t min = 1,
                     MaxOccurs max = MaxOccurs::of(1)) {
    ModelGroupTerm g;
    g.ref = q(local);
    g.min_occurs = min;
    g.max_occurs = max;
    return Particle{g, min, max, std::nullopt};
  }
  ModelGroupKey named_group(std::string_view local, Compositor c, std::vector<Particle> members) {
    ModelGroupDef g;
    g.name = name(local);
    g.target_namespace = ns();
    g.compositor = c;
    g.particles = std::move(members);
    ModelGroupKey k = set().model_groups.insert(std::move(g));
    set().globals[ns()].model_groups[name(local)] = k;
    return k;
  }
  // A complex type with complex content holding the particle.
  ComplexTypeKey type(std::string_view local, std::optional<Particle> particle,
                      bool mixed = false) {
    ComplexTypeDef def;
    ComplexContent content;
    content.particle = std::move(particle);
    def.content = std::move(content);
    def.mixed = mixed;
    def.base_type = TypeKey::complex(builtin_types(set()).any_type);
    def.derivation_method = DerivationMethod::Restriction;
    return complex(local, std::move(def));
  }
  ComplexTypeKey extension(std::string_view local, ComplexTypeKey base,
                           std::optional<Particle> particle) {
    ComplexTypeDef def;
    ComplexContent content;
    content.particle = std::move(particle);
    content.derivation_method = DerivationMethod::Extension;
    def.content = std::move(content);
    def.base_type = TypeKey::complex(base);
    def.derivation_method = DerivationMethod::Extension;
    return complex(local, std::move(def));
  }
  ComplexTypeDef& def(ComplexTypeKey k) { return *set().complex_types.get(k); }
};

// A child element for the runner: "a" is the unqualified name, "t:a" the name in the
// builder's target namespace, "{urn:x}a" a name in any namespace.
struct Child {
  std::optional<NameId> ns;
  NameId local;
};

inline Child child(ModelBuilder& b, std::string_view text) {
  if (text.starts_with("t:")) return {b.ns(), b.name(text.substr(2))};
  if (text.starts_with("{")) {
    const std::size_t close = text.find('}');
    return {b.name(text.substr(1, close - 1)), b.name(text.substr(close + 1))};
  }
  return {std::nullopt, b.name(text)};
}

// What running a sequence of children through a type's model gave.
struct RunResult {
  bool compiled = false;
  std::string error;           // compile or build failure text
  std::size_t refused_at = 0;  // 1-based index of the first refused child; 0 none
  bool accepting = false;      // complete after the last child (when none was refused)
  std::vector<StepMatch> matches;
};

inline RunResult run_model(ModelBuilder& b, ComplexTypeKey key,
                           std::initializer_list<std::string_view> children) {
  RunResult r;
  const SchemaSet& set = b.set();
  const ComplexTypeDef& type = *set.complex_types.get(key);
  auto model = compile_content_model(set, type, false);
  if (!model) {
    r.error = to_string(model.error());
    return r;
  }
  auto automaton = build_content_automaton(std::move(*model));
  if (!automaton) {
    r.error = to_string(automaton.error());
    return r;
  }
  r.compiled = true;
  SubstitutionMap subs = build_substitution_map(set, set.xsd_version);
  ContentState state{start_content_matcher(*automaton)};
  std::size_t i = 0;
  for (std::string_view text : children) {
    ++i;
    Child c = child(b, text);
    StepOutcome o =
        step_automaton(state, c.local, c.ns, type.target_namespace, set.xsd_version, &subs);
    if (auto* limit = std::get_if<ExecutionLimitExceeded>(&o)) {
      r.error = to_string(*limit);
      r.refused_at = i;
      return r;
    }
    if (std::holds_alternative<NoMatch>(o)) {
      r.refused_at = i;
      return r;
    }
    r.matches.push_back(std::get<StepMatch>(o));
  }
  r.accepting = matcher_is_accepting(state);
  return r;
}

}  // namespace corvel::testing
