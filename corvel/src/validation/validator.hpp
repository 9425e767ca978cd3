// The state of one instance validation and the records its operations share.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/text_template.hpp"
#include "base/white_space.hpp"
#include "corvel/parser/identity_xpath.hpp"
#include "corvel/schema/schema_lookup.hpp"
#include "corvel/types/simple_value.hpp"
#include "corvel/types/typed_value.hpp"
#include "corvel/validation/instance_validator.hpp"

namespace corvel::validation {

// --- names ---

// An expanded name as three words: namespace flag (0 none, 1 present), namespace, local.
struct NameKey {
  std::uint32_t has_namespace = 0;
  NameId namespace_id = 0;
  NameId local = 0;
  static NameKey of(const QName& q) {
    return {q.namespace_id ? 1u : 0u, q.namespace_id.value_or(0), q.local};
  }
  static NameKey of(std::optional<NameId> ns, NameId local) { return of(QName{ns, local}); }
  friend bool operator==(const NameKey& a, const NameKey& b) {
    return a.local == b.local && a.has_namespace == b.has_namespace &&
           (!a.has_namespace || a.namespace_id == b.namespace_id);
  }
};
struct NameKeyHash {
  std::size_t operator()(const NameKey& k) const;
};
using NameKeySet = std::unordered_set<NameKey, NameKeyHash>;

// A small set of attribute names: 16 inline, a hash set beyond. Emptied in time of its inline
// part; a hash set that was used is replaced rather than emptied, since emptying clears every
// bucket it ever had.
class SeenAttributes {
 public:
  bool insert(const NameKey& n);  // true when new
  bool contains(const NameKey& n) const;
  void drain_into(SeenAttributes& target);
  void clear();

 private:
  std::array<NameKey, 16> inline_{};
  std::size_t inline_count_ = 0;
  NameKeySet overflow_;
};

// --- element frames and sibling positions ---

struct SiblingEntry {
  std::int32_t namespace_flag = 2;  // 0 absent, 1 present, 2 empty entry
  NameId namespace_id = 0;
  std::uint64_t count = 0;
  NameId local = 0;
  std::uint8_t slot = 0;
};

struct SiblingTable {
  std::vector<std::uint32_t> overflow;
  std::unordered_map<NameKey, std::uint32_t, NameKeyHash> overflow_index;
  std::array<std::uint32_t, 64> slots{};  // 0 empty, else entry index + 1
};

struct SiblingCounter {
  SiblingEntry first;
  std::vector<SiblingEntry> more;
  std::uint32_t last = 0;
  std::unique_ptr<SiblingTable> table;
  bool indexed = false;
};

// The 1-based position of the name among the counter's names so far.
std::uint64_t sibling_position(SiblingCounter& counter, std::optional<NameId> ns, NameId local);
void index_sibling_entry(SiblingCounter& counter, std::uint32_t entry);
// Empties a counter in place, keeping its table's storage.
void clear_sibling_counter(SiblingCounter& counter);

// The character data of an element: a view of the document while it is one piece of it (most
// values, an attachment of many megabytes among them), else the pieces joined in a buffer.
class CollectedText {
 public:
  void add(std::string_view text, TextPlace place) {
    if (!joined_ && place == TextPlace::Document && view_.empty()) {
      view_ = text;
      return;
    }
    if (!joined_) {
      buffer_.assign(view_);
      view_ = {};
      joined_ = true;
    }
    buffer_.append(text);
  }
  std::string_view view() const { return joined_ ? std::string_view(buffer_) : view_; }
  // Empties it for the next element; a buffer that a long text made large is given back.
  void clear() {
    view_ = {};
    joined_ = false;
    if (buffer_.capacity() > kKeptCapacity) {
      std::string().swap(buffer_);
    } else {
      buffer_.clear();
    }
  }

 private:
  static constexpr std::size_t kKeptCapacity = 1 << 16;
  std::string buffer_;
  std::string_view view_;
  bool joined_ = false;
};

struct ElementFrame {
  ContentState matcher;
  std::vector<std::string_view> diagnostic_codes;  // of the start tag, while it is assessed
  std::string base_uri;
  CollectedText collected_text;
  std::optional<NamespaceBindings> namespace_bindings;
  std::optional<NameId> namespace_id;
  std::optional<TypedValue> typed_value;
  SeenAttributes attribute_names;
  std::optional<ElementKey> declaration;
  std::uint64_t serial = 0;
  std::optional<TypeKey> governing_type;
  NameId local_name = 0;
  std::optional<NotationKey> notation;
  bool nilled = false;
  bool value_constraint_applied = false;
  bool child_not_full = false;
  bool child_attempted = false;
  bool attribute_not_full = false;
  bool attribute_attempted = false;
  bool assessed = false;
  bool base_uri_set = false;
  bool has_id_attribute = false;
  bool text_seen = false;
  bool child_seen = false;
  Validity validity = Validity::NotKnown;
  ProcessContents process_contents = ProcessContents::Strict;
  std::uint8_t xsi_type_used = 255;
  std::optional<ContentKind> content_kind;
};

// The frames of the open elements. A frame is set up in place for the next element and stays
// where it is when that element closes, to serve the next element at its depth with its
// buffers: no frame is ever moved.
class FrameStack {
 public:
  bool empty() const { return open_ == 0; }
  std::size_t size() const { return open_; }
  ElementFrame& back() { return frames_[open_ - 1]; }
  ElementFrame& operator[](std::size_t i) { return frames_[i]; }
  // The emptied frame for the next element, not yet open; its namespace bindings are left
  // for the caller to set (keeping their storage).
  ElementFrame& next();
  // Opens the frame that next() gave.
  void open() { ++open_; }
  // Closes the innermost frame; it stays valid until the next call of next().
  ElementFrame& close() { return frames_[--open_]; }

 private:
  std::deque<ElementFrame> frames_;  // references stay valid as it grows
  std::size_t open_ = 0;
};

struct PathStep {
  std::int32_t has_namespace = 0;
  NameId namespace_id = 0;
  std::uint64_t position = 1;
  NameId local = 0;
};

struct PendingIdref {
  std::string value;
  std::optional<SourceLocation> location;
  DiagnosticSubject subject;
  std::shared_ptr<const InstancePathNode> node;
};

// Texts hashed with the name table's keys, so that no document can choose colliding texts.
struct KeyedTextHash {
  const NameTable* table = nullptr;
  std::size_t operator()(std::string_view text) const;
};
using KeyedTextSet = std::unordered_set<std::string, KeyedTextHash>;

// --- identity constraints ---

struct AxisLevel {
  std::vector<std::uint32_t> pending;
  std::vector<std::uint32_t> matched;
  bool attribute_pending = false;
  bool descendant = false;
};

struct PathState {
  std::vector<AxisLevel> levels;
  std::uint32_t start = 0;
  bool descendant = false;
};

// The streaming matcher of one list of identity-path alternatives.
struct ActiveAxis {
  IdentityPaths paths;
  std::vector<PathState> states;
  std::int32_t depth = -1;
  bool active = false;
  bool matched_at_start = false;
  bool matched_at_end = false;
  bool matched_self = false;
};

bool start_axis(ActiveAxis& axis);
void advance_axis(ActiveAxis& axis, NameId local, NameId ns);
void skip_axis_level(ActiveAxis& axis);
void retreat_axis(ActiveAxis& axis);
// Whether an attribute name matches a pending attribute step of the axis's current level.
bool axis_matches_attribute(const ActiveAxis& axis, NameId local, NameId ns);

struct KeyFieldValue {
  bool present = false;
  std::string text;
  std::optional<TypedValue> value;
};
using KeyTuple = std::vector<KeyFieldValue>;

struct SelectedNode {
  std::vector<ActiveAxis> field_axes;
  KeyTuple values;
  std::vector<std::uint8_t> match_counts;
};

struct TableIndex {
  std::vector<std::uint8_t> categories;
  std::vector<std::int32_t> chain;
  std::unordered_map<std::uint64_t, std::int32_t> heads;
};

struct IdentityTable {
  std::vector<KeyTuple> rows;
  NameId name = 0;
  IdentityConstraintKind kind = IdentityConstraintKind::Key;
  TableIndex index;
};

using TableScope = std::unordered_map<IdentityConstraintKey, IdentityTable>;

struct CompiledIdentityConstraint {
  bool failed = false;
  IdentityPaths selector;
  std::vector<IdentityPaths> fields;
  IdentityConstraintKey key;
  IdentityConstraintKind kind = IdentityConstraintKind::Key;
  NameId name = 0;
  std::optional<IdentityConstraintKey> refer_target;
};

struct IdentityScope {
  ActiveAxis selector;
  std::vector<IdentityPaths> field_paths;
  std::vector<SelectedNode> selected;
  IdentityTable table;
  std::size_t field_count = 0;
  std::size_t owner_depth = 0;
  IdentityConstraintKey constraint;
  std::optional<IdentityConstraintKey> refer_target;
};

void select_node(IdentityScope& scope);
std::vector<std::size_t> match_attribute_fields(const IdentityScope& scope, NameId local,
                                                NameId ns);
// Stores (or, for a skipped attribute, only counts) a field value on the innermost selected
// node; true when the field had matched before.
bool capture_field_value(IdentityScope& scope, std::size_t field, const std::string* text,
                         const std::optional<TypedValue>* value);

bool key_values_equal(const KeyFieldValue& a, const KeyFieldValue& b);
bool find_key_tuple(const TableIndex& index, const std::vector<KeyTuple>& rows, const KeyTuple& t);
void index_key_row(TableIndex& index, const std::vector<KeyTuple>& rows, std::size_t row);
void merge_key_table(IdentityTable& destination, IdentityTable&& source);
void merge_table_scope(TableScope& destination, TableScope&& source);

// A deep copy of a typed value (values are immutable; shared parts stay shared).
TypedValue clone_typed_value(const TypedValue& value);

// The outcome of assessing one attribute.
struct AttributeAssessment {
  std::vector<std::string_view> codes;
  std::optional<std::string> normalized;
  std::optional<TypedValue> value;
  std::optional<AttributeKey> declaration;
  std::optional<TypeKey> declared_type;
  std::optional<TypeKey> member_type;
  Validity validity = Validity::NotKnown;
  ValidationAttempted attempted = ValidationAttempted::None;
};

// The value constraint of an element declaration read with its own type.
struct ValueConstraintValue {
  std::string constraint_text;
  std::optional<TypedValue> constraint_value;
};

// --- the validator ---

// One attribute use of a complex type as the validator applies it.
struct RuntimeAttributeUse {
  NameKey name;
  std::optional<AttributeKey> declaration;
  std::optional<std::string> default_value;
  std::optional<std::string> fixed_value;
  std::optional<SourceRef> value_constraint_source;
  // The fixed value an attribute is checked against: the use's own, else the declaration's.
  std::optional<std::string> checked_fixed;
  std::optional<SourceRef> checked_fixed_source;
  std::optional<TypeKey> type;
  AttributeUseKind use = AttributeUseKind::Optional;

  const std::optional<std::string>& value_constraint() const {
    return default_value ? default_value : fixed_value;
  }
};

// An xsi:type problem found while the element's frame is set up, reported once it is pushed.
struct PendingXsiError {
  std::string_view code;
  std::string message;
};

// One start tag while start_element decides what governs it.
// One step of a content model without counters, as the validator remembers it: the model, the
// states before, the child's name and the namespace of the type whose model runs. The same
// few steps repeat for every line of an invoice.
struct StepMemoKey {
  const AutomatonCore* core = nullptr;
  std::array<std::uint64_t, 4> states{};
  NameId local = 0;
  NameId ns = 0;
  NameId target = 0;
  std::uint8_t present = 0;  // 1: ns, 2: target
  friend bool operator==(const StepMemoKey&, const StepMemoKey&) = default;
};
struct StepMemoHash {
  std::size_t operator()(const StepMemoKey& k) const;
};
struct StepMemoEntry {
  StateSet after;
  StepMatch match;
  bool refused = false;  // no match: the states stay
};

struct StartTag {
  NameId local = 0;
  std::optional<NameId> ns;
  std::optional<std::string_view> xsi_type;
  std::optional<std::string_view> xsi_nil;
  const NamespaceBindings& bindings;
  std::vector<PendingXsiError> pending;
};

// A finding of an identity constraint, held back until the element's fields have closed, and
// the depth of the element that owns the constraint.
struct IdentityFinding {
  ValidationDiagnostic diagnostic;
  std::size_t owner_depth;
};

// The sink behind a caller's list: the first kMaxKeptDiagnostics in order, the others counted.
class DiagnosticList final : public DiagnosticSink {
 public:
  explicit DiagnosticList(std::vector<ValidationDiagnostic>& list) : list_(list) {}
  void add(ValidationDiagnostic diagnostic) override;
  bool keeps_diagnostics() const override { return list_.size() < kMaxKeptDiagnostics; }
  void note(std::string_view code, std::shared_ptr<const InstancePathNode> node) override;
  std::uint64_t not_kept() const { return not_kept_; }

 private:
  std::vector<ValidationDiagnostic>& list_;
  std::uint64_t not_kept_ = 0;
};

struct ValidatorImpl {
  ValidatorImpl(ParseLimits limits, SchemaSet& schema, const PreparedContentModels* models,
                DiagnosticSink& diagnostics, std::vector<ValidationWarning>& warnings,
                std::uint8_t options, ValidationRoot root);

  ParseLimits limits;
  std::optional<std::uint64_t> unresolved_xsi_type_element;
  FrameStack frames;
  std::vector<PathStep> path_steps;
  std::vector<SiblingCounter> sibling_counters;
  std::vector<std::shared_ptr<const InstancePathNode>> path_nodes;
  std::vector<IdentityScope> identity_scopes;
  std::vector<PendingIdref> pending_idrefs;
  std::vector<TableScope> table_scopes;
  // The schema-location hints seen so far: "namespace location" per xsi:schemaLocation pair
  // (neither token holds white space) and each xsi:noNamespaceSchemaLocation; a hint seen
  // before is never late. Looked up in constant time, as a document may hold any number.
  KeyedTextSet announced_locations;
  KeyedTextSet announced_no_namespace_locations;
  std::string base_uri;
  std::optional<SourceLocation> current_location;
  std::optional<ValidationDiagnostic> fatal;
  SchemaSet& schema;
  const SubstitutionMap* substitutions = nullptr;
  DiagnosticSink& diagnostics;
  std::vector<ValidationWarning>& warnings;  // the first kMaxKeptDiagnostics
  std::uint64_t warnings_not_kept = 0;
  std::unordered_map<NameId, SharedText> name_texts;
  std::array<std::pair<NameId, SharedText>, 2> recent_name_texts{};
  std::size_t next_recent_name_text = 0;
  std::unordered_map<StepMemoKey, StepMemoEntry, StepMemoHash> step_memo;
  // The step taken last (siblings often repeat one), an entry of step_memo, whose entries
  // stay where they are.
  const std::pair<const StepMemoKey, StepMemoEntry>* last_step = nullptr;
  std::optional<ContentState> any_type_matcher;  // the start of anyType's model
  struct GlobalLookup {
    std::optional<NameId> ns;
    NameId local = 0;
    std::optional<ElementKey> element;
  };
  std::optional<GlobalLookup> last_global_lookup;  // the last global element looked up
  std::unordered_map<IdentityConstraintKey, CompiledIdentityConstraint> identity_constraint_cache;
  const PreparedContentModels* content_models = nullptr;
  std::unordered_map<std::string, std::optional<std::uint64_t>> ids;
  std::unordered_map<NameKey, std::uint64_t, NameKeyHash> first_element_in_namespace;
  std::optional<std::optional<NameId>> last_element_namespace;  // of the last element started
  std::uint64_t element_serial = 0;
  std::optional<std::unordered_set<std::string>> unparsed_entities;
  std::uint64_t idrefs_checked = 0;
  std::optional<SimpleTypeKey> id_type;
  std::optional<QName> current_attribute;
  ValidationRoot validation_root;
  std::uint8_t options = kOfficialOptions;
  bool id_error_reported = false;
  ValidatorState state = ValidatorState::None;
  NameId base_name = 0;                // "base", for xml:base
  ConstantValueCache constant_values;  // default and fixed values, read once per validation
  // Per complex type, the attribute uses that its derivation chain leaves in force and that
  // an absent attribute makes a difference to (required, or with a default or fixed value), in
  // the order end_of_attributes applies them; worked out at the first element of the type.
  std::unordered_map<std::uint64_t, std::vector<RuntimeAttributeUse>> effective_uses;
  // Per simple type of an attribute, whether it is derived from xs:ID; found at its first use.
  std::unordered_map<std::uint64_t, bool> derived_from_id;

  bool xsd11() const { return is_xsd11(schema); }
  ComplexTypeKey any_type_key() const { return builtin_types(schema).any_type; }
  ElementFrame* top() { return frames.empty() ? nullptr : &frames.back(); }
  std::string local_text(NameId id) const { return name_string(schema.name_table, id); }

  // --- reporting (runtime.cpp) ---
  void report_error(std::string_view code, std::string message);
  // The same with the message written only when the sink may keep the diagnostic.
  template <typename Message>
  requires std::is_invocable_r_v<std::string, Message&>
  void report_error(std::string_view code, Message&& message) {
    if (diagnostics.keeps_diagnostics()) {
      report_error(code, std::string(message()));
    } else {
      note_error(code);
    }
  }
  // A diagnostic the sink does not keep: its code and path node only.
  void note_error(std::string_view code);
  void report_context_error(std::string_view text);
  void report_fatal(std::string_view code, std::string message);
  void push_diagnostic(ValidationDiagnostic d);
  // A finding of the element being closed, whose frame is already off the stack.
  void push_frame_diagnostic(ValidationDiagnostic d);
  // Whether another warning is kept; counts it when not (so build it only when true).
  bool keeps_warning();
  void stamp_location(ValidationDiagnostic& d);
  void attach_instance_path(ValidationDiagnostic& d);
  std::shared_ptr<const InstancePathNode> element_path_node();
  // The node of the current element, or of the current attribute below it.
  std::shared_ptr<const InstancePathNode> current_node();
  std::optional<std::pair<DiagnosticSubject, std::shared_ptr<const InstancePathNode>>>
  current_path_node();
  SharedText shared_name_text(NameId id);
  // The element's local name as messages quote it.
  std::string quoted_name(const StartTag& tag) const;
  // step_automaton, with the steps of content models without counters remembered.
  StepOutcome step_content(ContentState& content, NameId local, std::optional<NameId> ns,
                           std::optional<NameId> target);
  ValidationWarning build_warning(std::string_view code, std::string message);
  // The guard of the call order: false (after reporting) when the state refuses.
  bool allowed(std::initializer_list<ValidatorState> states, const char* message) {
    for (ValidatorState s : states) {
      if (state == s) return true;
    }
    return refuse_call(message);
  }
  bool refuse_call(const char* message);  // reports the call out of order; false

  // --- frames (frames.cpp) ---
  // The frame of the element that starts, set up in place; push_element_frame opens it.
  ElementFrame& acquire_element_frame(NameId local, std::optional<NameId> ns);
  void push_element_frame(ElementFrame& frame);

  // --- element start (element_start.cpp) ---
  ElementStartOutcome start_element(NameId local, std::optional<NameId> ns,
                                    std::optional<std::string_view> xsi_type,
                                    std::optional<std::string_view> xsi_nil,
                                    const NamespaceBindings& bindings);
  std::pair<ContentState, ContentKind> content_matcher_for_type(std::optional<TypeKey> type);
  // The parent's content model takes the child (`match`), refuses it or, through a skip
  // wildcard, skips it; an outcome when the start ends here.
  std::optional<ElementStartOutcome> take_parent_verdict(StartTag& tag, ElementFrame& parent,
                                                         std::optional<StepMatch>& match);
  // What governs the element, one function per source: the type stipulated for the validation
  // root, an element declaration, a match of the parent's model without declaration, the
  // root's own xsi:type; else the element is skipped or undeclared.
  ElementStartOutcome start_with_root_type(StartTag& tag);
  ElementStartOutcome start_with_declaration(StartTag& tag, ElementKey declaration,
                                             ProcessContents mode, bool root_name_mismatch);
  ElementStartOutcome start_with_match(StartTag& tag, ProcessContents mode,
                                       std::optional<TypeKey> match_type);
  ElementStartOutcome start_root_without_declaration(StartTag& tag, ProcessContents mode);
  ElementStartOutcome start_skipped(const StartTag& tag);
  ElementStartOutcome start_undeclared(const StartTag& tag, ProcessContents mode);
  ElementFrame& start_frame(const StartTag& tag);
  void use_any_type_matcher(ElementFrame& f);
  void report_xsi_type_problems(StartTag& tag);
  void advance_identity_scopes(NameId local, std::optional<NameId> ns, bool skipped);
  void activate_identity_constraints(ElementKey declaration);

  // --- identity constraints (identity.cpp) ---
  CompiledIdentityConstraint compile_identity_constraint(IdentityConstraintKey key);
  void capture_attribute_fields(const QName& name, const std::string& text,
                                const std::optional<TypedValue>& value, bool count_only);
  void end_identity_constraints(ElementFrame& f, bool complex,
                                const std::optional<TypedValue>& field_value);
  std::vector<IdentityFinding> close_identity_fields(const ElementFrame& f, bool complex,
                                                     const std::optional<TypedValue>& field_value);
  std::vector<IdentityScope> close_identity_scopes(TableScope& own_tables);
  bool check_keyrefs(const std::vector<IdentityScope>& keyrefs, const TableScope& own_tables);

  // --- attributes (attributes.cpp) ---
  void validate_attribute(QName name, std::string_view value);
  void validate_xsi_attribute(QName name, std::string_view value);
  bool validate_xsi_value(BuiltInType code, std::string_view text);
  void assess_xsi_type(std::string_view value, AttributeAssessment& a);
  void assess_xsi_schema_location(std::string_view value, AttributeAssessment& a);
  void assess_xsi_no_namespace_schema_location(std::string_view value, AttributeAssessment& a);
  AttributeAssessment assess_element_attribute(ComplexTypeKey type, QName name,
                                               std::string_view value);
  AttributeAssessment assess_attribute(ComplexTypeKey type, QName name, std::string_view raw);
  void check_qname_value_prefixes(AttributeAssessment& a, NameId local, std::string_view raw);
  void record_attribute_value(QName name, std::string_view raw, const AttributeAssessment& a);
  void end_of_attributes();

  // --- values (values.cpp) ---
  void note_decimal_capacity(const TypedValue& value);
  void note_seconds_capacity(const TypedValue& value, std::string_view raw);
  void register_id(const std::string& text, std::optional<std::uint64_t> owner);
  void queue_idref(std::string value);
  void register_id_values(const TypedValue& value, std::string_view raw,
                          std::optional<std::uint64_t> owner);
  bool check_entity_values(const TypedValue& value);
  std::optional<ValueConstraintValue> value_constraint_value(const ElementDecl& declaration);
  std::optional<ValueConstraintValue> effective_value_constraint(ElementKey key);

  // --- text and end (element_end.cpp) ---
  void validate_text(std::string_view text, TextPlace place);
  void validate_whitespace(std::string_view text, TextPlace place);
  Validity end_element();
  // The closed frame, or null when the call was refused.
  ElementFrame* finish_element();
  void finish_simple_value(ElementFrame& f, const ElementDecl* declaration);

  base::Status<ValidationRunError> end_validation();
};

// Messages from their patterns: each "{}" takes the next value; a "{}" inside a value stays.
using base::fill;

}  // namespace corvel::validation
