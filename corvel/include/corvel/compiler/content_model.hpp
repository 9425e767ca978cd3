// The content-model compiler: the content of one complex type of a built schema set as a
// nondeterministic automaton with occurrence counters, built Thompson style from fragments.
//
//   auto model = compile_content_model(set, *set.complex_types.get(key), /*upa_mode=*/false);
//   if (!model) return to_string(model.error());   // "unresolved group reference: {a}g"
//   // model->form: a Fragment, an all-group member list, or a Fragment with open content
//   auto automaton = build_content_automaton(std::move(*model));   // content_automaton.hpp
//
// Small occurrence ranges (bounds up to kMaxUnrolledOccurrences) are unrolled into copies,
// larger ones become one counted loop with an `OccurrenceCounter`, so maxOccurs 1000 costs
// three states. In UPA mode every range is compressed to at most 2 before compiling, which
// keeps the automata of the unique particle attribution check small.
//
// Compilation only reads the schema set; all state lives in one call, so types may be
// compiled on several threads at once. Fragments and compiled models are plain values.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "corvel/arenas/schema_set.hpp"
#include "corvel/schema/content_model_error.hpp"

namespace corvel {

// ---------------------------------------------------------------------------------------
// Labels

// The namespace test of a compiled wildcard. Other and TargetNamespace are relative to the
// target namespace of the complex type that owns the automaton, supplied when matching.
struct TermNamespaceTest {
  enum class Code : std::uint32_t {
    Any = 0,
    Other = 1,            // present and not the owner's target namespace
    TargetNamespace = 2,  // the owner's target namespace (absent equals absent)
    Local = 3,            // absent
    Enumeration = 4,      // in `set`
    Not = 5,              // not in `set`
  };
  Code code = Code::Any;
  std::vector<std::optional<NameId>> set;  // Enumeration and Not; absent = no namespace
  friend bool operator==(const TermNamespaceTest&, const TermNamespaceTest&) = default;
};

// An element particle: the child's expanded name, and what governs a matched child.
struct ElementTerm {
  QName name;
  std::optional<ElementKey> declaration;
  std::optional<TypeKey> type;  // only without a declaration
  friend bool operator==(const ElementTerm&, const ElementTerm&) = default;
};

// A wildcard particle (xs:any) or an open-content wildcard.
struct WildcardTerm {
  TermNamespaceTest namespace_test;
  std::vector<QName> disallowed;  // notQName expanded; these names never match
  ProcessContents process_contents = ProcessContents::Strict;
  friend bool operator==(const WildcardTerm&, const WildcardTerm&) = default;
};

using TermLabel = std::variant<ElementTerm, WildcardTerm>;

// ---------------------------------------------------------------------------------------
// Fragments (a partial automaton with one entry and one exit)

enum class TransitionKind : std::uint16_t {
  Epsilon = 0,           // move without consuming input
  Consume = 1,           // consume a child that the source state's label matches
  CounterEnter = 2,      // counter := 0
  CounterIncrement = 3,  // one pass of the loop body is done: counter + 1
  CounterRepeat = 4,     // another pass, while counter < max
  CounterExit = 5,       // leave the loop, once counter >= min (counter := 0)
};

// One transition in one 64-bit word: target (bits 32-63), counter (16-31), kind (0-15).
struct Transition {
  std::uint64_t word = 0;

  static Transition make(TransitionKind kind, std::uint32_t target, std::uint16_t counter = 0) {
    return {(std::uint64_t{target} << 32) | (std::uint64_t{counter} << 16) |
            static_cast<std::uint16_t>(kind)};
  }
  TransitionKind kind() const { return static_cast<TransitionKind>(word & 0xFFFF); }
  std::uint16_t counter() const { return static_cast<std::uint16_t>((word >> 16) & 0xFFFF); }
  std::uint32_t target() const { return static_cast<std::uint32_t>(word >> 32); }
  friend bool operator==(const Transition&, const Transition&) = default;
};

struct OccurrenceCounter {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  bool body_nullable = false;
  friend bool operator==(const OccurrenceCounter&, const OccurrenceCounter&) = default;
};

// The transitions of a state, in order: most states have one or two, which are held inline,
// so that an automaton read from an image takes no allocation per state.
class TransitionList {
 public:
  TransitionList() = default;
  TransitionList(const TransitionList& other) { *this = other; }
  TransitionList(TransitionList&& other) noexcept { *this = std::move(other); }
  TransitionList& operator=(const TransitionList& other) {
    if (this == &other) return *this;
    clear();
    reserve(other.size_);
    for (const Transition& t : other) push_back(t);
    return *this;
  }
  TransitionList& operator=(TransitionList&& other) noexcept {
    if (this == &other) return *this;
    heap_ = std::move(other.heap_);
    capacity_ = other.capacity_;
    size_ = other.size_;
    inline_ = other.inline_;
    other.capacity_ = kInline;
    other.size_ = 0;
    return *this;
  }
  ~TransitionList() = default;

  void push_back(Transition t) {
    if (size_ == capacity_) reserve(std::size_t{capacity_} * 2);
    data()[size_++] = t;
  }
  void reserve(std::size_t n) {
    if (n <= capacity_) return;
    auto grown = std::make_unique<Transition[]>(n);
    std::copy(begin(), end(), grown.get());
    heap_ = std::move(grown);
    capacity_ = static_cast<std::uint32_t>(n);
  }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Transition& operator[](std::size_t i) const { return data()[i]; }
  Transition* begin() { return data(); }
  Transition* end() { return data() + size_; }
  const Transition* begin() const { return data(); }
  const Transition* end() const { return data() + size_; }
  friend bool operator==(const TransitionList& a, const TransitionList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static constexpr std::uint32_t kInline = 2;
  Transition* data() { return heap_ ? heap_.get() : inline_.data(); }
  const Transition* data() const { return heap_ ? heap_.get() : inline_.data(); }

  std::array<Transition, kInline> inline_{};
  std::unique_ptr<Transition[]> heap_;
  std::uint32_t capacity_ = kInline;
  std::uint32_t size_ = 0;
};

struct FragmentState {
  // A labelled state is the source of exactly one Consume transition.
  std::optional<TermLabel> label;
  TransitionList transitions;         // in order; operations append
  std::optional<SourceRef> position;  // the particle or group it belongs to
  std::uint32_t number = 0;           // always its index in Fragment::states
};

struct Fragment {
  std::vector<FragmentState> states;
  std::vector<OccurrenceCounter> counters;
  std::size_t start = 0;
  std::size_t end = 0;    // the accept state once the fragment is a whole model
  bool nullable = false;  // accepts the empty sequence (computed from the operands)
};

// Ranges whose relevant bound is at most this are unrolled; larger ones are counted.
constexpr std::uint32_t kMaxUnrolledOccurrences = 16;

// The fragment algebra. Every operation consumes its operands and returns a new fragment;
// none can fail.
Fragment term_fragment(TermLabel label, std::optional<SourceRef> position);
Fragment empty_fragment();
Fragment concatenate(Fragment a, Fragment b);
Fragment alternate(Fragment a, Fragment b);
Fragment plus(Fragment f);
Fragment star(Fragment f);
Fragment optional(Fragment f);
Fragment clone(const Fragment& f);
Fragment repeat_exact(Fragment f, std::uint32_t n);
Fragment unrolled_repetition(Fragment f, std::uint32_t min, MaxOccurs max);
Fragment counted_repetition(Fragment f, std::uint32_t min, std::uint32_t max);
// The occurrence range of a particle; min must not exceed a bounded max.
Fragment apply_occurrence(Fragment f, std::uint32_t min, MaxOccurs max);

// ---------------------------------------------------------------------------------------
// Compiled models

// Of a complex type: empty, simple, element-only or mixed content.
enum class ContentKind : std::uint8_t { Empty = 0, Simple = 1, ElementOnly = 2, Mixed = 3 };

// XSD 1.1 open content attached to a compiled model.
struct OpenContent {
  enum Mode : std::uint8_t { None = 0, Interleave = 1, Suffix = 2 };
  std::uint8_t mode = None;
  std::optional<WildcardTerm> wildcard;  // ##defined and ##definedSibling already expanded
};

// One particle of an xs:all group.
struct AllMember {
  TermLabel label;
  std::uint32_t min = 1;
  MaxOccurs max;
  std::optional<SourceRef> position;
};

// The content of a type that is an xs:all group.
struct AllGroupModel {
  std::vector<AllMember> members;
  bool emptiable = false;  // the xs:all particle has minOccurs 0
  std::optional<OpenContent> open_content;
};

// A fragment together with the open content that applies to it.
struct OpenFragment {
  Fragment fragment;
  OpenContent open_content;
};

using CompiledContentModel = std::variant<Fragment, AllGroupModel, OpenFragment>;

// The content model of one complex type. Pure: reads the set only. The first error met in
// particle order is returned and no model is produced.
base::Result<CompiledContentModel, ContentModelCompileError> compile_content_model(
    const SchemaSet& set, const ComplexTypeDef& type, bool upa_mode);

// The content kind of a complex type, following the base chain where the content is
// inherited through extension.
ContentKind effective_content_kind(const SchemaSet& set, const ComplexTypeDef& type);

// ---------------------------------------------------------------------------------------
// Wildcards, sibling names and open content

// A wildcard test anchored to a concrete target namespace: Other becomes Not {T, absent}
// (Not {absent} without T), TargetNamespace becomes Enumeration {T}; others unchanged.
TermNamespaceTest anchor_namespace_test(TermNamespaceTest test, std::optional<NameId> target);

// Every global element declaration's expanded name, once per name.
std::vector<QName> global_element_names(const SchemaSet& set);

// Appends the names of the transitive substitution-group members of a declaration (the
// declaration itself left out), each once.
void add_substitution_member_names(const SchemaSet& set, ElementKey key, std::vector<QName>& out);

// Complex content without particle (or an effectively empty one under XSD 1.1 rules) and
// not mixed; empty content; simple content never.
bool content_is_empty(const ContentDef& content);

}  // namespace corvel
