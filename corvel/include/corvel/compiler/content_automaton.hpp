// The executable content model of a complex type and its execution, one child at a time.
//
//   PreparedContentModels prepared = prepare_content_models(set);   // before validating
//   ContentState state{start_content_matcher(prepared.automata.at(key))};
//   StepOutcome o = step_automaton(state, child_local, child_ns, owner_target_ns,
//                                  set.xsd_version, &prepared.substitutions);
//   if (std::holds_alternative<StepMatch>(o)) ...           // governs the child
//   bool complete = matcher_is_accepting(state);             // at the element's end
//
// The automaton is never made deterministic: a matcher moves the whole set of active
// configurations at once. Its form is chosen once per automaton from its counters: a plain
// state set (no counters), counter vectors, or states with an interval of one counter whose
// body can pass without input. Closing a configuration set over the transitions that consume
// nothing runs under two constant limits, kMaxActiveCounterConfigurations and
// kMaxEpsilonClosureWork, both when the automaton is built and at every step; passing one
// is the value ExecutionLimitExceeded, never unbounded work.
//
// Sharing: a ContentAutomaton and its AutomatonCore are read-only once built and may be used
// by matchers on several threads (the successor table, and the automaton of a core read from a
// schema image, are filled once, lazily, under a once-flag). A ContentMatcher belongs to the one
// thread that validates its document.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/once.hpp"
#include "base/result.hpp"
#include "corvel/compiler/content_model.hpp"
#include "corvel/compiler/substitution_map.hpp"

namespace corvel {

constexpr std::uint64_t kMaxActiveCounterConfigurations = 262'144;
constexpr std::uint64_t kMaxEpsilonClosureWork = 4'194'304;

enum class ExecutionLimitKind : std::uint8_t {
  ActiveCounterConfigurations = 0,  // "active counter configurations"
  EpsilonClosureWork = 1,           // "epsilon-closure work units"
};

struct ExecutionLimitExceeded {
  std::uint64_t observed = 0;
  std::uint64_t limit = 0;
  ExecutionLimitKind kind = ExecutionLimitKind::ActiveCounterConfigurations;
};

// "content-model execution limit exceeded: {observed} {kind} > {limit} allowed".
std::string to_string(const ExecutionLimitExceeded& e);

// A set of state numbers as a bit set; states 0-255 live inline without allocation.
class StateSet {
 public:
  StateSet() = default;
  // Empty, sized for an automaton of that many states (heap form beyond 256).
  explicit StateSet(std::size_t states);
  static StateSet single(std::size_t states, std::uint32_t state);

  bool insert(std::uint32_t state);  // true when it was new
  bool contains(std::uint32_t state) const;
  void unite(const StateSet& other);
  bool empty() const;
  // Adds the members of word w, states w * 64 up to w * 64 + 63.
  void add_word(std::size_t w, std::uint64_t bits) {
    if (bits) *word_ptr(w) |= bits;
  }
  bool is_inline() const { return !heap_form_; }
  std::size_t word_count() const { return heap_form_ ? heap_.size() : inline_.size(); }
  std::uint64_t word(std::size_t i) const {
    return heap_form_ ? (i < heap_.size() ? heap_[i] : 0) : (i < 4 ? inline_[i] : 0);
  }
  // Calls f(state) for every member in ascending order.
  template <class F>
  void for_each(F&& f) const {
    const std::size_t n = word_count();
    for (std::size_t w = 0; w < n; ++w) {
      std::uint64_t bits = word(w);
      while (bits) {
        const int b = __builtin_ctzll(bits);
        f(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(b)));
        bits &= bits - 1;
      }
    }
  }
  friend bool operator==(const StateSet& a, const StateSet& b);

 private:
  std::uint64_t* word_ptr(std::size_t w);
  std::array<std::uint64_t, 4> inline_{};
  std::vector<std::uint64_t> heap_;
  bool heap_form_ = false;
};

enum class ConfigurationForm : std::uint8_t {
  Plain = 0,               // no counters: a state set
  CounterVectors = 1,      // (counter values, state)
  SingleCounterRange = 2,  // one counter with a nullable body: state -> [lo, hi]
  PinnedCounterRange = 3,  // (state, values) -> [lo, hi] of the pinned counter
};

struct CounterInterval {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  friend bool operator==(const CounterInterval&, const CounterInterval&) = default;
};

struct VectorConfiguration {
  std::vector<std::uint32_t> values;
  std::uint32_t state = 0;
  friend bool operator==(const VectorConfiguration&, const VectorConfiguration&) = default;
};
struct VectorConfigurationHash {
  std::size_t operator()(const VectorConfiguration& c) const;
};

struct PlainConfiguration {
  StateSet states;
};
struct VectorsConfiguration {
  std::unordered_set<VectorConfiguration, VectorConfigurationHash> entries;
};
struct SingleRangeConfiguration {
  std::unordered_map<std::uint32_t, CounterInterval> entries;
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  bool body_nullable = false;
};
struct PinnedRangeConfiguration {
  std::unordered_map<VectorConfiguration, CounterInterval, VectorConfigurationHash> entries;
  std::uint32_t pinned = 0;
  std::uint32_t counter_count = 0;
};

using AutomatonConfiguration = std::variant<PlainConfiguration, VectorsConfiguration,
                                            SingleRangeConfiguration, PinnedRangeConfiguration>;

ConfigurationForm configuration_form(const AutomatonConfiguration& c);
// The number of active configurations (states, entries or keys).
std::size_t configuration_size(const AutomatonConfiguration& c);

// The compiled automaton of a model and its lazily filled successor table.
class AutomatonCore {
 public:
  explicit AutomatonCore(Fragment automaton)
      : state_count_(automaton.states.size()),
        accept_state_(static_cast<std::uint32_t>(automaton.end)),
        automaton_(std::move(automaton)) {}
  // The core of an automaton that is read on first use (from a schema image): its size and
  // accept state, the source that yields it with exactly that many states, and the successor
  // closures the image lays out (laid_successor_words).
  AutomatonCore(std::size_t state_count, std::uint32_t accept_state,
                std::function<Fragment()> source, std::string_view laid_successors = {},
                std::string_view laid_labels = {})
      : state_count_(state_count),
        accept_state_(accept_state),
        source_(std::move(source)),
        laid_successors_(laid_successors),
        laid_labels_(laid_labels) {}

  const Fragment& automaton() const {
    if (source_) base::call_once(automaton_once_, [this] { automaton_ = source_(); });
    return automaton_;
  }
  std::size_t state_count() const { return state_count_; }
  std::uint32_t accept_state() const { return accept_state_; }
  // The states' labels as a schema image lays them out (laid_label_records), kLaidLabelSize
  // bytes per state; empty for a core built here, and not used where its size is another.
  std::string_view laid_labels() const { return laid_labels_; }

 private:
  friend const StateSet& successor_closure(const AutomatonCore& core, std::uint32_t state);
  friend void add_successor_closure(const AutomatonCore& core, std::uint32_t state, StateSet& into);
  // Each state's closure, made when a step first leaves that state: an instance leaves few of
  // the states of a large schema's automata.
  struct Successors {
    explicit Successors(std::size_t states) : ready(states), closures(states) {}
    std::vector<std::atomic<bool>> ready;
    std::vector<StateSet> closures;
    std::mutex mutex;  // held while a closure is made
  };
  std::size_t state_count_;
  std::uint32_t accept_state_;
  std::function<Fragment()> source_;
  std::string_view laid_successors_;
  std::string_view laid_labels_;
  mutable base::OnceFlag automaton_once_;
  mutable Fragment automaton_;
  mutable base::OnceFlag successors_once_;
  mutable std::unique_ptr<Successors> successors_;
};

// The epsilon closure of the targets of a state's Consume transitions. Made on the first call
// for that state, from any thread; later calls return the same set. A core read from a schema
// image takes it from the image's layout instead of making it.
const StateSet& successor_closure(const AutomatonCore& core, std::uint32_t state);

// Adds a state's successor closure to a set sized for the automaton: straight from the image's
// layout where it fits, without keeping it, else as successor_closure has it.
void add_successor_closure(const AutomatonCore& core, std::uint32_t state, StateSet& into);

// The successor closures of an automaton as a schema image lays them out, to be used where
// they lie: each state's closure in state order, as (states + 63) / 64 little-endian 64-bit
// words (none for a state without a Consume transition).
std::string laid_successor_words(const AutomatonCore& core);

// The labels of an automaton's states as a schema image lays them out, so that a plain state
// set is stepped without reading the automaton: per state, kLaidLabelSize bytes of a kind (0
// no label, 1 an element term, 2 a wildcard, which the automaton itself holds), the bits of
// the element term's present fields (namespace 1, declaration 2, type 4, complex type 8), two
// zero bytes, then the little-endian 32-bit local name, namespace, declaration index and
// version, type index and version (0 where a field is absent).
inline constexpr std::size_t kLaidLabelSize = 28;
std::string laid_label_records(const Fragment& automaton);

// The closure over Epsilon transitions of one state, of a set, or of a state's Consume
// targets. No limits (the Plain form has none).
StateSet epsilon_closure(const AutomatonCore& core, std::uint32_t state);
StateSet epsilon_closure(const AutomatonCore& core, const StateSet& seeds);
StateSet consume_closure(const AutomatonCore& core, std::uint32_t state);

// The closure of a seed under every transition except Consume, in the seed's form, under
// both limits.
base::Result<AutomatonConfiguration, ExecutionLimitExceeded> expand_configurations(
    AutomatonConfiguration seed, const AutomatonCore& core);

// Chooses the form and closes the start state's seed.
base::Result<AutomatonConfiguration, ExecutionLimitExceeded> build_nfa(const AutomatonCore& core);

// Whether any active configuration is at the accept state (counter values not re-tested).
bool state_set_contains(const AutomatonConfiguration& c, const AutomatonCore& core);

struct AutomatonContent {
  std::optional<OpenContent> open_content;
  AutomatonConfiguration initial;
  std::shared_ptr<const AutomatonCore> core;
};
struct AllGroupContent {
  std::shared_ptr<const AllGroupModel> model;
};
using ContentAutomaton = std::variant<AutomatonContent, AllGroupContent>;

base::Result<ContentAutomaton, ExecutionLimitExceeded> build_content_automaton(
    CompiledContentModel model);

// The automata of a set's complex types, by type. A table read from a schema image keeps
// each automaton's text there and reads it when the type is first looked up, from any
// thread; an instance meets few of a large schema's types. The entries lie in one array in
// ascending key order; a table read from an image keeps its keys in the image's rows, looked
// up where they lie, so that reading it takes no work per type.
class AutomatonTable {
 public:
  AutomatonTable() = default;
  AutomatonTable(AutomatonTable&&) noexcept = default;
  AutomatonTable& operator=(AutomatonTable&&) noexcept = default;
  ~AutomatonTable();

  // The automaton of a type; null for a type without one, or whose text is damaged.
  const ContentAutomaton* find(ComplexTypeKey key) const;
  const ContentAutomaton& at(ComplexTypeKey key) const;  // throws std::out_of_range
  bool contains(ComplexTypeKey key) const;
  std::size_t size() const;
  void insert_or_assign(ComplexTypeKey key, ContentAutomaton automaton);
  // The keys in ascending order.
  std::vector<ComplexTypeKey> keys() const;

 private:
  friend struct SchemaImageAccess;  // writes the entries and leaves them in an image
  struct Entry {
    Entry() = default;
    explicit Entry(ComplexTypeKey k) : key(k) {}
    // Moved only while the table is changed, never while it is read: an entry not read yet
    // stays to be read from its text.
    Entry(Entry&& other) noexcept
        : key(other.key),
          text(other.text),
          read(other.read.load(std::memory_order_relaxed)),
          automaton(std::move(other.automaton)) {}
    Entry& operator=(Entry&&) = delete;
    ~Entry() = default;

    ComplexTypeKey key;
    std::string_view text;  // in the image, for an entry still to be read
    mutable base::OnceFlag once;
    mutable std::atomic<bool> read{false};  // spares later lookups the once-flag's call
    mutable std::optional<ContentAutomaton> automaton;
  };
  // What reading a row of an image's table left.
  struct Pending {
    mutable base::OnceFlag once;
    mutable std::atomic<bool> read{false};
    mutable std::optional<ContentAutomaton> automaton;
  };
  // A table in an image: per automaton a row of kRow bytes (its key's index and version
  // and the end of its text, little-endian 32-bit numbers), ascending by key, then the texts.
  struct Laid {
    static constexpr std::size_t kRow = 12;
    std::string_view rows;
    std::string_view texts;
    std::size_t size = 0;
    std::unique_ptr<Pending[]> pending;  // by row
  };
  // Entries compare by index, then version.
  static std::uint64_t order(ComplexTypeKey k) { return std::uint64_t{k.index} << 32 | k.version; }
  const Entry* entry(ComplexTypeKey key) const;
  // The row of a key in the image's table, or its size.
  std::size_t laid_row(ComplexTypeKey key) const;
  ComplexTypeKey laid_key(std::size_t row) const;
  std::string_view laid_text(std::size_t row) const;
  // Turns a table read from an image into entries, before it is changed.
  void unlay();
  using Read = std::function<std::optional<ContentAutomaton>(std::string_view)>;
  std::vector<Entry> entries_;        // ascending by order(key)
  std::unique_ptr<Laid> laid_;        // for a table read from an image, instead of entries_
  std::shared_ptr<const Read> read_;  // none for a table built here
};

// The content models of every complex type of a set with element-only or mixed content,
// for one validation run, with the set's substitution map.
struct PreparedContentModels {
  const SchemaSet* set = nullptr;
  AutomatonTable automata;
  std::unordered_map<ComplexTypeKey, std::string> failures;  // compile or limit error text
  SubstitutionMap substitutions;
};

PreparedContentModels prepare_content_models(const SchemaSet& set);

// --- execution ---

struct AutomatonMatcher {
  std::shared_ptr<const AutomatonCore> core;
  AutomatonConfiguration configuration;
  std::optional<OpenContent> open_content;
};
struct AllGroupMatcher {
  std::shared_ptr<const AllGroupModel> model;
  std::vector<std::uint32_t> counts;  // per member
  bool in_suffix = false;
};
using ContentMatcher = std::variant<AutomatonMatcher, AllGroupMatcher>;

// The content-model state of one open element.
struct ContentState {
  // Simple content, no type, or a skipped element: every child is refused.
  struct NoContentModel {};
  // Empty content; also a fresh frame and a type whose preparation failed.
  struct EmptyContent {};
  std::variant<EmptyContent, NoContentModel, ContentMatcher> value;
};

struct NoMatch {};
struct StepMatch {
  std::optional<TypeKey> type;
  std::optional<ElementKey> element;
  std::optional<ProcessContents> process_contents;  // set when a wildcard matched
};
using StepOutcome = std::variant<NoMatch, StepMatch, ExecutionLimitExceeded>;

ContentMatcher start_content_matcher(const ContentAutomaton& automaton);

// Advances the matcher by one child element. No match and a passed limit leave the matcher
// as it was. `target_namespace` is that of the complex type whose model runs.
StepOutcome step_automaton(ContentState& state, NameId local, std::optional<NameId> ns,
                           std::optional<NameId> target_namespace, XsdVersion version,
                           const SubstitutionMap* substitutions);

// The content is complete (a state without automaton always is).
bool matcher_is_accepting(const ContentState& state);

bool label_matches(const TermLabel& label, NameId local, std::optional<NameId> ns,
                   std::optional<NameId> target_namespace, const SubstitutionMap* substitutions);
bool wildcard_admits(const WildcardTerm& wildcard, NameId local, std::optional<NameId> ns,
                     std::optional<NameId> target_namespace);

}  // namespace corvel
