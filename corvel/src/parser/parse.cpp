// The parse driver: events of the strict reader in, a frame per open XSD element, the schema
// item of the root frame out to document assembly.
#include <unordered_set>

#include "base/utf8.hpp"
#include "corvel/parser/schema_parser.hpp"
#include "corvel/xml/xml_reader.hpp"
#include "parser/assembly.hpp"
#include "parser/items.hpp"
#include "parser/rules.hpp"
#include "parser/text.hpp"
#include "parser/values.hpp"

namespace corvel {
namespace {

using parser::Attributes;
using parser::FrameContext;
using parser::FrameInput;
using parser::FramePtr;
using parser::ParseItem;
using parser::SchemaAttribute;
using parser::SchemaItem;
using parser::Status;
using parser::structural;

constexpr NameId kXsd = well_known(WellKnownName::XsdNamespace);

// Made without a location; a caller that knows the offset adds it through located or
// attach_location.
SchemaError xml_parse(std::string message) {
  return schema_error::XmlParse{std::move(message), std::nullopt};
}

// The first location wins: an error that was already placed keeps its position when an outer
// caller passes it through here. Error kinds without a location slot are left as they are.
void attach_location(SchemaError& error, const SourceLocation& location) {
  if (std::optional<SourceLocation>* slot = schema_error_location(error)) {
    if (!*slot) *slot = location;
  }
}

// xs:documentation and xs:appinfo, whose content is any XML.
bool is_annotation_content(std::string_view local) {
  return local == "documentation" || local == "appinfo";
}

std::string parser_error_text(const ParserError& e) {
  return e.error_class == ParserErrorClass::Io ? e.io.text : e.description;
}

// The namespace scopes of the open elements: prefix bindings by NameId, the default
// namespace, and a cached snapshot of the bindings in force.
class Scopes {
 public:
  // The base mark of 0 stays on the stack for good, and the two predefined prefixes lie beneath
  // the mark of the first element, so no pop removes them.
  Scopes() {
    marks_.push_back(0);
    bindings_.push_back({well_known(WellKnownName::Xml), well_known(WellKnownName::XmlNamespace)});
    bindings_.push_back(
        {well_known(WellKnownName::Xmlns), well_known(WellKnownName::XmlnsNamespace)});
  }
  // Called once for each start tag and matched by a pop at its end tag. The mark remembers how
  // many bindings existed before the element, so pop can cut the list back to that length.
  void push() {
    marks_.push_back(bindings_.size());
    saved_default_.push_back(default_);
  }
  bool pop() {
    if (marks_.size() <= 1 || saved_default_.empty()) return false;
    // The version rises only when the element really changed something. Elements without
    // declarations therefore keep the cached snapshot valid, and it is not rebuilt for each of
    // them.
    if (bindings_.size() != marks_.back() || default_ != saved_default_.back()) ++version_;
    bindings_.resize(marks_.back());
    marks_.pop_back();
    default_ = saved_default_.back();
    saved_default_.pop_back();
    return true;
  }
  void bind(NameId prefix, NameId ns) {
    ++version_;
    // Only bindings of the current scope are overwritten. A binding of the same prefix further out
    // is shadowed by a new entry and comes back into force after pop.
    for (std::size_t i = marks_.back(); i < bindings_.size(); ++i) {
      if (bindings_[i].first == prefix) {
        bindings_[i].second = ns;
        return;
      }
    }
    bindings_.push_back({prefix, ns});
  }
  void set_default(std::optional<NameId> ns) {
    if (ns != default_) ++version_;
    default_ = ns;
  }
  std::optional<NameId> default_namespace() const { return default_; }
  // The innermost binding of a prefix; none when unbound or bound to the empty name.
  std::optional<NameId> resolve(NameId prefix) const {
    // Searched from the back so that the innermost binding is met first. A prefix bound to the
    // empty name stops the search, and an outer binding does not show through.
    for (std::size_t i = bindings_.size(); i-- > 0;) {
      if (bindings_[i].first == prefix) {
        if (bindings_[i].second == well_known(WellKnownName::Empty)) return std::nullopt;
        return bindings_[i].second;
      }
    }
    return std::nullopt;
  }
  // Flattens the stack to one pair per prefix, rebuilt only if the version has moved. The
  // reference is to a member that a later rebuild overwrites, so a caller that needs the bindings
  // for longer has to copy them.
  const NamespaceBindings& snapshot() {
    if (snapshot_version_ != version_) {
      snapshot_.default_namespace = default_;
      snapshot_.pairs.clear();
      // Runs from the outermost binding inwards, so later values replace earlier ones: p bound to
      // A outside and to B inside leaves the single pair p, B.
      for (const auto& [prefix, ns] : bindings_) {
        bool replaced = false;
        for (auto& pair : snapshot_.pairs) {
          if (pair.first == prefix) {
            pair.second = ns;
            replaced = true;
          }
        }
        if (!replaced) snapshot_.pairs.push_back({prefix, ns});
      }
      // Done after the merge, not during it: a prefix bound to the empty name must first replace
      // its outer binding, or the outer one would stay in the snapshot.
      std::erase_if(snapshot_.pairs, [](const std::pair<NameId, NameId>& p) {
        return p.second == well_known(WellKnownName::Empty) ||
               p.first == well_known(WellKnownName::Xml) ||
               p.first == well_known(WellKnownName::Xmlns);
      });
      snapshot_version_ = version_;
    }
    return snapshot_;
  }

 private:
  std::vector<std::pair<NameId, NameId>> bindings_;
  std::vector<std::size_t> marks_;
  std::vector<std::optional<NameId>> saved_default_;
  std::optional<NameId> default_;
  NamespaceBindings snapshot_;
  std::uint64_t version_ = 1;
  // Differs from version_ at the start, which forces the first call of snapshot to build.
  std::uint64_t snapshot_version_ = 0;
};

// error_mark is the number of collected errors when the frame was opened. Errors from that index
// on were found inside the element, which end_element uses when the frame cannot finish.
struct OpenFrame {
  FramePtr frame;
  std::size_t error_mark = 0;
};

// Parses one document and is used once, since run moves its state out. run feeds reader events to
// start_element, end_element and handle_text; start_element opens a scope and usually a frame, and
// end_element finishes the frame and hands its item to the parent. The item of the root becomes
// schema_result_, which run passes to assembly. Text, set and config are held by view or reference
// and must outlive the driver.
class Driver {
 public:
  Driver(std::string_view text, std::string_view uri, SchemaSet& set, const ParserConfig& config,
         std::optional<NameId> include_namespace)
      : text_(text),
        uri_(uri),
        set_(set),
        names_(set.name_table),
        config_(config),
        xsd11_(is_xsd11(set)),
        include_namespace_(include_namespace),
        document_(static_cast<DocumentId>(set.documents.size())),
        line_index_(make_line_index(std::string(uri), text)) {}

  base::Result<DocumentId, SchemaError> run();

 private:
  SourceLocation location_at(std::uint64_t offset) const {
    return locate_offset(line_index_, offset);
  }
  SchemaError located(SchemaError e, std::uint64_t offset) const {
    attach_location(e, location_at(offset));
    return e;
  }
  // The switch between the two error modes: either the error comes back and ends the parse, or it
  // is stored and success is returned. After a success the caller must go on as if the rule had
  // held, or skip the element.
  Status report_or_collect(SchemaError e) {
    if (!config_.collect_errors) return base::Err(std::move(e));
    errors_.push_back(std::move(e));
    return {};
  }
  // An element that is refused or ignored still needs a frame, because its end tag will close the
  // innermost one.
  void push_skip(SourceRef position) {
    frames_.push_back({parser::make_skip_frame(position), errors_.size()});
  }
  Status start_element(const ReaderEvent& ev, const XmlReader& reader);
  Status declare_namespaces(std::span<const AttributeRecord> records, std::string_view bytes);
  Status read_attributes(std::span<const AttributeRecord> records, std::string_view bytes,
                         std::uint64_t tag, std::string_view local, bool in_xsd,
                         Attributes& schema_attributes, Attributes& foreign);
  std::optional<Status> place_in_parent(std::string_view local, bool in_xsd, std::uint64_t tag,
                                        const SourceRef& position);
  std::optional<Status> check_start_tag(std::string_view local, const Attributes& schema_attributes,
                                        const Attributes& foreign, const FrameContext& context,
                                        std::uint64_t tag, const SourceRef& position);
  Status check_language(std::string_view local, const Attributes& foreign, std::uint64_t tag);
  Status check_id(std::string_view local, const Attributes& schema_attributes, std::uint64_t tag);
  Status end_element();
  Status handle_text(std::string_view text, std::uint64_t offset);
  // Looks a name up without adding it to the table.
  std::optional<NameId> lookup(std::string_view text) const {
    return find_name(names_, text, hash_name(names_, text));
  }

  std::string_view text_;
  std::string_view uri_;
  SchemaSet& set_;
  NameTable& names_;
  const ParserConfig& config_;
  bool xsd11_;
  std::optional<NameId> include_namespace_;
  DocumentId document_;
  LineIndex line_index_;
  Scopes scopes_;
  std::vector<OpenFrame> frames_;
  std::vector<SchemaError> errors_;
  // Keyed by the tag offset of the declaration. Held here until the document is assembled, so a
  // failed parse puts none of them in the set.
  std::vector<std::pair<std::uint64_t, NamespaceBindings>> value_constraint_bindings_;
  std::optional<SchemaItem> schema_result_;
  std::unordered_set<std::string> id_values_;
  std::optional<NameId> target_namespace_;  // effective, known once the root has started
  // Set when the version condition of the root excludes the document. The root frame still opens
  // and yields a schema item, but its children are skipped.
  bool document_excluded_ = false;
  bool root_seen_ = false;
  bool xml11_ = false;
  // Handed to each attribute decode in turn, so a decoded value is copied or interned before the
  // next one is read.
  std::string scratch_;
  std::string text_buffer_;
};

// Handles a start tag in a fixed order: scope, declarations, element name, attributes, version
// condition, the parent's consent, the tag's own rules, and then the frame. It returns success
// early when the element is skipped, in which case a skip frame or the skipping parent accounts
// for the end tag.
Status Driver::start_element(const ReaderEvent& ev, const XmlReader& reader) {
  const std::uint64_t tag = ev.start;
  const std::string_view bytes = ev.bytes;
  const std::string_view qname = bytes.substr(0, ev.name_length);
  scopes_.push();

  std::size_t colon = qname.find(':');
  std::string_view prefix_text =
      colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
  std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
  if (!base::is_valid_utf8(local)) {
    return base::Err(
        located(xml_parse("Invalid UTF-8 in element name: " + std::string(local)), tag));
  }

  // Namespace declarations first: the other attributes and the element name need them.
  std::span<const AttributeRecord> records = reader.attributes();
  if (Status st = declare_namespaces(records, bytes); !st) return st;

  std::optional<NameId> element_ns;
  if (colon != std::string_view::npos) {
    // A prefix that is not in the name table cannot have been bound, as bind receives interned
    // names. It then leaves the element without a namespace, just as an unbound prefix does.
    if (std::optional<NameId> p = lookup(prefix_text)) element_ns = scopes_.resolve(*p);
  } else {
    element_ns = scopes_.default_namespace();
  }
  const bool in_xsd = element_ns == kXsd;

  if (!root_seen_) {
    root_seen_ = true;
    // Ends the parse even when errors are collected, as there is no schema to go on with.
    if (local != "schema" || !in_xsd) {
      return base::Err(
          located(structural("Root element must be xs:schema, found '" + std::string(local) + "'",
                             "sch-props-correct"),
                  tag));
    }
  }

  Attributes schema_attributes, foreign;
  if (Status st = read_attributes(records, bytes, tag, local, in_xsd, schema_attributes, foreign);
      !st) {
    return st;
  }

  const bool root = frames_.empty();
  // An included schema with neither a target nor a default namespace takes on the one of its
  // includer, so its unprefixed names fall there. This has to happen before the snapshots below
  // are taken, and after the element's own name was resolved.
  if (root && local == "schema" && in_xsd && include_namespace_ &&
      !parser::find_attribute(schema_attributes, names_, "targetNamespace") &&
      !scopes_.default_namespace()) {
    scopes_.set_default(include_namespace_);
  }

  if (!foreign.empty()) {
    std::vector<std::pair<NameId, NameId>> prefixes = scopes_.snapshot().pairs;
    auto excluded = parser::evaluate_version_condition(foreign, names_, prefixes, xsd11_);
    if (!excluded) return base::Err(located(std::move(excluded).error(), tag));
    // Decided before the parent is asked, so an excluded element is not held against the parent's
    // content rules. The root cannot be skipped this way, because its frame has to produce the
    // schema item.
    if (*excluded && !root) {
      push_skip(SourceRef{document_, tag, ev.end});
      return {};
    }
    if (*excluded) document_excluded_ = true;
  }
  const SourceRef position{document_, tag, ev.end};
  if (!root && document_excluded_) {
    push_skip(position);
    return {};
  }

  if (!root) {
    // A result here means the element is already dealt with. Past this point an element below the
    // root is in the XSD namespace and was accepted by its parent.
    if (auto placed = place_in_parent(local, in_xsd, tag, position)) return *placed;
  }

  FrameContext context;
  context.position = position;
  context.xsd11 = xsd11_;
  // The element's own frame is not pushed yet, so the back of the stack is its parent. The loop
  // after it looks at all open ancestors, not just the nearest.
  context.top_level = !frames_.empty() && frames_.back().frame->is_top_level_container();
  for (const OpenFrame& f : frames_)
    context.in_complex_type = context.in_complex_type || f.frame->is_complex_type();

  if (auto refused = check_start_tag(local, schema_attributes, foreign, context, tag, position)) {
    return *refused;
  }
  parser::intern_declared_names(local, schema_attributes, names_);

  if (root) {
    if (const SchemaAttribute* tns =
            parser::find_attribute(schema_attributes, names_, "targetNamespace")) {
      // The written value is taken even if it differs from the including namespace; run compares
      // the two at the end.
      target_namespace_ = intern(names_, tns->value);
    } else {
      target_namespace_ = include_namespace_;
    }
  }
  const NamespaceBindings& bindings = scopes_.snapshot();
  // Default and fixed values are kept with the bindings in force at their tag. The pair holds a
  // copy, since the snapshot changes with later scopes.
  if ((local == "element" || local == "attribute") &&
      (parser::find_attribute(schema_attributes, names_, "default") ||
       parser::find_attribute(schema_attributes, names_, "fixed"))) {
    value_constraint_bindings_.push_back({tag, bindings});
  }

  FrameInput input{local, schema_attributes, names_, position, bindings, target_namespace_};
  auto frame = parser::create_frame(input);
  // When errors are collected, a skip frame takes the place of the one that could not be made, and
  // the element's content is read without further checks.
  if (!frame) {
    SchemaError e = located(std::move(frame).error(), tag);
    if (!config_.collect_errors) return base::Err(std::move(e));
    errors_.push_back(std::move(e));
    push_skip(position);
    return {};
  }
  (*frame)->set_foreign_attributes(std::move(foreign));
  if (is_annotation_content(local)) (*frame)->set_namespace_bindings(bindings);
  // The mark is taken after the checks of the start tag, so errors found there do not count as
  // lying inside the element.
  frames_.push_back({std::move(*frame), errors_.size()});
  return {};
}

Status Driver::declare_namespaces(std::span<const AttributeRecord> records,
                                  std::string_view bytes) {
  for (const AttributeRecord& r : records) {
    if (r.declaration_kind == 0) continue;
    auto value = attribute_value_text(r, bytes, xml11_, scratch_);
    if (!value)
      return base::Err(xml_parse("Attribute value error: " + parser_error_text(value.error())));
    if (r.declaration_kind == 1) {
      // An empty value removes the default namespace instead of naming one, and pop restores the
      // outer default.
      scopes_.set_default(value->empty() ? std::nullopt
                                         : std::optional<NameId>(intern(names_, *value)));
    } else {
      // An empty value is bound like any other; resolve and snapshot are the places that treat it
      // as unbound.
      NameId ns = intern(names_, *value);
      scopes_.bind(intern(names_, local_part(r, bytes)), ns);
    }
  }
  return {};
}

// Every attribute but the namespace declarations: those of the XSD vocabulary (no namespace
// or, refused, the XSD namespace) and the foreign ones.
Status Driver::read_attributes(std::span<const AttributeRecord> records, std::string_view bytes,
                               std::uint64_t tag, std::string_view local, bool in_xsd,
                               Attributes& schema_attributes, Attributes& foreign) {
  for (const AttributeRecord& r : records) {
    if (r.declaration_kind != 0) continue;
    auto value = attribute_value_text(r, bytes, xml11_, scratch_);
    if (!value) {
      return base::Err(
          xml_parse("Attribute value decode error: " + parser_error_text(value.error())));
    }
    std::string_view local_name = local_part(r, bytes);
    if (!base::is_valid_utf8(local_name)) {
      return base::Err(xml_parse("Invalid UTF-8 in attribute name: " + std::string(local_name)));
    }
    SchemaAttribute a;
    a.value = std::string(*value);
    a.local = intern(names_, local_name);
    a.position = SourceRef{document_, tag, r.name_start};
    // Without a prefix the attribute has no namespace: the default namespace is not applied to
    // attributes, unlike to element names.
    if (r.has_prefix) {
      std::string_view p = bytes.substr(r.name_start, r.colon - r.name_start);
      if (!base::is_valid_utf8(p)) {
        return base::Err(xml_parse("Invalid UTF-8 in prefix: " + std::string(p)));
      }
      a.prefix = intern(names_, p);
      a.namespace_id = scopes_.resolve(*a.prefix);
    }
    // When errors are collected, the attribute is still filed below with the schema attributes, so
    // its value takes part in the later checks.
    if (in_xsd && a.namespace_id == kXsd) {
      Status s = report_or_collect(located(
          structural("XSD attribute '" + std::string(local_name) + "' on element '" +
                         std::string(local) + "' must be unqualified, not in the XSD namespace",
                     "sch-props-correct"),
          tag));
      if (!s) return s;
    }
    // Declarations were taken above; xmlns-namespace attributes are dropped too.
    if (a.prefix == well_known(WellKnownName::Xmlns) ||
        a.namespace_id == well_known(WellKnownName::XmlnsNamespace)) {
      continue;
    }
    if (!a.namespace_id || *a.namespace_id == kXsd) {
      schema_attributes.push_back(std::move(a));
    } else {
      foreign.push_back(std::move(a));
    }
  }
  return {};
}

// Whether the open parent takes the element: a result when the start ends here (skipped,
// or refused), none when a frame of its own is to be opened.
std::optional<Status> Driver::place_in_parent(std::string_view local, bool in_xsd,
                                              std::uint64_t tag, const SourceRef& position) {
  parser::SchemaFrame& parent = *frames_.back().frame;
  bool accepted = parent.accepts_child(local);
  // An element takes one annotation at most, so a second one is refused although the name is
  // allowed.
  if (local == "annotation" && accepted) accepted = !parent.has_annotation();
  // Inside a skipped subtree no frame is pushed; the skipping frame is only told of the child.
  // end_element relies on this through child_ended, so the two calls have to stay paired.
  if (parent.is_skipping()) {
    parent.child_started(local);
    return Status{};
  }
  // Here the child is skipped whatever its namespace, and no error is raised.
  if (parent.accepts_foreign_elements()) {
    push_skip(position);
    return Status{};
  }
  if (in_xsd) {
    if (accepted) {
      // The parent hears of the child only once it is accepted, so a refused element does not
      // affect what the parent expects next.
      parent.child_started(local);
    } else {
      SchemaError e =
          located(structural("Unexpected element '" + std::string(local) + "' in current context",
                             "s4s-elt-invalid-content"),
                  tag);
      if (!config_.collect_errors) return base::Err(std::move(e));
      errors_.push_back(std::move(e));
      push_skip(position);
      return Status{};
    }
  } else {
    Status s = report_or_collect(located(
        structural("Foreign-namespace element '" + std::string(local) + "' is not allowed here",
                   "s4s-elt-invalid-content"),
        tag));
    if (!s) return s;
    push_skip(position);
    return Status{};
  }
  return std::nullopt;
}

// The rules a start tag must meet before its frame opens: a result when the start ends here
// (an error not collected, or an element skipped), none when it goes on.
std::optional<Status> Driver::check_start_tag(std::string_view local,
                                              const Attributes& schema_attributes,
                                              const Attributes& foreign,
                                              const FrameContext& context, std::uint64_t tag,
                                              const SourceRef& position) {
  // An element refused for the schema version is skipped whole, whereas the attribute faults below
  // are reported and the element still gets its frame.
  if (Status s = parser::check_xsd11_element(local, xsd11_); !s) {
    if (!config_.collect_errors) return s;
    errors_.push_back(std::move(s).error());
    push_skip(position);
    return Status{};
  }
  if (Status s = parser::check_element_attributes(local, schema_attributes, names_, context); !s) {
    Status r = report_or_collect(located(std::move(s).error(), tag));
    if (!r) return r;
  }
  const bool annotation_content = is_annotation_content(local);
  if (annotation_content) {
    if (Status r = check_language(local, foreign, tag); !r) return r;
  }
  for (const SchemaAttribute& a : schema_attributes) {
    if (Status s = parser::check_xsd11_attribute(names_.view(a.local), local, xsd11_); !s) {
      Status r = report_or_collect(std::move(s).error());
      if (!r) return r;
    }
  }
  // The id rules are not applied to xs:documentation and xs:appinfo.
  if (!annotation_content) {
    if (Status r = check_id(local, schema_attributes, tag); !r) return r;
  }
  return std::nullopt;
}

// The xml:lang of xs:documentation and xs:appinfo is a language tag.
Status Driver::check_language(std::string_view local, const Attributes& foreign,
                              std::uint64_t tag) {
  std::optional<NameId> lang = lookup("lang");
  for (const SchemaAttribute& a : foreign) {
    // If "lang" was never interned, lookup gives none, which equals no attribute's name, and the
    // loop passes over all of them.
    if (a.namespace_id != well_known(WellKnownName::XmlNamespace) || a.local != lang) continue;
    // Spaces are collapsed for the test only; the message quotes the value as written.
    if (!parser::is_valid_language(parser::collapse_space(a.value))) {
      Status r =
          report_or_collect(located(structural("'" + std::string(local) + "' xml:lang value '" +
                                                   a.value + "' is not a valid xs:language",
                                               "s4s-att-invalid-value"),
                                    tag));
      if (!r) return r;
    }
  }
  return {};
}

// An id is an NCName, once in the document.
Status Driver::check_id(std::string_view local, const Attributes& schema_attributes,
                        std::uint64_t tag) {
  if (const SchemaAttribute* id = parser::find_attribute(schema_attributes, names_, "id")) {
    std::optional<SchemaError> bad;
    // Syntax is tested first, so an invalid id is not recorded and repeating it reports the syntax
    // again, not a duplicate. A valid one is recorded by the insert that also detects the
    // duplicate.
    if (!is_ncname(id->value)) {
      bad = structural("'" + std::string(local) + "' attribute 'id' has invalid value '" +
                           id->value + "': not a valid xs:ID",
                       "s4s-att-invalid-value");
    } else if (!id_values_.insert(id->value).second) {
      bad = structural(
          "Duplicate xs:ID value '" + id->value + "' on element '" + std::string(local) + "'",
          "s4s-att-invalid-value");
    }
    if (bad) {
      Status r = report_or_collect(located(std::move(*bad), tag));
      if (!r) return r;
    }
  }
  return {};
}

// Closes the innermost element: finishes its frame, leaves its scope and gives the item to the
// parent, or stores it when there is none.
Status Driver::end_element() {
  if (frames_.empty()) {
    return base::Err(schema_error::Internal{"End element with no frame on stack"});
  }
  parser::SchemaFrame& top = *frames_.back().frame;
  // While skipping, child_ended tells whether this end tag belongs to the skipping frame itself.
  // If not, only the scope is closed and the frame stays open.
  if (top.is_skipping() && !top.child_ended()) {
    scopes_.pop();
    return {};
  }
  // Taken off the stack before finish, so that the back of the stack is the parent when the item
  // is handed over.
  OpenFrame open = std::move(frames_.back());
  frames_.pop_back();
  std::optional<SourceRef> position = open.frame->start_position();
  auto locate_at_frame = [&](SchemaError e) {
    if (position) attach_location(e, location_at(position->offset));
    return e;
  };
  auto item = open.frame->finish();
  if (!item) {
    // The earliest error collected inside the element is returned in place of the one from finish.
    // With a mark of 2 and four errors stored, that is the one at index 2. The parse ends here in
    // both error modes.
    if (errors_.size() > open.error_mark) {
      SchemaError first = std::move(errors_[open.error_mark]);
      errors_.erase(errors_.begin() + static_cast<std::ptrdiff_t>(open.error_mark));
      return base::Err(std::move(first));
    }
    return base::Err(locate_at_frame(std::move(item).error()));
  }
  scopes_.pop();
  if (!frames_.empty()) {
    Status s = frames_.back().frame->add_child(std::move(*item));
    if (!s) {
      // The parent keeps what it held; the error is the child's.
      Status r = report_or_collect(locate_at_frame(std::move(s).error()));
      if (!r) return r;
    }
    return {};
  }
  if (auto* schema = std::get_if<SchemaItem>(&*item)) {
    schema_result_ = std::move(*schema);
    return {};
  }
  // Reached when the root yields something other than a schema item, as when its own frame could
  // not be made. The first collected error then explains the failure better than the internal one.
  if (!errors_.empty()) {
    SchemaError first = std::move(errors_.front());
    errors_.erase(errors_.begin());
    return base::Err(std::move(first));
  }
  return base::Err(schema_error::Internal{"Root frame did not produce a schema result"});
}

Status Driver::handle_text(std::string_view text, std::uint64_t offset) {
  // Text outside the root element is ignored here.
  if (frames_.empty()) return {};
  parser::SchemaFrame& top = *frames_.back().frame;
  // A skipping frame takes text of any kind, as nothing in its subtree is checked.
  if (top.accepts_text() || top.is_skipping()) return {};
  if (parser::is_all_unicode_space(text)) return {};
  return report_or_collect(
      located(structural("Non-whitespace text is not allowed here", "sch-props-correct"), offset));
}

// Reads events until the end of input, then checks the namespace against the includer, assembles
// the document and stores it in the set. The set's documents, bindings and pending errors are
// appended only after assembly has succeeded.
base::Result<DocumentId, SchemaError> Driver::run() {
  ParseLimits limits;
  // A max_depth of 0 means not configured and keeps the reader's default limit.
  if (config_.max_depth != 0) limits.max_depth = config_.max_depth;
  XmlReader reader(text_, limits, ReaderMode::SchemaDocument);
  while (true) {
    auto next = next_event(reader);
    if (!next) {
      // Reader errors end the parse in both modes. The location is added only if the reader knows
      // an offset.
      SchemaError e = std::move(next).error();
      if (std::optional<std::uint64_t> at = reader.error_offset())
        attach_location(e, location_at(*at));
      return base::Err(std::move(e));
    }
    // Refreshed before the event is handled, because the decoding of attribute values and text
    // depends on it.
    xml11_ = reader.xml11();
    const ReaderEvent& ev = *next;
    Status s;
    switch (ev.kind) {
      case XmlEvent::StartTag:
        s = start_element(ev, reader);
        break;
      case XmlEvent::EmptyElementTag:
        s = start_element(ev, reader);
        // An empty element has no end tag event, so its end is run here, but only if the start
        // succeeded.
        if (s) s = end_element();
        break;
      case XmlEvent::EndTag:
        s = end_element();
        break;
      case XmlEvent::Text: {
        text_buffer_.clear();
        auto decoded = append_normalized_text(ev.bytes, xml11_, text_buffer_);
        if (!decoded)
          return base::Err(xml_parse("Text content error: " + parser_error_text(decoded.error())));
        s = handle_text(text_buffer_, ev.start);
        break;
      }
      case XmlEvent::CData:
        if (!frames_.empty()) {
          parser::SchemaFrame& top = *frames_.back().frame;
          // CDATA is judged on its raw bytes, without the decoding that text goes through, so
          // their UTF-8 is checked before the test for spaces.
          if (!top.accepts_text() && !top.is_skipping() &&
              !(base::is_valid_utf8(ev.bytes) && parser::is_all_unicode_space(ev.bytes))) {
            s = report_or_collect(
                located(structural("Non-whitespace CDATA is not allowed here", "sch-props-correct"),
                        ev.start));
          }
        }
        break;
      case XmlEvent::Reference: {
        text_buffer_.clear();
        auto resolved = resolve_general_reference(ev.bytes, text_buffer_);
        if (!resolved) {
          return base::Err(xml_parse("Text content error: " + parser_error_text(resolved.error())));
        }
        s = handle_text(text_buffer_, ev.start);
        break;
      }
      case XmlEvent::EndOfInput:
        goto finished;
      default:
        break;
    }
    if (!s) return base::Err(std::move(s).error());
  }
finished:
  if (!frames_.empty()) {
    return base::Err(structural("Schema document ended with unclosed elements", "src-resolve"));
  }
  if (!schema_result_) {
    return base::Err(schema_error::Internal{"No schema result produced during parsing"});
  }
  SchemaItem schema = std::move(*schema_result_);
  // Kept aside before the including namespace is filled in, so the document records what it
  // declared itself. Included into urn:a without a targetNamespace, it gets the target urn:a but a
  // declared one of none.
  const std::optional<NameId> declared = schema.target_namespace;
  if (include_namespace_) {
    if (!declared) {
      schema.target_namespace = include_namespace_;
    } else if (*declared != *include_namespace_) {
      return base::Err(structural("Included schema's targetNamespace '" +
                                      name_string(names_, *declared) +
                                      "' does not match including schema's targetNamespace '" +
                                      name_string(names_, *include_namespace_) + "'",
                                  "src-include"));
    }
  }
  // The line index has to land at position document_, where lookups by document id expect it, so
  // entries left from that index on are dropped first.
  if (set_.line_tables.size() > document_) set_.line_tables.truncate(document_);
  // Moved out before assembly, so location_at must not be used from here on.
  set_.line_tables.push(std::move(line_index_));
  auto document = parser::assemble_document(set_, std::move(schema), document_, uri_);
  if (!document) {
    // Takes the line index back out, which keeps the table in step with the documents when
    // assembly fails.
    set_.line_tables.truncate(document_);
    return base::Err(std::move(document).error());
  }
  document->declared_target_namespace = declared;
  set_.documents.push_back(std::move(*document));
  for (auto& [offset, bindings] : value_constraint_bindings_) {
    set_.namespace_bindings[ValueConstraintSource{document_, offset}] = std::move(bindings);
  }
  // Collected errors do not make the parse fail: the id is returned and the errors wait in the
  // set, so callers have to look at pending_errors too.
  for (SchemaError& e : errors_) set_.pending_errors.push_back(std::move(e));
  return document_;
}

}  // namespace

// On success the id indexes set.documents. On failure the errors collected so far are dropped with
// the driver and only the returned one is left, while names interned on the way stay in the table.
base::Result<DocumentId, SchemaError> parse_schema_document(
    std::string_view text, std::string_view uri, SchemaSet& set, const ParserConfig& config,
    std::optional<NameId> include_namespace) {
  Driver driver(text, uri, set, config, include_namespace);
  return driver.run();
}

}  // namespace corvel
