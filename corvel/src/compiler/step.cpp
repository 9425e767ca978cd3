// The execution step of a content automaton: one child element at a time.
#include <algorithm>

#include "base/bytes.hpp"
#include "corvel/compiler/content_automaton.hpp"

namespace corvel {
namespace {

using Code = TermNamespaceTest::Code;

// An absent namespace is an empty optional on both sides, so the comparisons treat "no namespace"
// as one more value. With no target namespace, TargetNamespace therefore admits exactly the
// unqualified names.
bool namespace_admits(const TermNamespaceTest& test, std::optional<NameId> ns,
                      std::optional<NameId> target) {
  switch (test.code) {
    case Code::Any:
      return true;
    case Code::Other:
      // The presence test keeps unqualified names out even when a target exists. With target 7,
      // namespace 5 passes while 7 and an absent one fail; with no target, a present namespace
      // passes whatever its id.
      return ns.has_value() && ns != target;
    case Code::TargetNamespace:
      return ns == target;
    case Code::Local:
      return !ns.has_value();
    case Code::Enumeration:
      // The set may hold an empty optional, which is how a list names the absent namespace, so ns
      // is looked up without unwrapping it.
      return std::find(test.set.begin(), test.set.end(), ns) != test.set.end();
    case Code::Not:
      return std::find(test.set.begin(), test.set.end(), ns) == test.set.end();
  }
  return false;
}

// What a matched element term tells the validator about the child.
StepMatch element_outcome(const ElementTerm& e, NameId local, std::optional<NameId> ns) {
  StepMatch m;
  // A child can match through its substitution group under a name other than the term's. Type and
  // declaration are then left unset, so the head's type is not reported as if it were the
  // member's.
  if (e.name.local == local && e.name.namespace_id == ns) {
    m.type = e.type;
    m.element = e.declaration;
  }
  return m;
}

// What a matched label tells the validator about the child.
StepMatch outcome_of(const TermLabel& label, NameId local, std::optional<NameId> ns) {
  if (const auto* e = std::get_if<ElementTerm>(&label)) return element_outcome(*e, local, ns);
  StepMatch m;
  m.process_contents = std::get<WildcardTerm>(label).process_contents;
  return m;
}

// Callers may pass a null or empty map, and a term may lack a declaration; in those cases the
// term's own name decides.
bool element_matches(const ElementTerm& e, NameId local, std::optional<NameId> ns,
                     const SubstitutionMap* substitutions) {
  if (substitutions && !substitutions->empty() && e.declaration) {
    // A found entry decides alone, with no fallback to the term's name. An abstract head under XSD
    // 1.0 is missing from its own set, so a child bearing the head's name must fail here. A head
    // without an entry matches by plain name below.
    if (const QNameSet* names = substitutions->find(*e.declaration)) {
      return names->contains(QName{ns, local});
    }
  }
  return e.name.local == local && e.name.namespace_id == ns;
}

// InAutomaton means the record does not tell enough and the label has to be read from the
// fragment's state instead.
enum class LaidLabel { None, Element, InAutomaton };

// Bits of a record's second byte, shared by laid_label_records, which writes them, and the readers
// below. A change to one side must be made to the other, or stored records are misread.
constexpr std::uint8_t kLaidNamespace = 1;
constexpr std::uint8_t kLaidDeclaration = 2;
constexpr std::uint8_t kLaidType = 4;
constexpr std::uint8_t kLaidComplexType = 8;

// What a laid record holds (the layout's size was checked when it was read). Marks that no
// element term can have, like a wildcard's, send the step to the automaton.
LaidLabel laid_label_kind(const char* p) {
  // Byte 0 is the kind (0 no label, 1 element, 2 wildcard) and byte 1 the marks. Six little-endian
  // 32-bit fields follow from offset 4. The casts matter because plain char may be signed.
  const auto kind = static_cast<std::uint8_t>(p[0]);
  const auto marks = static_cast<std::uint8_t>(p[1]);
  if (kind == 0) return LaidLabel::None;
  // The four marks add up to 15, so a larger value carries an unknown bit. A complex mark without
  // a type mark contradicts itself: marks 8 goes to the automaton, marks 12 is a valid complex
  // type.
  if (kind != 1 || marks > 15 || (marks & (kLaidType | kLaidComplexType)) == kLaidComplexType) {
    return LaidLabel::InAutomaton;
  }
  return LaidLabel::Element;
}

// Whether a laid element term has the child's name.
bool laid_name_is(const char* p, NameId local, std::optional<NameId> ns) {
  if (base::load_le32(p + 4) != local) return false;
  // The namespace field is read only under its mark, since an absent namespace is stored as 0 and
  // would otherwise look like id 0.
  if (static_cast<std::uint8_t>(p[1]) & kLaidNamespace) return ns && *ns == base::load_le32(p + 8);
  return !ns;
}

// The element term of a record that laid_label_kind found to hold one.
void read_laid_term(const char* p, ElementTerm& term) {
  const auto marks = static_cast<std::uint8_t>(p[1]);
  // Field n lies at offset 4 + 4n, so at(1) reads offset 8, the same namespace field that
  // laid_name_is compares.
  const auto at = [p](std::size_t field) { return base::load_le32(p + 4 + 4 * field); };
  term.name.local = at(0);
  // The caller reuses one term for many states, so the optional parts are cleared before they are
  // filled. Without the resets a namespace, declaration or type of the previous state would leak
  // into this one.
  term.name.namespace_id.reset();
  if (marks & kLaidNamespace) term.name.namespace_id = at(1);
  term.declaration.reset();
  if (marks & kLaidDeclaration) term.declaration = ElementKey{at(2), at(3)};
  term.type.reset();
  if (marks & kLaidType) {
    term.type = (marks & kLaidComplexType) ? TypeKey::complex({at(4), at(5)})
                                           : TypeKey::simple({at(4), at(5)});
  }
}

// Element and wildcard seeds of one step, in the configuration's form.
struct Seeds {
  // Successors are gathered apart because the XSD version decides afterwards whether wildcard
  // matches count beside element matches.
  AutomatonConfiguration element;
  AutomatonConfiguration wildcard;
  // The flags record that a label matched, which an empty seed cannot tell: a matching state may
  // add no successor.
  bool element_any = false;
  bool wildcard_any = false;
};

// The result holds the same variant alternative as c but no entries. merge_into and the seeding in
// step_matcher depend on that equality when they pick an alternative by type.
AutomatonConfiguration empty_like(const AutomatonConfiguration& c, std::size_t states) {
  if (std::holds_alternative<PlainConfiguration>(c)) {
    return PlainConfiguration{StateSet(states)};
  }
  if (std::holds_alternative<VectorsConfiguration>(c)) return VectorsConfiguration{};
  if (const auto* s = std::get_if<SingleRangeConfiguration>(&c)) {
    SingleRangeConfiguration e;
    // The bounds and the nullable flag belong to the whole configuration, not to an entry, so they
    // must be carried over or the successor would lose its counter's limits.
    e.min = s->min;
    e.max = s->max;
    e.body_nullable = s->body_nullable;
    return e;
  }
  const auto& p = std::get<PinnedRangeConfiguration>(c);
  PinnedRangeConfiguration e;
  // Pinned counter data is likewise configuration-wide and goes along with the empty entry map.
  e.pinned = p.pinned;
  e.counter_count = p.counter_count;
  return e;
}

// Both arguments must hold the same alternative, as two results of empty_like do; otherwise
// std::get throws.
void merge_into(AutomatonConfiguration& into, AutomatonConfiguration&& from) {
  if (auto* p = std::get_if<PlainConfiguration>(&into)) {
    p->states.unite(std::get<PlainConfiguration>(from).states);
  } else if (auto* v = std::get_if<VectorsConfiguration>(&into)) {
    for (auto& e : std::get<VectorsConfiguration>(from).entries) v->entries.insert(e);
  } else if (auto* s = std::get_if<SingleRangeConfiguration>(&into)) {
    for (auto& [state, in] : std::get<SingleRangeConfiguration>(from).entries) {
      auto [it, fresh] = s->entries.try_emplace(state, in);
      // A state keeps one interval, so two arrivals are joined to the smallest interval covering
      // both: {1,3} and {2,5} become {1,5}.
      if (!fresh) it->second = {std::min(it->second.lo, in.lo), std::max(it->second.hi, in.hi)};
    }
  } else {
    auto& pinned = std::get<PinnedRangeConfiguration>(into);
    for (auto& [key, in] : std::get<PinnedRangeConfiguration>(from).entries) {
      auto [it, fresh] = pinned.entries.try_emplace(key, in);
      if (!fresh) it->second = {std::min(it->second.lo, in.lo), std::max(it->second.hi, in.hi)};
    }
  }
}

template <class F>
void for_each_consume(const Fragment& a, std::uint32_t state, F&& f) {
  // Transitions of other kinds are skipped here; for the counter forms expand_configurations
  // follows up on the targets once the seeds are complete.
  for (const Transition& t : a.states[state].transitions) {
    if (t.kind() == TransitionKind::Consume) f(t.target());
  }
}

struct Scan {
  // Each slot keeps the first match of its kind in scan order; later matches add successors but do
  // not change what is reported.
  std::optional<StepMatch> element_outcome;
  std::optional<StepMatch> wildcard_outcome;
};

// Calls on_match(state, is_element, seed) for every entry whose label matches, with the seed
// to add the entry's successors to.
template <class OnMatch>
void scan_entries(const AutomatonMatcher& m, NameId local, std::optional<NameId> ns,
                  std::optional<NameId> target, const SubstitutionMap* subs, Scan& scan,
                  OnMatch&& on_match) {
  // Three answers: empty for no match, true for an element term, false for a wildcard. A match
  // also fills the outcome slot of its kind if that is still free.
  auto test = [&](std::uint32_t state) -> std::optional<bool> {
    const FragmentState& s = m.core->automaton().states[state];
    if (!s.label || !label_matches(*s.label, local, ns, target, subs)) return std::nullopt;
    const bool element = std::holds_alternative<ElementTerm>(*s.label);
    std::optional<StepMatch>& slot = element ? scan.element_outcome : scan.wildcard_outcome;
    if (!slot) slot = outcome_of(*s.label, local, ns);
    return element;
  };
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, PlainConfiguration>) {
          const std::string_view laid = m.core->laid_labels();
          // The laid records are used only when there is exactly one per state, since they are
          // indexed by state number. With any other size, including none, the labels come from the
          // automaton.
          if (laid.size() != m.core->state_count() * kLaidLabelSize) {
            c.states.for_each([&](std::uint32_t s) {
              // A plain state set has no data per entry, so the callback gets a null entry.
              if (auto e = test(s)) on_match(s, *e, nullptr);
            });
            return;
          }
          // Element terms are read where the image lays them; the automaton is read only for
          // a state whose label is a wildcard. Without substitution groups a term matches by
          // its name alone, which is compared in place.
          const bool by_name = !subs || subs->empty();
          ElementTerm term;
          c.states.for_each([&](std::uint32_t s) {
            // Widening the state number first makes the multiplication run in std::size_t rather
            // than 32 bits.
            const char* p = laid.data() + std::size_t{s} * kLaidLabelSize;
            switch (laid_label_kind(p)) {
              case LaidLabel::None:
                return;
              case LaidLabel::Element:
                // Most useful for states that do not match: the name is compared in the record
                // before the whole term is decoded. With substitution groups this shortcut would
                // lose members whose name differs from the term's.
                if (by_name && !laid_name_is(p, local, ns)) return;
                read_laid_term(p, term);
                if (!element_matches(term, local, ns, subs)) return;
                if (!scan.element_outcome) scan.element_outcome = element_outcome(term, local, ns);
                on_match(s, true, nullptr);
                return;
              case LaidLabel::InAutomaton:
                if (auto e = test(s)) on_match(s, *e, nullptr);
                return;
            }
          });
        } else {
          for (const auto& entry : c.entries) {
            std::uint32_t state;
            if constexpr (std::is_same_v<C, VectorsConfiguration>) {
              state = entry.state;
            } else if constexpr (std::is_same_v<C, SingleRangeConfiguration>) {
              state = entry.first;
            } else {
              state = entry.first.state;
            }
            // The entry travels as an untyped pointer. The callback casts it back by the seed's
            // alternative, which is right only while the seeds come from empty_like on this same
            // configuration.
            if (auto e = test(state)) on_match(state, *e, &entry);
          }
        }
      },
      m.configuration);
}

// Both matchers come here only after no label took the child, so open content never competes with
// the model's own particles.
StepOutcome open_content_step(AutomatonMatcher& m, NameId local, std::optional<NameId> ns,
                              std::optional<NameId> target) {
  if (!m.open_content || !m.open_content->wildcard || m.open_content->mode == OpenContent::None) {
    return NoMatch{};
  }
  const WildcardTerm& w = *m.open_content->wildcard;
  StepMatch match;
  match.process_contents = w.process_contents;
  // Interleaved children leave the configuration untouched, so the model resumes exactly where it
  // was.
  if (m.open_content->mode == OpenContent::Interleave) {
    return wildcard_admits(w, local, ns, target) ? StepOutcome{match} : StepOutcome{NoMatch{}};
  }
  // Past Interleave, the wildcard may take children only after the model is complete, hence the
  // accept test before the wildcard test.
  if (!state_set_contains(m.configuration, *m.core) || !wildcard_admits(w, local, ns, target)) {
    return NoMatch{};
  }
  const std::size_t states = m.core->state_count();
  const std::uint32_t accept = m.core->accept_state();
  // Once such a child is taken, the live states are replaced by the accept state, so particles
  // that were still possible before, such as an optional repeat, cannot match afterwards. A
  // fragment with counters also changes to the plain form here, and its next step runs through
  // step_plain.
  m.configuration =
      PlainConfiguration{m.core->automaton().counters.empty() ? epsilon_closure(*m.core, accept)
                                                              : StateSet::single(states, accept)};
  return match;
}

// The common form, a state set without counters, stepped in place: no seeds in the variant
// form, nothing allocated.
StepOutcome step_plain(AutomatonMatcher& m, PlainConfiguration& plain, NameId local,
                       std::optional<NameId> ns, std::optional<NameId> target, XsdVersion version,
                       const SubstitutionMap* subs) {
  const std::size_t states = m.core->state_count();
  StateSet element(states);
  StateSet wildcard(states);
  bool element_any = false;
  bool wildcard_any = false;
  Scan scan;
  scan_entries(m, local, ns, target, subs, scan,
               [&](std::uint32_t state, bool is_element, const void*) {
                 // Successors are added with their closure at once, so the new state set is
                 // complete when the scan ends.
                 add_successor_closure(*m.core, state, is_element ? element : wildcard);
                 (is_element ? element_any : wildcard_any) = true;
               });
  // Nothing has been written to the configuration yet, so open content sees the state before this
  // child. It may replace the variant that plain refers to, and plain must not be used after the
  // call.
  if (!element_any && !wildcard_any) return open_content_step(m, local, ns, target);
  // After XSD 1.0 an element term beats a wildcard, and the wildcard's successors are dropped.
  // Under 1.0 both sets stay live; if states {2} and {5} were reached by the two kinds, the result
  // is {2,5}.
  if (version != XsdVersion::V1_0) {
    plain.states = element_any ? std::move(element) : std::move(wildcard);
  } else {
    element.unite(wildcard);
    plain.states = std::move(element);
  }
  // The element's outcome is preferred in both versions. If there is none, a wildcard must have
  // matched, because the case without a match has already returned.
  if (scan.element_outcome) return *scan.element_outcome;
  return *scan.wildcard_outcome;
}

StepOutcome step_matcher(AutomatonMatcher& m, NameId local, std::optional<NameId> ns,
                         std::optional<NameId> target, XsdVersion version,
                         const SubstitutionMap* subs) {
  if (auto* plain = std::get_if<PlainConfiguration>(&m.configuration)) {
    return step_plain(m, *plain, local, ns, target, version, subs);
  }
  const Fragment& a = m.core->automaton();
  const std::size_t states = a.states.size();
  // Two empty configurations of the current form, filled by the scan while m.configuration is
  // still being read.
  Seeds seeds{empty_like(m.configuration, states), empty_like(m.configuration, states)};
  Scan scan;
  scan_entries(
      m, local, ns, target, subs, scan, [&](std::uint32_t state, bool element, const void* entry) {
        AutomatonConfiguration& seed = element ? seeds.element : seeds.wildcard;
        (element ? seeds.element_any : seeds.wildcard_any) = true;
        std::visit(
            [&](auto& s) {
              using S = std::decay_t<decltype(s)>;
              if constexpr (std::is_same_v<S, PlainConfiguration>) {
                s.states.unite(successor_closure(*m.core, state));
              } else if constexpr (std::is_same_v<S, VectorsConfiguration>) {
                const auto& e = *static_cast<const VectorConfiguration*>(entry);
                for_each_consume(a, state, [&](std::uint32_t t) {
                  // Consuming a child moves the state and leaves the counter values as they are.
                  s.entries.insert(VectorConfiguration{e.values, t});
                });
              } else if constexpr (std::is_same_v<S, SingleRangeConfiguration>) {
                const auto& e =
                    *static_cast<const std::pair<const std::uint32_t, CounterInterval>*>(entry);
                for_each_consume(a, state, [&](std::uint32_t t) {
                  auto [it, fresh] = s.entries.try_emplace(t, e.second);
                  if (!fresh) {
                    // Two states may consume into the same target with different intervals; the
                    // entry widens to cover both, as in merge_into.
                    it->second = {std::min(it->second.lo, e.second.lo),
                                  std::max(it->second.hi, e.second.hi)};
                  }
                });
              } else {
                const auto& e =
                    *static_cast<const std::pair<const VectorConfiguration, CounterInterval>*>(
                        entry);
                for_each_consume(a, state, [&](std::uint32_t t) {
                  // Here the key is the target together with the counter vector, so intervals are
                  // joined only between entries that agree on both.
                  auto [it, fresh] =
                      s.entries.try_emplace(VectorConfiguration{e.first.values, t}, e.second);
                  if (!fresh) {
                    it->second = {std::min(it->second.lo, e.second.lo),
                                  std::max(it->second.hi, e.second.hi)};
                  }
                });
              }
            },
            seed);
      });
  if (!seeds.element_any && !seeds.wildcard_any) return open_content_step(m, local, ns, target);
  AutomatonConfiguration seed;
  if (version != XsdVersion::V1_0) {
    seed = seeds.element_any ? std::move(seeds.element) : std::move(seeds.wildcard);
  } else {
    seed = std::move(seeds.element);
    // An unmatched side is still a valid empty configuration, so merging needs no check of the
    // flags.
    merge_into(seed, std::move(seeds.wildcard));
  }
  if (!std::holds_alternative<PlainConfiguration>(seed)) {
    // The seeds hold bare consume targets, which are expanded before they become the new
    // configuration. Expansion can fail; returning before the assignment leaves the matcher in its
    // state before this child.
    auto closed = expand_configurations(std::move(seed), *m.core);
    if (!closed) return closed.error();
    seed = std::move(*closed);
  }
  m.configuration = std::move(seed);
  if (scan.element_outcome) return *scan.element_outcome;
  return *scan.wildcard_outcome;
}

StepOutcome step_all(AllGroupMatcher& m, NameId local, std::optional<NameId> ns,
                     std::optional<NameId> target, const SubstitutionMap* subs) {
  const AllGroupModel& model = *m.model;
  // Once the suffix has begun, members are no longer tried, so a later child can go only to the
  // open content.
  if (!m.in_suffix) {
    // Two passes let an element member win over a wildcard member whatever their order in the
    // model.
    for (const bool elements : {true, false}) {
      for (std::size_t i = 0; i < model.members.size(); ++i) {
        const AllMember& member = model.members[i];
        if (std::holds_alternative<ElementTerm>(member.label) != elements) continue;
        // A member at its maximum is passed over rather than failing the step, so another member
        // or a wildcard can still take the child. With max 2 and a count of 2, the third such
        // child moves on.
        if (member.max.bounded && m.counts[i] >= member.max.value) continue;
        if (!label_matches(member.label, local, ns, target, subs)) continue;
        ++m.counts[i];
        return outcome_of(member.label, local, ns);
      }
    }
  }
  const auto& open = model.open_content;
  if (!open || !open->wildcard || open->mode == OpenContent::None) return NoMatch{};
  StepMatch match;
  match.process_contents = open->wildcard->process_contents;
  if (open->mode == OpenContent::Interleave) {
    return wildcard_admits(*open->wildcard, local, ns, target) ? StepOutcome{match}
                                                               : StepOutcome{NoMatch{}};
  }
  for (std::size_t i = 0; i < model.members.size(); ++i) {
    // Suffix content may start only when each member has reached its minimum. The counts stop
    // changing in the suffix, so this test keeps passing for later children.
    if (m.counts[i] < model.members[i].min) return NoMatch{};
  }
  if (!wildcard_admits(*open->wildcard, local, ns, target)) return NoMatch{};
  m.in_suffix = true;
  return match;
}

}  // namespace

// The namespace test and the list of disallowed names must both let the child through. The list is
// compared by full name, so the same local name in another namespace is unaffected.
bool wildcard_admits(const WildcardTerm& wildcard, NameId local, std::optional<NameId> ns,
                     std::optional<NameId> target_namespace) {
  if (!namespace_admits(wildcard.namespace_test, ns, target_namespace)) return false;
  const QName name{ns, local};
  return std::find(wildcard.disallowed.begin(), wildcard.disallowed.end(), name) ==
         wildcard.disallowed.end();
}

// The substitution map matters only to element terms and the target namespace only to wildcards;
// each is ignored for the other kind.
bool label_matches(const TermLabel& label, NameId local, std::optional<NameId> ns,
                   std::optional<NameId> target_namespace, const SubstitutionMap* substitutions) {
  if (const auto* e = std::get_if<ElementTerm>(&label)) {
    return element_matches(*e, local, ns, substitutions);
  }
  return wildcard_admits(std::get<WildcardTerm>(label), local, ns, target_namespace);
}

// The matcher gets its own copy of the initial configuration, which the steps then change, so one
// compiled automaton can start many matchers.
ContentMatcher start_content_matcher(const ContentAutomaton& automaton) {
  if (const auto* a = std::get_if<AutomatonContent>(&automaton)) {
    return AutomatonMatcher{a->core, a->initial, a->open_content};
  }
  const auto& all = std::get<AllGroupContent>(automaton);
  // Counts run parallel to the model's members, and step_all indexes both with the same i.
  return AllGroupMatcher{all.model, std::vector<std::uint32_t>(all.model->members.size(), 0),
                         false};
}

StepOutcome step_automaton(ContentState& state, NameId local, std::optional<NameId> ns,
                           std::optional<NameId> target_namespace, XsdVersion version,
                           const SubstitutionMap* substitutions) {
  auto* matcher = std::get_if<ContentMatcher>(&state.value);
  // A state without a matcher takes no child, while matcher_is_accepting calls it complete: such
  // content is valid only as long as no child is offered.
  if (!matcher) return NoMatch{};
  if (auto* a = std::get_if<AutomatonMatcher>(matcher)) {
    return step_matcher(*a, local, ns, target_namespace, version, substitutions);
  }
  return step_all(std::get<AllGroupMatcher>(*matcher), local, ns, target_namespace, substitutions);
}

// Writes one record per state, in state order, so a state's number is also its record's index. An
// element with local name 9, namespace 3, no declaration and a simple type of index 4, version 1
// gives kind 1, marks 5 and fields 9, 3, 0, 0, 4, 1.
std::string laid_label_records(const Fragment& automaton) {
  std::string out;
  out.reserve(automaton.states.size() * kLaidLabelSize);
  for (const FragmentState& s : automaton.states) {
    const auto* e = s.label ? std::get_if<ElementTerm>(&*s.label) : nullptr;
    std::uint8_t marks = 0;
    // Parts that are absent stay 0, and the marks alone tell them from a real 0.
    std::uint32_t fields[6] = {};
    if (e) {
      fields[0] = e->name.local;
      if (e->name.namespace_id) {
        marks |= kLaidNamespace;
        fields[1] = *e->name.namespace_id;
      }
      if (e->declaration) {
        marks |= kLaidDeclaration;
        fields[2] = e->declaration->index;
        fields[3] = e->declaration->version;
      }
      if (e->type) {
        marks |= kLaidType;
        if (e->type->is_complex()) marks |= kLaidComplexType;
        fields[4] = e->type->index;
        fields[5] = e->type->version;
      }
    }
    // A wildcard is written as kind 2 with no details, which sends the reader back to the
    // automaton for its test.
    out.push_back(static_cast<char>(!s.label ? 0 : e ? 1 : 2));
    out.push_back(static_cast<char>(marks));
    // Two filler bytes put the first field at offset 4, where the readers expect it.
    out.append(2, '\0');
    for (const std::uint32_t f : fields) base::append_le32(out, f);
  }
  return out;
}

bool matcher_is_accepting(const ContentState& state) {
  const auto* matcher = std::get_if<ContentMatcher>(&state.value);
  if (!matcher) return true;
  if (const auto* a = std::get_if<AutomatonMatcher>(matcher)) {
    return state_set_contains(a->configuration, *a->core);
  }
  const auto& m = std::get<AllGroupMatcher>(*matcher);
  const AllGroupModel& model = *m.model;
  // An emptiable group is complete with no member counted, even if members have minimums above 0.
  // As soon as one is counted, all the minimums apply.
  if (model.emptiable &&
      std::all_of(m.counts.begin(), m.counts.end(), [](std::uint32_t c) { return c == 0; })) {
    return true;
  }
  for (std::size_t i = 0; i < model.members.size(); ++i) {
    // Maximums need no test here because step_all never counts a member beyond its own.
    if (m.counts[i] < model.members[i].min) return false;
  }
  return true;
}

}  // namespace corvel
