// Wildcard labels, the names of ##defined and ##definedSibling, and XSD 1.1 open content.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "compiler/compile_context.hpp"
#include "corvel/schema/schema_lookup.hpp"

namespace corvel {
namespace compiler {
namespace {

using Code = TermNamespaceTest::Code;

// Turns wildcard declarations into the labels a compiled content model matches with, and adds XSD
// 1.1 open content to finished models. A particle's wildcard is converted in one go, its sibling
// names taken from the context. Open content takes two steps: effective_open_content only flags
// ##definedSibling, and attach_open_content later fills in the names from the compiled model.
// Tests that depend on a target namespace may stay symbolic until anchor_namespace_test replaces
// them with explicit sets. Substitution-group members count wherever element names are gathered
// for siblings.
TermNamespaceTest namespace_test(const WildcardDecl& w, std::optional<NameId> document_target) {
  TermNamespaceTest test;
  // A non-empty notNamespace list decides the test alone: the function returns before
  // namespace_constraint is looked at.
  if (!w.not_namespace.empty()) {
    test.code = Code::Not;
    for (const NamespaceToken& t : w.not_namespace) {
      test.set.push_back(token_namespace(t, document_target));
    }
    return test;
  }
  switch (w.namespace_constraint.kind) {
    case WildcardNamespaces::Kind::Any:
      test.code = Code::Any;
      break;
    case WildcardNamespaces::Kind::Other:
      // Other and TargetNamespace keep an empty set here and are given their namespaces by
      // anchor_namespace_test, while the tokens of a list are resolved at once against
      // document_target.
      test.code = Code::Other;
      break;
    case WildcardNamespaces::Kind::TargetNamespace:
      test.code = Code::TargetNamespace;
      break;
    case WildcardNamespaces::Kind::Local:
      test.code = Code::Local;
      break;
    case WildcardNamespaces::Kind::List:
      test.code = Code::Enumeration;
      for (const NamespaceToken& t : w.namespace_constraint.list) {
        test.set.push_back(token_namespace(t, document_target));
      }
      break;
  }
  return test;
}

void push_unique(std::vector<QName>& out, const QName& name) {
  if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
}

// The notQName list with ##defined expanded; ##definedSibling is expanded from `siblings`
// when given, else only noted.
std::vector<QName> disallowed_names(const SchemaSet& set, const std::vector<DisallowedName>& list,
                                    const std::vector<QName>* siblings, bool* defined_sibling) {
  std::vector<QName> out;
  for (const DisallowedName& d : list) {
    switch (d.kind) {
      case DisallowedName::Kind::Name:
        out.push_back(QName{std::nullopt, d.local});
        break;
      case DisallowedName::Kind::QualifiedName:
        out.push_back(QName{d.namespace_id, d.local});
        break;
      case DisallowedName::Kind::Defined: {
        std::vector<QName> globals = global_element_names(set);
        out.insert(out.end(), globals.begin(), globals.end());
        break;
      }
      case DisallowedName::Kind::DefinedSibling:
        // The two outputs are independent: convert_wildcard passes a sibling list and no flag,
        // effective_open_content a flag and no list.
        if (siblings) out.insert(out.end(), siblings->begin(), siblings->end());
        if (defined_sibling) *defined_sibling = true;
        break;
    }
  }
  return out;
}

bool has_defined_sibling(const std::vector<DisallowedName>& list) {
  return std::any_of(list.begin(), list.end(), [](const DisallowedName& d) {
    return d.kind == DisallowedName::Kind::DefinedSibling;
  });
}

void collect_sibling_names(const CompileContext& ctx, const std::vector<Particle>& members,
                           std::size_t depth, std::vector<QName>& out) {
  const SchemaSet& set = ctx.set;
  // Depth counts nested group references, so a group that refers back to itself is followed for
  // ctx.limit levels at most and then dropped without an error.
  if (depth >= ctx.limit) return;
  for (const Particle& p : members) {
    // A particle with maxOccurs 0 can never occur, so neither its name nor the names in its group
    // count as siblings.
    if (p.max_occurs.bounded && p.max_occurs.value == 0) continue;
    if (const auto* e = std::get_if<LocalElement>(&p.term)) {
      if (e->ref) {
        // The referenced name is kept even when the lookup below fails; only its substitution
        // members need the declaration.
        out.push_back(*e->ref);
        if (auto key = lookup_global_element(set, e->ref->namespace_id, e->ref->local)) {
          add_substitution_member_names(set, *key, out);
        }
      } else if (auto name = local_element_name(set, *e, p.source, ctx.target_namespace)) {
        out.push_back(*name);
      }
    } else if (const auto* g = std::get_if<ModelGroupTerm>(&p.term); g && g->ref) {
      if (auto key = resolve_group_key(ctx, *g->ref)) {
        if (const ModelGroupDef* def = set.model_groups.get(*key)) {
          collect_sibling_names(ctx, def->particles, depth + 1, out);
        }
      }
    }
  }
}

// The element names a compiled model mentions, in state or member order, each once, with
// the substitution-group members of declared ones.
std::vector<QName> model_element_names(const SchemaSet& set, const CompiledContentModel& model) {
  std::vector<QName> names;
  auto visit = [&](const TermLabel& label) {
    if (const auto* e = std::get_if<ElementTerm>(&label)) {
      push_unique(names, e->name);
      // A label without a declaration has no key to look up, so it gives just its own name.
      if (e->declaration) add_substitution_member_names(set, *e->declaration, names);
    }
  };
  auto visit_fragment = [&](const Fragment& f) {
    for (const FragmentState& s : f.states) {
      if (s.label) visit(*s.label);
    }
  };
  // At most one of these three tests holds, since the model is a variant; another kind of model
  // yields an empty list.
  if (const auto* f = std::get_if<Fragment>(&model)) visit_fragment(*f);
  if (const auto* of = std::get_if<OpenFragment>(&model)) visit_fragment(of->fragment);
  if (const auto* all = std::get_if<AllGroupModel>(&model)) {
    for (const AllMember& m : all->members) visit(m.label);
  }
  return names;
}

void anchor_label(TermLabel& label, std::optional<NameId> target) {
  if (auto* w = std::get_if<WildcardTerm>(&label)) {
    w->namespace_test = anchor_namespace_test(std::move(w->namespace_test), target);
  }
}

}  // namespace

WildcardTerm convert_wildcard(const CompileContext& ctx, const WildcardDecl& wildcard) {
  const SchemaSet& set = ctx.set;
  const SchemaDocument* doc = document_of(set, wildcard.source);
  // Without a document the context's target is used, which also makes the comparison below equal
  // and leaves the test symbolic.
  const std::optional<NameId> document_target = doc ? doc->target_namespace : ctx.target_namespace;
  WildcardTerm term;
  term.namespace_test = namespace_test(wildcard, document_target);
  // A symbolic test carries no namespace of its own, so it must be fixed here while the document's
  // target is known. For a document target A in a context with target B, Other becomes Not {A, no
  // namespace}; left symbolic, it would later be anchored to B.
  if (document_target != ctx.target_namespace) {
    term.namespace_test = anchor_namespace_test(std::move(term.namespace_test), document_target);
  }
  std::vector<QName> siblings;
  // Siblings are gathered only when the wildcard asks for them. If the context has no sibling
  // members the list stays empty, and ##definedSibling then excludes nothing.
  if (ctx.sibling_members && has_defined_sibling(wildcard.not_qname)) {
    siblings = sibling_element_names(ctx, *ctx.sibling_members);
  }
  term.disallowed = disallowed_names(set, wildcard.not_qname, &siblings, nullptr);
  term.process_contents = wildcard.process_contents;
  return term;
}

std::vector<QName> sibling_element_names(const CompileContext& ctx,
                                         const std::vector<Particle>& members) {
  std::vector<QName> out;
  collect_sibling_names(ctx, members, 0, out);
  return out;
}

// Returns nothing when no open content applies. The type's own declaration is taken before the
// document's default, and the default is subject to further conditions.
std::optional<EffectiveOpenContent> effective_open_content(const SchemaSet& set,
                                                           const ComplexTypeDef& type) {
  if (!is_xsd11(set)) return std::nullopt;
  const SchemaDocument* doc = document_of(set, type.source);
  const OpenContentDecl* decl = nullptr;
  if (type.open_content) {
    // An explicit mode of None ends the search here, so a type can opt out of the document's
    // default.
    if (type.open_content->mode == OpenContent::None) return std::nullopt;
    decl = &*type.open_content;
  } else {
    if (std::holds_alternative<SimpleContent>(type.content) || !doc || !doc->default_open_content) {
      return std::nullopt;
    }
    decl = &*doc->default_open_content;
    // A default that does not apply to empty content skips types that content_is_empty accepts; a
    // type's own declaration is not put to this test.
    if (!decl->applies_to_empty && content_is_empty(type.content)) return std::nullopt;
    if (decl->mode == OpenContent::None) return std::nullopt;
  }
  EffectiveOpenContent result;
  result.content.mode = decl->mode;
  if (decl->wildcard) {
    WildcardTerm term;
    term.namespace_test =
        namespace_test(*decl->wildcard, doc ? doc->target_namespace : type.target_namespace);
    term.disallowed =
        disallowed_names(set, decl->wildcard->not_qname, nullptr, &result.defined_sibling);
    term.process_contents = decl->wildcard->process_contents;
    result.content.wildcard = std::move(term);
  }
  return result;
}

CompiledContentModel attach_open_content(const SchemaSet& set, CompiledContentModel model,
                                         std::optional<EffectiveOpenContent> open) {
  if (!open) return model;
  // The names must be read before the fragment is moved from below, or the model would have none
  // left to give.
  if (open->defined_sibling && open->content.wildcard) {
    for (const QName& n : model_element_names(set, model)) {
      open->content.wildcard->disallowed.push_back(n);
    }
  }
  if (auto* f = std::get_if<Fragment>(&model)) {
    return OpenFragment{std::move(*f), std::move(open->content)};
  }
  if (auto* all = std::get_if<AllGroupModel>(&model)) {
    // An all group keeps its kind and stores open content in a field, set only if there is a
    // wildcard; a Fragment is wrapped in an OpenFragment either way.
    if (open->content.wildcard) all->open_content = std::move(open->content);
    return model;
  }
  return model;
}

// Changes the model in place. Running it again, even with another target, alters nothing, because
// anchored tests are Not or Enumeration and anchor_namespace_test passes those through.
void anchor_model_wildcards(CompiledContentModel& model, std::optional<NameId> target) {
  auto anchor_fragment = [&](Fragment& f) {
    for (FragmentState& s : f.states) {
      if (s.label) anchor_label(*s.label, target);
    }
  };
  auto anchor_open = [&](std::optional<WildcardTerm>& w) {
    if (w) w->namespace_test = anchor_namespace_test(std::move(w->namespace_test), target);
  };
  if (auto* f = std::get_if<Fragment>(&model)) anchor_fragment(*f);
  if (auto* of = std::get_if<OpenFragment>(&model)) {
    anchor_fragment(of->fragment);
    anchor_open(of->open_content.wildcard);
  }
  if (auto* all = std::get_if<AllGroupModel>(&model)) {
    for (AllMember& m : all->members) anchor_label(m.label, target);
    if (all->open_content) anchor_open(all->open_content->wildcard);
  }
}

}  // namespace compiler

TermNamespaceTest anchor_namespace_test(TermNamespaceTest test, std::optional<NameId> target) {
  if (test.code == TermNamespaceTest::Code::Other) {
    test.code = TermNamespaceTest::Code::Not;
    test.set.clear();
    // With target 7 the set is {7, no namespace}. Without a target only the no-namespace entry is
    // added, so it does not appear twice.
    if (target) test.set.push_back(target);
    test.set.push_back(std::nullopt);
  } else if (test.code == TermNamespaceTest::Code::TargetNamespace) {
    test.code = TermNamespaceTest::Code::Enumeration;
    // An absent target still gives a set of one entry, meaning no namespace, rather than an empty
    // set.
    test.set = {target};
  }
  return test;
}

std::vector<QName> global_element_names(const SchemaSet& set) {
  std::vector<QName> out;
  for (const auto& [ns, globals] : set.globals) {
    for (const auto& [local, key] : globals.elements) out.push_back(QName{ns, local});
  }
  return out;
}

// Walks the substitution groups transitively from the head. If B substitutes for A and C for B,
// starting at A adds B and C. The head's own name is not added, so callers add it themselves.
void add_substitution_member_names(const SchemaSet& set, ElementKey key, std::vector<QName>& out) {
  auto resolve = [&](ElementKey k) -> std::optional<ElementKey> {
    const ElementDecl* d = set.elements.get(k);
    if (!d) return std::nullopt;
    // A declaration that is a reference stands for its target, since the member table is keyed by
    // the heads that declarations list; a missing target ends the walk with nothing added.
    if (d->resolved_ref) {
      return set.elements.get(*d->resolved_ref) ? d->resolved_ref : std::nullopt;
    }
    return k;
  };
  const std::optional<ElementKey> start = resolve(key);
  if (!start) return;
  // Members by head, built once for this walk.
  std::unordered_map<ElementKey, std::vector<ElementKey>> members;
  for (const auto& [k, decl] : set.elements) {
    for (const ElementKey& head : decl.substitution_groups) members[head].push_back(k);
  }
  // The head counts as visited from the start, so a cycle leading back to it neither loops nor
  // adds its name.
  std::unordered_set<ElementKey> visited{*start};
  std::vector<ElementKey> stack{*start};
  while (!stack.empty()) {
    const ElementKey current = stack.back();
    stack.pop_back();
    auto it = members.find(current);
    if (it == members.end()) continue;
    for (const ElementKey& m : it->second) {
      if (!visited.insert(m).second) continue;
      // A member without a name adds nothing but is still pushed, so that its own members are
      // reached.
      if (const ElementDecl* d = set.elements.get(m); d && d->name) {
        compiler::push_unique(out, QName{d->target_namespace, *d->name});
      }
      stack.push_back(m);
    }
  }
}

bool content_is_empty(const ContentDef& content) {
  if (std::holds_alternative<EmptyContent>(content)) return true;
  if (std::holds_alternative<SimpleContent>(content)) return false;
  const auto& c = std::get<ComplexContent>(content);
  // Mixed content admits text, so it is not empty even without a particle; an unset value counts
  // as not mixed.
  if (c.mixed.value_or(false)) return false;
  if (!c.particle) return true;
  const Particle& p = *c.particle;
  if (p.max_occurs.bounded && p.max_occurs.value == 0) return true;
  if (const auto* g = std::get_if<ModelGroupTerm>(&p.term);
      g && !g->ref && g->compositor && g->particles.empty()) {
    // A sequence or all group without particles matches the empty content. A choice without
    // particles has no branch to take, so it counts as empty only when min_occurs is 0.
    return *g->compositor != Compositor::Choice || g->min_occurs == 0;
  }
  // A group given by reference ends up here as not empty, because its definition is not looked up.
  return false;
}

}  // namespace corvel
