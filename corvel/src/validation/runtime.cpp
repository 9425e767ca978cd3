// The validator record, its call order, the recording of diagnostics with their instance
// paths, and the end of a validation.
#include "base/checksum.hpp"
#include "base/text_template.hpp"
#include "validation/validator.hpp"

namespace corvel {
namespace validation {
// Each finding goes through ValidatorImpl to one sink. While the sink keeps diagnostics, a full
// record is built with location, subject and path node; once it does not, only the code and node
// are passed on. Path nodes are made on demand from path_steps and shared between findings. The
// setters of InstanceValidator store the location and attribute that later reports read, so they
// must be called before the operation they describe. ID references are collected during the run
// and checked by end_validation, which comes last.
std::size_t NameKeyHash::operator()(const NameKey& k) const {
  // Adding 1 keeps a present namespace with id 0 apart from no namespace: absent gives 0, id 0
  // gives 1, id 4 gives 5. The id is ignored when the flag is 0, as in operator==, so equal keys
  // hash alike.
  const std::uint64_t ns = k.has_namespace ? std::uint64_t{k.namespace_id} + 1 : 0;
  return static_cast<std::size_t>(base::mix64(base::hash_key() ^ (ns << 32) ^ k.local));
}

std::size_t KeyedTextHash::operator()(std::string_view text) const {
  // The table must be set before the first lookup; a default-constructed hash holds a null
  // pointer.
  return static_cast<std::size_t>(hash_name(*table, text));
}

bool SeenAttributes::contains(const NameKey& n) const {
  for (std::size_t i = 0; i < inline_count_; ++i) {
    if (inline_[i] == n) return true;
  }
  // Testing for an empty overflow first spares the hash computation for elements with few
  // attributes.
  return !overflow_.empty() && overflow_.contains(n);
}

bool SeenAttributes::insert(const NameKey& n) {
  // This looks in both parts, so a name is never stored twice, once inline and once in the
  // overflow.
  if (contains(n)) return false;
  // The array fills first: names 1 to 16 go inline, and the 17th opens the hash set.
  if (inline_count_ < inline_.size()) {
    inline_[inline_count_++] = n;
  } else {
    overflow_.insert(n);
  }
  return true;
}

// Forms the union: names the target already has are dropped by its insert, and this set ends up
// empty.
void SeenAttributes::drain_into(SeenAttributes& target) {
  for (std::size_t i = 0; i < inline_count_; ++i) target.insert(inline_[i]);
  for (const NameKey& n : overflow_) target.insert(n);
  clear();
}

void SeenAttributes::clear() {
  // The old names stay in the array; the count alone decides which of them are read.
  inline_count_ = 0;
  if (!overflow_.empty()) overflow_ = {};
}

// --- construction ---

void DiagnosticList::add(ValidationDiagnostic diagnostic) {
  // The size is that of the caller's vector, so diagnostics already in it when the validator is
  // made use up part of the limit.
  if (list_.size() < kMaxKeptDiagnostics) {
    list_.push_back(std::move(diagnostic));
  } else {
    ++not_kept_;
  }
}

// Code and node are dropped, since this list reports only how many findings it could not hold.
void DiagnosticList::note(std::string_view, std::shared_ptr<const InstancePathNode>) {
  ++not_kept_;
}

// The schema, sink, warnings and models are held by reference or pointer, so they must outlive the
// validator.
ValidatorImpl::ValidatorImpl(ParseLimits limits_in, SchemaSet& schema_in,
                             const PreparedContentModels* models, DiagnosticSink& diagnostics_in,
                             std::vector<ValidationWarning>& warnings_in, std::uint8_t options_in,
                             ValidationRoot root)
    : limits(limits_in),
      schema(schema_in),
      diagnostics(diagnostics_in),
      warnings(warnings_in),
      content_models(models),
      validation_root(root),
      options(options_in) {
  // The sets are replaced here because their default hash has no name table to work with.
  announced_locations = KeyedTextSet(0, KeyedTextHash{&schema.name_table});
  announced_no_namespace_locations = KeyedTextSet(0, KeyedTextHash{&schema.name_table});
  // Stays null both without prepared models and when these hold no substitutions, so one null test
  // covers the two cases.
  if (models && !models->substitutions.empty()) substitutions = &models->substitutions;
  const BuiltinTypes& builtins = builtin_types(schema);
  id_type = builtin_type_key(builtins, BuiltInType::Id);
  base_name = intern(schema.name_table, "base");
}

// --- reporting ---

SharedText ValidatorImpl::shared_name_text(NameId id) {
  // A path node asks for its local name and its namespace: the last two are at hand.
  for (const auto& [recent_id, text] : recent_name_texts) {
    // The slots start as id 0 with a null text. Without the test of the text, name id 0 would
    // match an unused slot and return null.
    if (text && recent_id == id) return text;
  }
  auto it = name_texts.find(id);
  SharedText text;
  if (it != name_texts.end()) {
    text = it->second;
  } else {
    text = std::make_shared<const std::string>(schema.name_table.view(id));
    name_texts.emplace(id, text);
  }
  recent_name_texts[next_recent_name_text] = {id, text};
  // Flips between 0 and 1, so the next miss overwrites the older of the two entries. A hit returns
  // earlier and leaves the order alone.
  next_recent_name_text ^= 1;
  return text;
}

// Builds only the nodes not yet made: with three steps and one node, it adds those at indexes 1
// and 2, with depths 2 and 3. Nodes already there are taken as they are, so a node must be removed
// before its index is used for a different step.
std::shared_ptr<const InstancePathNode> ValidatorImpl::element_path_node() {
  while (path_nodes.size() < path_steps.size()) {
    const PathStep& step = path_steps[path_nodes.size()];
    auto node = std::make_shared<InstancePathNode>();
    node->step.kind = PathNodeStep::Kind::Element;
    node->step.local = shared_name_text(step.local);
    if (step.has_namespace == 1) node->step.namespace_name = shared_name_text(step.namespace_id);
    node->step.position = step.position;
    // Nodes are appended in step order, so the last one belongs to the enclosing element.
    node->parent = path_nodes.empty() ? nullptr : path_nodes.back();
    node->depth = node->parent ? node->parent->depth + 1 : 1;
    path_nodes.push_back(std::move(node));
  }
  // Indexed by the number of steps rather than taken from the back, as path_nodes may be the
  // longer of the two.
  return path_steps.empty() ? nullptr : path_nodes[path_steps.size() - 1];
}

std::shared_ptr<const InstancePathNode> ValidatorImpl::current_node() {
  auto element = element_path_node();
  // An attribute is named only below an element; with no open step the result is null even if an
  // attribute is set.
  if (!element || !current_attribute) return element;
  auto node = std::make_shared<InstancePathNode>();
  node->step.kind = PathNodeStep::Kind::Attribute;
  node->step.local = shared_name_text(current_attribute->local);
  if (current_attribute->namespace_id) {
    node->step.namespace_name = shared_name_text(*current_attribute->namespace_id);
  }
  // The attribute node hangs below the cached element node but is not cached itself, so path_nodes
  // stays in step with path_steps.
  node->parent = element;
  node->depth = element->depth + 1;
  return node;
}

std::optional<std::pair<DiagnosticSubject, std::shared_ptr<const InstancePathNode>>>
ValidatorImpl::current_path_node() {
  auto node = current_node();
  if (!node) return std::nullopt;
  const auto kind = node->step.kind == PathNodeStep::Kind::Attribute
                        ? DiagnosticSubject::Kind::Attribute
                        : DiagnosticSubject::Kind::Element;
  // The subject copies its names from the node, so it must be built before the node is moved into
  // the pair.
  DiagnosticSubject subject{kind, node->step.local, node->step.namespace_name};
  return std::pair{std::move(subject), std::move(node)};
}

void ValidatorImpl::attach_instance_path(ValidationDiagnostic& d) {
  // A diagnostic that already has a node or subject keeps it. This makes repeated calls harmless:
  // report_error and report_fatal attach the path before push_diagnostic does so again.
  if (d.detail && (d.detail->node || d.detail->subject.kind != DiagnosticSubject::Kind::None)) {
    return;
  }
  if (auto current = current_path_node()) {
    set_detail_subject(d, std::move(current->first));
    set_detail_path(d.detail, std::move(current->second));
  }
}

void ValidatorImpl::stamp_location(ValidationDiagnostic& d) {
  // A location already in the diagnostic survives when no current one is set.
  if (current_location) d.location = current_location;
  attach_instance_path(d);
  if (!path_steps.empty() && d.detail && d.detail->node) {
    // From here the node carries the path, so the text cell starts afresh and any earlier path
    // value is dropped.
    d.detail->path_text = PathTextCell{};
    d.path.reset();
  }
}

void ValidatorImpl::push_diagnostic(ValidationDiagnostic d) {
  attach_instance_path(d);
  // Only the attribute operations read the codes back, each those since it began; the codes
  // of the element's content would pile up unread.
  if (!frames.empty() && (state == ValidatorState::Element || state == ValidatorState::Attribute)) {
    // The code is stored as a view, so its characters must outlive the frame's use of it, as those
    // of a string literal do.
    frames.back().diagnostic_codes.push_back(d.code);
  }
  if (diagnostics.keeps_diagnostics()) {
    diagnostics.add(std::move(d));
  } else {
    // The message and location are given up here; the sink gets the code and the node alone.
    diagnostics.note(d.code, d.detail ? std::move(d.detail->node) : nullptr);
  }
}

void ValidatorImpl::note_error(std::string_view code) {
  if (!frames.empty() && (state == ValidatorState::Element || state == ValidatorState::Attribute)) {
    // The code is recorded even though the diagnostic is not kept, so the attribute operations see
    // the same codes whether or not the sink is full.
    frames.back().diagnostic_codes.push_back(code);
  }
  // A finding on the element itself, whose parent's node the sink may already have judged.
  const std::size_t depth = path_steps.size();
  // Asks the sink before building a node for this element. At depth 3 the parent is path_nodes[1],
  // so two nodes must exist; if the parent's node was never made, the finding is simply noted.
  if (!current_attribute && depth >= 2 && path_nodes.size() >= depth - 1 &&
      !diagnostics.wants_below(code, path_nodes[depth - 2])) {
    return;
  }
  diagnostics.note(code, current_node());
}

// Records no code on a frame, unlike push_diagnostic: the innermost frame is now the parent's,
// which would be credited with its child's error. The path still comes from path_steps, so the
// closed element's step must remain there until this is called.
void ValidatorImpl::push_frame_diagnostic(ValidationDiagnostic d) {
  stamp_location(d);
  if (diagnostics.keeps_diagnostics()) {
    diagnostics.add(std::move(d));
  } else {
    diagnostics.note(d.code, d.detail ? std::move(d.detail->node) : nullptr);
  }
}

bool ValidatorImpl::keeps_warning() {
  if (warnings.size() < kMaxKeptDiagnostics) return true;
  // Counts on each refusal, so ask once per warning.
  ++warnings_not_kept;
  return false;
}

void ValidatorImpl::report_error(std::string_view code, std::string message) {
  // Handled first so that no diagnostic is built for a sink that would not keep it.
  if (!diagnostics.keeps_diagnostics()) {
    note_error(code);
    return;
  }
  ValidationDiagnostic d{std::move(message), current_location, std::nullopt, code, std::nullopt};
  attach_instance_path(d);
  if (!path_steps.empty() && d.detail && d.detail->node) {
    d.detail->path_text = PathTextCell{};
    d.path.reset();
  }
  push_diagnostic(std::move(d));
}

void ValidatorImpl::report_context_error(std::string_view text) {
  report_error("cvc-complex-type", std::string(text));
}

void ValidatorImpl::report_fatal(std::string_view code, std::string message) {
  // The first fatal error wins; later ones are neither stored nor sent to the sink.
  if (fatal) return;
  ValidationDiagnostic d{std::move(message), std::nullopt, std::nullopt, code, std::nullopt};
  stamp_location(d);
  // The sink gets a copy because the original is kept for end_validation and fatal().
  push_diagnostic(clone_diagnostic(d));
  fatal = std::move(d);
}

// Only builds the warning; adding it to the list is left to the caller, after keeps_warning has
// agreed.
ValidationWarning ValidatorImpl::build_warning(std::string_view code, std::string message) {
  ValidationWarning w{std::move(message), current_location, code, std::nullopt};
  if (auto current = current_path_node()) {
    w.detail.emplace();
    w.detail->subject = std::move(current->first);
    w.detail->node = std::move(current->second);
  }
  return w;
}

bool ValidatorImpl::refuse_call(const char* message) {
  // The pattern's "{}" receives the current state's name. The state itself is not changed by a
  // refused call.
  report_error("cvc-complex-type", fill(message, {state_name(state)}));
  return false;
}

// --- the end ---

base::Status<ValidationRunError> ValidatorImpl::end_validation() {
  // Comes before the state check, so a fatal error is returned whatever state it struck in. A
  // clone is returned, which leaves the stored one readable and lets a repeated call give the same
  // answer.
  if (fatal) {
    state = ValidatorState::Finish;
    return base::Err(ValidationRunError{EndValidationFailed{clone_diagnostic(*fatal)}});
  }
  // None means that nothing was started. After a successful end the state is Finish, so a second
  // call fails here.
  if (state != ValidatorState::None && state != ValidatorState::EndElement) {
    ValidationDiagnostic d{
        "end_validation called in invalid state " + std::string(state_name(state)),
        current_location, std::nullopt, "cvc-complex-type", std::nullopt};
    return base::Err(ValidationRunError{EndValidationFailed{std::move(d)}});
  }
  // EndElement does not prove that the root has closed, since an inner element may have been the
  // last to end.
  if (!frames.empty()) {
    ValidationDiagnostic d{
        "Validation ended with " + std::to_string(frames.size()) + " unclosed elements",
        current_location, std::nullopt, "cvc-complex-type", std::nullopt};
    return base::Err(ValidationRunError{EndValidationFailed{std::move(d)}});
  }
  // References wait until now because an ID may appear later in the document than the IDREF naming
  // it. Unmatched ones go to the sink, one finding per reference, and the call still returns
  // success.
  for (const PendingIdref& p : pending_idrefs) {
    if (ids.contains(p.value)) continue;
    ValidationDiagnostic d{"IDREF '" + p.value + "' does not match any ID in the document",
                           p.location, std::nullopt, "cvc-id.1", std::nullopt};
    // Subject and node were saved when the reference was queued, since the element it stood in is
    // closed by now.
    if (p.subject.kind != DiagnosticSubject::Kind::None) {
      d.detail.emplace();
      d.detail->subject = p.subject;
      d.detail->node = p.node;
      d.detail->path_text = PathTextCell{};
    }
    diagnostics.add(std::move(d));
  }
  state = ValidatorState::Finish;
  return {};
}

}  // namespace validation

// The default for a sink that does not override it: the finding arrives through add with an empty
// message and no location.
void DiagnosticSink::note(std::string_view code, std::shared_ptr<const InstancePathNode> node) {
  ValidationDiagnostic d{std::string(), std::nullopt, std::nullopt, code, std::nullopt};
  if (node) set_detail_path(d.detail, std::move(node));
  add(std::move(d));
}

std::string_view state_name(ValidatorState state) {
  // Indexed by the numeric value of the state, so the order must match the enumerators of
  // ValidatorState; a new state needs its name at the same position.
  static constexpr std::string_view kNames[] = {"None",       "Start",           "Element",
                                                "Attribute",  "EndOfAttributes", "Text",
                                                "Whitespace", "EndElement",      "Finish"};
  return kNames[static_cast<std::size_t>(state)];
}

std::string to_string(const ValidationRunError& error) {
  if (const auto* e = std::get_if<EndValidationFailed>(&error)) {
    return "end_validation failed: " + to_string(e->diagnostic);
  }
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        // The visitor is compiled for every alternative, this one included, although the early
        // return above has already dealt with it.
        if constexpr (std::is_same_v<E, EndValidationFailed>) {
          return {};
        } else {
          return to_string(XmlError{e});
        }
      },
      error);
}

ValidationRunError run_error_from(XmlError error) {
  // Moves whichever alternative the error holds into the wider variant; it compiles only while
  // each alternative of XmlError converts to ValidationRunError.
  return std::visit([](auto&& e) -> ValidationRunError { return std::forward<decltype(e)>(e); },
                    std::move(error));
}

// --- the public face ---

InstanceValidator::InstanceValidator(ParseLimits limits, SchemaSet& schema,
                                     const PreparedContentModels* models,
                                     std::vector<ValidationDiagnostic>& diagnostics,
                                     std::vector<ValidationWarning>& warnings, std::uint8_t options,
                                     ValidationRoot root)
    : list_(std::make_unique<validation::DiagnosticList>(diagnostics)),
      impl_(std::make_unique<validation::ValidatorImpl>(limits, schema, models, *list_, warnings,
                                                        options, root)) {}

// Uses the caller's sink directly, which must outlive the validator. No list_ is made, so
// diagnostics_not_kept() answers 0 here whatever the sink discards.
InstanceValidator::InstanceValidator(ParseLimits limits, SchemaSet& schema,
                                     const PreparedContentModels* models,
                                     DiagnosticSink& diagnostics,
                                     std::vector<ValidationWarning>& warnings, std::uint8_t options,
                                     ValidationRoot root)
    : impl_(std::make_unique<validation::ValidatorImpl>(limits, schema, models, diagnostics,
                                                        warnings, options, root)) {}

// Defined here because deleting the implementation through its unique_ptr needs the complete type.
InstanceValidator::~InstanceValidator() = default;

ElementStartOutcome InstanceValidator::start_element(NameId local, std::optional<NameId> ns,
                                                     std::optional<std::string_view> xsi_type,
                                                     std::optional<std::string_view> xsi_nil,
                                                     const NamespaceBindings& bindings) {
  return impl_->start_element(local, ns, xsi_type, xsi_nil, bindings);
}
void InstanceValidator::validate_attribute(QName name, std::string_view value) {
  impl_->validate_attribute(name, value);
}
void InstanceValidator::end_of_attributes() { impl_->end_of_attributes(); }
void InstanceValidator::validate_text(std::string_view text, TextPlace place) {
  impl_->validate_text(text, place);
}
void InstanceValidator::validate_whitespace(std::string_view text, TextPlace place) {
  impl_->validate_whitespace(text, place);
}
Validity InstanceValidator::end_element() { return impl_->end_element(); }
base::Status<ValidationRunError> InstanceValidator::end_validation() {
  return impl_->end_validation();
}
ValidatorState InstanceValidator::state() const { return impl_->state; }
const ParseLimits& InstanceValidator::limits() const { return impl_->limits; }
const std::optional<ValidationDiagnostic>& InstanceValidator::fatal() const { return impl_->fatal; }
std::size_t InstanceValidator::open_elements() const { return impl_->frames.size(); }
std::uint64_t InstanceValidator::diagnostics_not_kept() const {
  return list_ ? list_->not_kept() : 0;
}
std::uint64_t InstanceValidator::warnings_not_kept() const { return impl_->warnings_not_kept; }
void InstanceValidator::set_base_uri(std::string base_uri) {
  impl_->base_uri = std::move(base_uri);
}
// The location stays in force for all later findings until it is set again.
void InstanceValidator::set_current_location(std::optional<SourceLocation> location) {
  impl_->current_location = std::move(location);
}
// While a name is set, findings are placed on that attribute; pass nullopt to place them on the
// element again.
void InstanceValidator::set_current_attribute(std::optional<QName> name) {
  impl_->current_attribute = name;
}

}  // namespace corvel
