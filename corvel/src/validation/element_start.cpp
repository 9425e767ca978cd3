// Element start: what governs a new element (declaration, type, wildcard or nothing), the
// checks decidable at the start tag (nil, abstract, xsi:type), and its identity constraints.
#include "base/checksum.hpp"
#include "base/text_template.hpp"
#include "corvel/xml/xml_error.hpp"
#include "validation/validator.hpp"

namespace corvel::validation {
namespace {

// Unresolved means no type was found for the name; NotSubstitutable means one was found but may
// not replace the declared type. The callers below treat both as failure and keep the type they
// had.
enum class XsiOutcome { Resolved, Unresolved, NotSubstitutable };

using Kind = ElementStartOutcome::Kind;

// An outcome that carries only its kind, for exits without a frame and for elements that no type
// governs.
ElementStartOutcome unassessed(Kind kind) {
  ElementStartOutcome o;
  o.kind = kind;
  return o;
}

// Leaves NotKnown alone, so an unassessed parent does not turn invalid.
void mark_invalid(ElementFrame& f) {
  if (f.validity == Validity::Valid) f.validity = Validity::Invalid;
}

// Asks the schema set first. The registry of built-in names is tried only when the caller allows
// it and the name is in the XSD namespace; a name without a namespace stops at the first lookup.
std::optional<TypeKey> lookup_xsi_builtin_type(const SchemaSet& set, std::optional<NameId> ns,
                                               NameId local, bool use_registry) {
  if (auto t = lookup_builtin_type(set, QName{ns, local})) return t;
  if (use_registry && ns == well_known(WellKnownName::XsdNamespace)) {
    const BuiltInType code = builtin_from_local_name(set.name_table.view(local));
    if (code != BuiltInType::NoBuiltIn) {
      if (auto k = builtin_type_key(builtin_types(set), code)) return TypeKey::simple(*k);
    }
  }
  return std::nullopt;
}

// Resolves an xsi:type value against the declared type; problems are collected, not reported.
std::pair<XsiOutcome, TypeKey> resolve_xsi_type(
    SchemaSet& set, std::uint8_t options, std::string_view value, const NamespaceBindings& bindings,
    std::optional<TypeKey> declared, DerivationSet blocked, std::vector<PendingXsiError>& pending) {
  // Goes from lexical QName to type to derivation to block, and stops at the first failure, so at
  // most one problem is added. The caller reports it once the element's frame is pushed.
  auto q = resolve_lexical_qname(value, bindings, set.name_table);
  if (!q) {
    if (q.error().kind == QNameError::UndefinedPrefix) {
      pending.push_back({"cvc-elt.4.1", fill("Undeclared prefix '{}' in xsi:type value '{}'",
                                             {q.error().text, value})});
    } else {
      pending.push_back(
          {"cvc-elt.4.1", fill("Invalid xsi:type value '{}': {}", {value, to_string(q.error())})});
    }
    return {XsiOutcome::Unresolved, {}};
  }
  const QName name = q->name;
  // A global type of the schema takes precedence over a built-in type of the same name.
  std::optional<TypeKey> x = lookup_global_type(set, name.namespace_id, name.local);
  if (!x) {
    x = lookup_xsi_builtin_type(set, name.namespace_id, name.local,
                                (options & kXsiBuiltinRegistry) != 0);
  }
  if (!x) {
    pending.push_back(
        {"cvc-elt.4.1", fill("Type '{}' specified in xsi:type is not declared", {value})});
    return {XsiOutcome::Unresolved, {}};
  }
  // With no declared type there is nothing to derive from, so whatever type was found is accepted.
  if (!declared) return {XsiOutcome::Resolved, *x};
  // The first test blocks nothing. It separates a type that does not derive at all (4.2) from one
  // that derives by a blocked method (4.3).
  if (!is_type_derived_from(set, *x, *declared, DerivationSet{})) {
    pending.push_back(
        {"cvc-elt.4.2", fill("xsi:type '{}' does not derive from the declared type", {value})});
    return {XsiOutcome::NotSubstitutable, *x};
  }
  // The declaration's block and the declared complex type's own block add up. If one names
  // extension and the other restriction, b holds both bits.
  DerivationSet b = blocked;
  if (declared->is_complex()) {
    if (const ComplexTypeDef* d = set.complex_types.get(declared->complex_key())) {
      b.bits |= d->block.bits & (DerivationSet::kExtension | DerivationSet::kRestriction |
                                 DerivationSet::kSubstitution);
    }
  }
  // With nothing blocked this would repeat the test above, so it is skipped.
  if (!b.empty() && !is_type_derived_from(set, *x, *declared, b)) {
    pending.push_back({"cvc-elt.4.3", fill("xsi:type '{}' is not validly substitutable for the "
                                           "declared type (blocked by 'block' attribute)",
                                           {value})});
    return {XsiOutcome::NotSubstitutable, *x};
  }
  return {XsiOutcome::Resolved, *x};
}

// For messages: a key without a definition gives "(anonymous)" instead of failing.
std::string complex_type_display_name(const SchemaSet& set, ComplexTypeKey key) {
  const ComplexTypeDef* t = set.complex_types.get(key);
  if (!t) return "(anonymous)";
  return component_name(set, t->name, t->target_namespace);
}

std::string type_display_name(const SchemaSet& set, TypeKey key) {
  if (key.is_complex()) return complex_type_display_name(set, key.complex_key());
  const SimpleTypeDef* t = set.simple_types.get(key.simple_key());
  return t ? component_name(set, t->name, t->target_namespace) : "(anonymous)";
}

// Only a complex type can be abstract here. No type, a simple type or an unknown key answers
// false.
bool is_abstract_type(const SchemaSet& set, const std::optional<TypeKey>& type) {
  if (!type || !type->is_complex()) return false;
  const ComplexTypeDef* t = set.complex_types.get(type->complex_key());
  return t && t->abstract;
}

// Tells whether the key has a definition in this schema set, looking in the table that fits its
// kind.
bool live_type(const SchemaSet& set, const TypeKey& key) {
  return key.is_complex() ? set.complex_types.contains(key.complex_key())
                          : set.simple_types.contains(key.simple_key());
}

// Copies the verdict as it stands on the frame, so callers use it after the frame is filled in.
// Values of xsi_type_used other than 1 come out as 0.
ElementStartOutcome outcome_of(const ElementFrame& f, Kind kind) {
  ElementStartOutcome o;
  o.kind = kind;
  o.type = f.governing_type;
  o.declaration = f.declaration;
  o.nilled = f.nilled;
  o.validity = f.validity;
  o.xsi_type_used = f.xsi_type_used == 1 ? 1 : 0;
  o.content_kind = f.content_kind;
  return o;
}

Kind kind_of(const std::optional<TypeKey>& type) {
  if (!type) return Kind::NoType;
  return type->is_complex() ? Kind::ComplexType : Kind::SimpleType;
}

}  // namespace

// Gives the starting state of a type's content model together with its content kind. Simple and
// empty content need no automaton; element-only and mixed content need one prepared in
// content_models. If it is missing, the validation turns fatal.
std::pair<ContentState, ContentKind> ValidatorImpl::content_matcher_for_type(
    std::optional<TypeKey> type) {
  using NoModel = ContentState::NoContentModel;
  using Empty = ContentState::EmptyContent;
  if (!type || type->is_simple()) return {ContentState{NoModel{}}, ContentKind::Simple};
  const ComplexTypeDef* def = schema.complex_types.get(type->complex_key());
  // An unknown complex type is treated like simple content: no model to step and no fatal error.
  if (!def) return {ContentState{NoModel{}}, ContentKind::Simple};
  const ContentKind k = effective_content_kind(schema, *def);
  if (k == ContentKind::Empty) return {ContentState{Empty{}}, k};
  if (k == ContentKind::Simple) return {ContentState{NoModel{}}, k};
  if (content_models) {
    if (const ContentAutomaton* a = content_models->automata.find(type->complex_key())) {
      return {ContentState{start_content_matcher(*a)}, k};
    }
  }
  // The default reason stands unless preparation recorded a failure for this very type.
  std::string reason = "no content model was prepared for this type";
  if (content_models) {
    auto f = content_models->failures.find(type->complex_key());
    if (f != content_models->failures.end()) reason = f->second;
  }
  report_fatal("validation-preparation-failed",
               fill("Content model of complex type {} is unavailable: {}; assessment aborted",
                    {complex_type_display_name(schema, type->complex_key()), reason}));
  // The empty content is a placeholder so that callers have a state to store. With fatal set, the
  // entry points do nothing more.
  return {ContentState{Empty{}}, k};
}

// Hashes the fields that tell one step from another. Each word is mixed in turn, so the same
// states in another order give another hash. local fills the upper 32 bits and ns the lower: 2 and
// 5 become 2<<32 | 5. present is at most 3 and fits below target's shift of 8.
std::size_t StepMemoHash::operator()(const StepMemoKey& k) const {
  std::uint64_t h = base::hash_key() ^ reinterpret_cast<std::uintptr_t>(k.core);
  for (const std::uint64_t w : k.states) h = base::mix64(h ^ w);
  h = base::mix64(h ^ (std::uint64_t{k.local} << 32 | k.ns));
  return static_cast<std::size_t>(base::mix64(h ^ (std::uint64_t{k.target} << 8 | k.present)));
}

// Remembered steps per validation: enough for every model an invoice runs through, bounded
// for a document of many distinct names.
constexpr std::size_t kMaxRememberedSteps = 4096;

// Steps a matcher by one child, remembering results by automaton, current states, name and target
// namespace. A hit must do what step_automaton would have done: return the match and also move the
// states on.
StepOutcome ValidatorImpl::step_content(ContentState& content, NameId local,
                                        std::optional<NameId> ns, std::optional<NameId> target) {
  // Each pointer is null if the one before it is null or the variant holds another form, so
  // testing plain covers the whole chain.
  auto* matcher = std::get_if<ContentMatcher>(&content.value);
  auto* a = matcher ? std::get_if<AutomatonMatcher>(matcher) : nullptr;
  auto* plain = a ? std::get_if<PlainConfiguration>(&a->configuration) : nullptr;
  // Open content decides beside the states: such models are stepped each time.
  const bool open = a && a->open_content && a->open_content->mode != OpenContent::None;
  // The key has a fixed number of state words, so only states stored inline can be copied into it.
  // Everything else is stepped directly.
  if (!plain || open || !plain->states.is_inline()) {
    return step_automaton(content, local, ns, target, schema.xsd_version, substitutions);
  }
  StepMemoKey key;
  key.core = a->core.get();
  for (std::size_t w = 0; w < key.states.size(); ++w) key.states[w] = plain->states.word(w);
  key.local = local;
  // value_or(0) would confuse an absent namespace with id 0. present keeps them apart: 1 for ns
  // alone, 2 for target alone, 3 for both.
  key.ns = ns.value_or(0);
  key.target = target.value_or(0);
  key.present = static_cast<std::uint8_t>((ns ? 1 : 0) | (target ? 2 : 0));
  const StepMemoEntry* known = nullptr;
  // A run of equal children often repeats one step, so the last hit is tried before hashing.
  // last_step keeps an address inside step_memo, which needs a container whose entries stay put
  // when others are inserted.
  if (last_step && last_step->first == key) {
    known = &last_step->second;
  } else if (const auto it = step_memo.find(key); it != step_memo.end()) {
    known = &it->second;
    last_step = &*it;
  }
  if (known) {
    // The states are left as they are, just as a refused real step leaves them.
    if (known->refused) return NoMatch{};
    plain->states = known->after;
    return known->match;
  }
  StepOutcome o = step_automaton(content, local, ns, target, schema.xsd_version, substitutions);
  // A full table still answers for what it holds; new steps are worked out and returned without
  // being stored.
  if (step_memo.size() >= kMaxRememberedSteps) return o;
  // A refused child leaves the states as they were, so the refusal is remembered too: a
  // document may repeat a wrong child millions of times.
  if (std::holds_alternative<NoMatch>(o)) {
    step_memo.emplace(key, StepMemoEntry{{}, {}, true});
    return o;
  }
  const auto* match = std::get_if<StepMatch>(&o);
  // The configuration is fetched again because the step may have replaced it with another form,
  // which would leave plain pointing at nothing. The key was filled before the step and so still
  // names the old states. Results such as an exceeded limit are not remembered.
  const auto* after = std::get_if<PlainConfiguration>(&a->configuration);
  if (match && after && after->states.is_inline()) {
    step_memo.emplace(key, StepMemoEntry{after->states, *match, false});
  }
  return o;
}

// Written only for a message: most elements get none.
std::string ValidatorImpl::quoted_name(const StartTag& tag) const {
  // The name as messages quote input: a name of megabytes would stand whole in each of them.
  return excerpt(schema.name_table.view(tag.local));
}

// Asks the parent's content model about the child, then settles declaration, type and processing
// mode, and passes on to one of the start_ methods, which fills and pushes the frame. Unless an
// early or fatal exit is taken, the element gets a frame even when it is wrong, so its end tag
// still finds one to close.
ElementStartOutcome ValidatorImpl::start_element(NameId local, std::optional<NameId> ns,
                                                 std::optional<std::string_view> xsi_type,
                                                 std::optional<std::string_view> xsi_nil,
                                                 const NamespaceBindings& bindings) {
  using S = ValidatorState;
  if (fatal) return unassessed(Kind::UnassessedInvalid);
  if (!allowed({S::None, S::Start, S::EndOfAttributes, S::Text, S::Whitespace, S::EndElement},
               "Element start not allowed in current state {}")) {
    return unassessed(Kind::UnassessedInvalid);
  }
  if (state == S::None) state = S::Start;
  // The last member starts empty and collects xsi:type problems until the frame exists.
  StartTag tag{local, ns, xsi_type, xsi_nil, bindings, {}};

  ElementFrame* parent = top();
  std::optional<StepMatch> match;
  if (parent) {
    // A returned outcome ends the start here. Otherwise match may still be empty, for a refused
    // child or one inside a nilled parent, and the element goes on to be judged by itself.
    if (auto ended = take_parent_verdict(tag, *parent, match)) return *ended;
  }

  // Declaration, type and mode.
  std::optional<ElementKey> declaration;
  std::optional<TypeKey> match_type;
  // A child takes over its parent's mode unless the match brings its own; a root starts out
  // strict.
  ProcessContents mode = parent ? parent->process_contents : ProcessContents::Strict;
  if (match) {
    // A match with process_contents sets the mode and perhaps a type; one without names the
    // declaration directly.
    if (match->process_contents) {
      mode = *match->process_contents;
      match_type = match->type;
    } else {
      declaration = match->element;
      match_type = match->type;
    }
  }
  bool root_name_mismatch = false;
  if (!parent) {
    if (validation_root.kind == ValidationRoot::Kind::Type) return start_with_root_type(tag);
    if (validation_root.kind == ValidationRoot::Kind::Element) {
      ElementKey k = validation_root.element;
      const ElementDecl* d = schema.elements.get(k);
      // The stipulated root may be a reference. The name test and the frame must work with the
      // declaration it points to.
      if (d && d->resolved_ref) {
        k = *d->resolved_ref;
        d = schema.elements.get(k);
      }
      if (!d) {
        report_fatal("validation-root-unknown",
                     "The element declaration stipulated for the validation root is not part of "
                     "this run's schema set");
        return unassessed(Kind::UnassessedInvalid);
      }
      // A wrong root name does not stop the run. The declaration still governs the content, and
      // start_with_declaration marks the element invalid and reports it.
      root_name_mismatch = !(d->name && *d->name == local && d->target_namespace == ns);
      declaration = k;
      mode = ProcessContents::Strict;
    }
  }
  // Looks for a global declaration when the match gave neither declaration nor type, which
  // includes refused children. Skipped content is not looked up at all.
  if (!declaration && !match_type && mode != ProcessContents::Skip) {
    // The declarations do not change during a validation; siblings often share a name.
    if (!last_global_lookup || last_global_lookup->ns != ns || last_global_lookup->local != local) {
      // One entry is kept, and a name without a declaration is kept too, so repeated undeclared
      // siblings cost one lookup.
      last_global_lookup = GlobalLookup{ns, local, lookup_global_element(schema, ns, local)};
    }
    declaration = last_global_lookup->element;
  }

  // A declaration takes precedence, then the match's mode and type. Without either, root and child
  // part ways because only the root can still be governed by xsi:type alone.
  if (declaration) return start_with_declaration(tag, *declaration, mode, root_name_mismatch);
  if (match) {
    if (mode == ProcessContents::Skip) return start_skipped(tag);
    return start_with_match(tag, mode, match_type);
  }
  if (!parent) return start_root_without_declaration(tag, mode);
  return start_undeclared(tag, mode);
}

// Takes a frame and gives it the tag's bindings, but does not push it. Callers fill it in and then
// call push_element_frame.
ElementFrame& ValidatorImpl::start_frame(const StartTag& tag) {
  ElementFrame& f = acquire_element_frame(tag.local, tag.ns);
  if (f.namespace_bindings) {
    *f.namespace_bindings = tag.bindings;
  } else {
    f.namespace_bindings = tag.bindings;
  }
  return f;
}

// Gives the frame a fresh anyType matcher, either by resetting the states of one it already holds
// or by copying the stored one.
void ValidatorImpl::use_any_type_matcher(ElementFrame& f) {
  // Every undeclared element starts this same matcher: it is worked out once.
  if (!any_type_matcher) {
    auto [matcher, kind] = content_matcher_for_type(TypeKey::complex(any_type_key()));
    // The placeholder from a fatal failure goes to this frame only and is not stored as anyType's
    // matcher.
    if (fatal) {
      f.matcher = std::move(matcher);
      return;
    }
    any_type_matcher = std::move(matcher);
  }
  // A frame that held anyType's matcher before needs only its states set back.
  auto* have = std::get_if<ContentMatcher>(&f.matcher.value);
  auto* want = std::get_if<ContentMatcher>(&any_type_matcher->value);
  auto* have_automaton = have ? std::get_if<AutomatonMatcher>(have) : nullptr;
  auto* want_automaton = want ? std::get_if<AutomatonMatcher>(want) : nullptr;
  // With the same automaton and no open content on either side, the two matchers can differ only
  // in their configuration, so copying that is enough and cheaper than assigning the whole
  // matcher.
  if (have_automaton && want_automaton && have_automaton->core == want_automaton->core &&
      !have_automaton->open_content && !want_automaton->open_content) {
    have_automaton->configuration = want_automaton->configuration;
    return;
  }
  f.matcher = *any_type_matcher;
}

// Must run after the frame is pushed: top() is then the new element, whose serial is noted if its
// xsi:type could not be resolved. Messages are moved out, so the list is cleared afterwards.
void ValidatorImpl::report_xsi_type_problems(StartTag& tag) {
  for (PendingXsiError& p : tag.pending) {
    if (p.code == "cvc-elt.4.1") {
      if (ElementFrame* f = top()) {
        unresolved_xsi_type_element = f->serial;
      } else {
        unresolved_xsi_type_element.reset();
      }
    }
    report_error(p.code, std::move(p.message));
  }
  tag.pending.clear();
}

// Starts an element that is not assessed. Its frame carries Skip, and take_parent_verdict sends
// each child of such a frame back here, so the whole subtree is skipped.
ElementStartOutcome ValidatorImpl::start_skipped(const StartTag& tag) {
  ElementFrame& f = start_frame(tag);
  f.matcher = ContentState{ContentState::NoContentModel{}};
  f.process_contents = ProcessContents::Skip;
  f.validity = Validity::NotKnown;
  f.assessed = false;
  push_element_frame(f);
  // Identity scopes are still told about the element, marked as skipped, so they follow the depth
  // of the document.
  advance_identity_scopes(tag.local, tag.ns, /*skipped=*/true);
  return unassessed(Kind::UnassessedNotKnown);
}

// Handles an element with neither declaration nor type. anyType's matcher lets its children be
// stepped and judged, though the element counts as unassessed. Strict mode makes it invalid and
// reports it; other modes leave it NotKnown in silence.
ElementStartOutcome ValidatorImpl::start_undeclared(const StartTag& tag, ProcessContents mode) {
  ElementFrame& f = start_frame(tag);
  use_any_type_matcher(f);
  f.process_contents = mode;
  f.assessed = false;
  f.nilled = false;
  const bool strict = mode == ProcessContents::Strict;
  f.validity = strict ? Validity::Invalid : Validity::NotKnown;
  push_element_frame(f);
  if (strict) {
    report_error("cvc-elt.1",
                 [&] { return fill("Element '{}' is not declared", {quoted_name(tag)}); });
  }
  advance_identity_scopes(tag.local, tag.ns, false);
  return unassessed(strict ? Kind::UnassessedInvalid : Kind::UnassessedNotKnown);
}

// An outcome means the child is finished with, either skipped or stopped by a fatal limit. Empty
// means carry on, and match is then filled only if the content model accepted the child.
std::optional<ElementStartOutcome> ValidatorImpl::take_parent_verdict(
    StartTag& tag, ElementFrame& parent, std::optional<StepMatch>& match) {
  if (parent.process_contents == ProcessContents::Skip) {
    parent.child_seen = true;
    return start_skipped(tag);
  }
  // The parent's model is not stepped, since a nilled element allows no child at all. The child is
  // still assessed by itself.
  if (parent.nilled) {
    report_error("cvc-elt.3.2.1", [&] {
      return fill("Element '{}' is nilled (xsi:nil='true') but has child element content",
                  {local_text(parent.local_name)});
    });
    mark_invalid(parent);
    return std::nullopt;
  }
  parent.child_seen = true;
  // The step is given the target namespace of the parent's complex type, which can differ from the
  // namespace of the parent element. The latter serves only when no complex type is found.
  std::optional<NameId> context_ns = parent.namespace_id;
  if (parent.governing_type && parent.governing_type->is_complex()) {
    if (const ComplexTypeDef* t = schema.complex_types.get(parent.governing_type->complex_key())) {
      context_ns = t->target_namespace;
    }
  }
  StepOutcome o = step_content(parent.matcher, tag.local, tag.ns, context_ns);
  // A limit leaves it undecided whether the child fits, so the run is aborted instead of calling
  // the document invalid. No frame is pushed for the child.
  if (const auto* limit = std::get_if<ExecutionLimitExceeded>(&o)) {
    const std::string type =
        parent.governing_type && parent.governing_type->is_complex()
            ? complex_type_display_name(schema, parent.governing_type->complex_key())
            : std::string("(no complex type)");
    report_fatal("validation-resource-limit",
                 fill("Content model of element '{}' (type {}) exceeded an execution limit — "
                      "{}; assessment aborted",
                      {local_text(parent.local_name), type, to_string(*limit)}));
    return unassessed(Kind::UnassessedInvalid);
  }
  if (std::holds_alternative<NoMatch>(o)) {
    // The refusal counts against the parent. The child continues without a match and may still
    // find a global declaration.
    parent.validity = Validity::Invalid;
    report_error("cvc-complex-type.2.4", [&] {
      return fill("Element '{}' is not allowed at this position in the content model",
                  {quoted_name(tag)});
    });
  } else {
    match = std::get<StepMatch>(o);
  }
  return std::nullopt;
}

// Starts a root whose type was stipulated by the caller. No declaration is involved, so nil, block
// and identity constraints of a declaration play no part.
ElementStartOutcome ValidatorImpl::start_with_root_type(StartTag& tag) {
  const TypeKey k = validation_root.type;
  // The key comes from outside and is checked before anything is pushed.
  if (!live_type(schema, k)) {
    report_fatal("validation-root-unknown",
                 "The type definition stipulated for the validation root is not part of "
                 "this run's schema set");
    return unassessed(Kind::UnassessedInvalid);
  }
  ElementFrame& f = start_frame(tag);
  bool failed = false;
  // If xsi:type fails, the stipulated type stays in force, so the content is still checked against
  // something.
  std::optional<TypeKey> governing = k;
  if (tag.xsi_type) {
    auto [outcome, x] = resolve_xsi_type(schema, options, *tag.xsi_type, tag.bindings, k,
                                         DerivationSet{}, tag.pending);
    if (outcome == XsiOutcome::Resolved) {
      governing = x;
      f.xsi_type_used = 1;
    } else {
      failed = true;
    }
  }
  // Not tested after a failed xsi:type, which has already made the element invalid.
  const bool abstract = !failed && is_abstract_type(schema, governing);
  auto [matcher, kind] = content_matcher_for_type(governing);
  f.governing_type = governing;
  f.matcher = std::move(matcher);
  f.content_kind = kind;
  f.process_contents = ProcessContents::Strict;
  f.assessed = true;
  f.nilled = false;
  f.validity = failed || abstract ? Validity::Invalid : Validity::Valid;
  if (f.xsi_type_used != 1) f.xsi_type_used = 0;
  push_element_frame(f);
  // Reports follow the push so that they are raised with this element on top.
  report_xsi_type_problems(tag);
  if (abstract) {
    report_error("cvc-type.2", [&] {
      return fill("Type '{}' is abstract and cannot be used to validate an element",
                  {type_display_name(schema, *governing)});
    });
  }
  advance_identity_scopes(tag.local, tag.ns, false);
  return outcome_of(frames.back(), kind_of(governing));
}

// Starts an element governed by a declaration. All start tag checks are worked out first, the
// frame is filled and pushed with its final verdict, and only then are the problems reported.
ElementStartOutcome ValidatorImpl::start_with_declaration(StartTag& tag, ElementKey declaration,
                                                          ProcessContents mode,
                                                          bool root_name_mismatch) {
  ElementKey dk = declaration;
  const ElementDecl* d = schema.elements.get(dk);
  // The reference is followed only if its target exists; otherwise the declaration itself is used.
  // The key passed in must be present in schema.elements, as d is dereferenced below.
  if (d && d->resolved_ref && schema.elements.get(*d->resolved_ref)) {
    dk = *d->resolved_ref;
    d = schema.elements.get(dk);
  }
  const ElementDecl& decl = *d;
  // Without a type of its own the declaration counts as anyType for the xsi:type check, so any
  // type that derives from anyType can be named.
  const TypeKey declared = decl.type ? *decl.type : TypeKey::complex(any_type_key());
  std::optional<TypeKey> governing = decl.type;
  ElementFrame& f = start_frame(tag);
  bool xsi_failed = false;
  if (tag.xsi_type) {
    // Keeps the three bits that matter for xsi:type substitution and drops whatever else block
    // holds.
    DerivationSet blocked{static_cast<std::uint8_t>(
        decl.block.bits &
        (DerivationSet::kExtension | DerivationSet::kRestriction | DerivationSet::kSubstitution))};
    auto [outcome, x] = resolve_xsi_type(schema, options, *tag.xsi_type, tag.bindings, declared,
                                         blocked, tag.pending);
    if (outcome == XsiOutcome::Resolved) {
      governing = x;
      f.xsi_type_used = 1;
    } else {
      xsi_failed = true;
    }
  }
  const bool abstract_type = !xsi_failed && is_abstract_type(schema, governing);
  bool nilled = false;
  bool nil_on_non_nillable = false;
  bool nilled_with_fixed = false;
  if (tag.xsi_nil) {
    // On a nillable declaration only the literal "1" or "true" nils the element. On any other the
    // mere presence of xsi:nil is an error, so "false" is reported too.
    if (decl.nillable) {
      nilled = *tag.xsi_nil == "1" || *tag.xsi_nil == "true";
      nilled_with_fixed = nilled && decl.fixed_value.has_value();
    } else {
      nil_on_non_nillable = true;
    }
  }
  auto [matcher, kind] = content_matcher_for_type(governing);
  // The resolved key is stored, so finish_element finds the target's default and fixed values, not
  // those of the reference.
  f.declaration = dk;
  f.governing_type = governing;
  if (f.xsi_type_used != 1) f.xsi_type_used = 0;
  f.matcher = std::move(matcher);
  f.content_kind = kind;
  f.nilled = nilled;
  f.process_contents = mode;
  f.assessed = true;
  const bool deferred = decl.deferred_type_error.has_value();
  // One reason is enough for Invalid, yet each is reported separately below, so an element can
  // draw several messages.
  f.validity = deferred || abstract_type || xsi_failed || decl.abstract || nilled_with_fixed ||
                       nil_on_non_nillable || root_name_mismatch
                   ? Validity::Invalid
                   : Validity::Valid;
  push_element_frame(f);
  if (root_name_mismatch) {
    report_error("cvc-elt.1", [&] {
      return fill(
          "Element '{}' does not have the name of the element "
          "declaration stipulated for the validation root",
          {quoted_name(tag)});
    });
  }
  report_xsi_type_problems(tag);
  if (decl.abstract) {
    report_error("cvc-elt.2", [&] {
      return fill("Element '{}' is abstract and cannot appear in instances", {quoted_name(tag)});
    });
  }
  if (abstract_type) {
    report_error("cvc-type.2", [&] {
      return fill(
          "Type '{}' is abstract and cannot be used to validate an "
          "element",
          {type_display_name(schema, *governing)});
    });
  }
  if (nil_on_non_nillable) {
    report_error("cvc-elt.3.1", [&] {
      return fill("Element '{}' is not nillable but xsi:nil was specified", {quoted_name(tag)});
    });
  }
  if (nilled_with_fixed) {
    report_error("cvc-elt.3.2.2", [&] {
      return fill("Element '{}' has xsi:nil=\"true\" but its declaration has a fixed value",
                  {quoted_name(tag)});
    });
  }
  // The declaration carries an error put off until it is used, so the message appears for each
  // element it governs.
  if (deferred) report_error("src-resolve", decl.deferred_type_error->message);
  // The scopes already open take this start tag first. Those of the element's own constraints are
  // activated afterwards and so do not receive its start as a step.
  advance_identity_scopes(tag.local, tag.ns, false);
  activate_identity_constraints(dk);
  return outcome_of(frames.back(), kind_of(governing));
}

// Starts an element that the model matched without a declaration being found. Its type comes from
// the match or from xsi:type; with neither, it is treated like an undeclared element.
ElementStartOutcome ValidatorImpl::start_with_match(StartTag& tag, ProcessContents mode,
                                                    std::optional<TypeKey> match_type) {
  ElementFrame& f = start_frame(tag);
  f.validity = Validity::Valid;
  f.process_contents = mode;
  f.nilled = false;
  std::optional<TypeKey> governing = match_type;
  if (tag.xsi_type) {
    // match_type may be empty, and xsi:type is then accepted without a derivation check.
    auto [outcome, x] = resolve_xsi_type(schema, options, *tag.xsi_type, tag.bindings, match_type,
                                         DerivationSet{}, tag.pending);
    if (outcome == XsiOutcome::Resolved) {
      governing = x;
      f.xsi_type_used = 1;
    } else {
      // If the match supplied a type, this verdict stands and that type governs. If not, the
      // branch for untyped elements sets the verdict by mode instead.
      f.validity = Validity::Invalid;
    }
  }
  if (f.xsi_type_used != 1) f.xsi_type_used = 0;
  Kind kind = Kind::NoType;
  if (governing) {
    auto [matcher, content_kind] = content_matcher_for_type(governing);
    f.matcher = std::move(matcher);
    f.content_kind = content_kind;
    f.governing_type = governing;
    f.assessed = true;
    kind = kind_of(governing);
  } else {
    // Children are stepped through anyType's model, but the element itself counts as unassessed
    // and the outcome keeps Kind::NoType.
    use_any_type_matcher(f);
    f.assessed = false;
    f.validity = mode == ProcessContents::Strict ? Validity::Invalid : Validity::NotKnown;
  }
  const bool report_undeclared = !governing && mode == ProcessContents::Strict;
  push_element_frame(f);
  report_xsi_type_problems(tag);
  if (report_undeclared) {
    report_error("cvc-elt.1",
                 [&] { return fill("Element '{}' is not declared", {quoted_name(tag)}); });
  }
  advance_identity_scopes(tag.local, tag.ns, false);
  return outcome_of(frames.back(), kind);
}

// For a root that nothing declares, xsi:type is the last source of a type. If it resolves, the
// root is assessed like any typed element; if not, the root is undeclared and its verdict depends
// on whether lax validation was asked for.
ElementStartOutcome ValidatorImpl::start_root_without_declaration(StartTag& tag,
                                                                  ProcessContents mode) {
  const bool lax = validation_root.kind == ValidationRoot::Kind::Lax;
  if (!tag.xsi_type) return start_undeclared(tag, lax ? ProcessContents::Lax : mode);
  // With no declared type given, the result can only be Resolved or Unresolved.
  auto [outcome, x] = resolve_xsi_type(schema, options, *tag.xsi_type, tag.bindings, std::nullopt,
                                       DerivationSet{}, tag.pending);
  ElementFrame& f = start_frame(tag);
  f.nilled = false;
  if (outcome == XsiOutcome::Resolved) {
    auto [matcher, content_kind] = content_matcher_for_type(x);
    f.governing_type = x;
    f.matcher = std::move(matcher);
    f.content_kind = content_kind;
    f.xsi_type_used = 1;
    f.validity = Validity::Valid;
    // Once a type governs the root, its children inherit strict processing even if the root was
    // started as lax.
    f.process_contents = ProcessContents::Strict;
    f.assessed = true;
    push_element_frame(f);
    report_xsi_type_problems(tag);
    advance_identity_scopes(tag.local, tag.ns, false);
    return outcome_of(frames.back(), kind_of(x));
  }
  use_any_type_matcher(f);
  f.xsi_type_used = 0;
  // A lax root stays NotKnown, but the xsi:type problem is still reported below. A strict root is
  // invalid and gets the undeclared message first, then the xsi:type one.
  f.validity = lax ? Validity::NotKnown : Validity::Invalid;
  f.process_contents = lax ? ProcessContents::Lax : ProcessContents::Strict;
  f.assessed = false;
  push_element_frame(f);
  if (!lax) {
    report_error("cvc-elt.1",
                 [&] { return fill("Element '{}' is not declared", {quoted_name(tag)}); });
  }
  report_xsi_type_problems(tag);
  advance_identity_scopes(tag.local, tag.ns, false);
  return unassessed(lax ? Kind::UnassessedNotKnown : Kind::UnassessedInvalid);
}

}  // namespace corvel::validation
