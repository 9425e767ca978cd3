// Instance validation: one document against one built schema set, over the strict reader's
// events, producing ValidationDiagnostic values.
//
//   PreparedContentModels models = prepare_content_models(set);          // per run
//   std::vector<ValidationDiagnostic> diagnostics;
//   std::vector<ValidationWarning> warnings;
//   InstanceValidator v(invoice_parse_limits(), set, &models, diagnostics, warnings);
//   std::string buffer;
//   auto drive = drive_validation(bytes, v, set, buffer);   // reader errors end the run
//   if (!drive) return run_error(drive.error());
//   if (auto end = v.end_validation(); !end) return end.error();  // fatal, or bad call order
//   for (const ValidationDiagnostic& d : diagnostics) show(to_string(d));
//   if (v.diagnostics_not_kept() > 0) show_count(v.diagnostics_not_kept());  // beyond 1,000
//
// The validator checks declarations, types, content models (through the prepared content
// automata), simple values, IDs and IDREFs and identity constraints. Every operation first
// checks the call order (a refused call is a "cvc-complex-type" diagnostic); three fatal
// conditions (no validation root, a content model that could not be prepared, a content-model
// execution limit) stop all further assessment and make end_validation fail.
//
// Diagnostics and warnings are bounded: the lists a validator fills keep the first
// kMaxKeptDiagnostics of each in the order found and only count the others
// (diagnostics_not_kept, warnings_not_kept). A caller that needs to see every diagnostic, to
// count or filter them, passes a DiagnosticSink instead of the list; it gets each one as it is
// found and keeps what it needs.
//
// One validator serves one document on one thread. It borrows the schema set (which it may
// intern names into and whose value caches it fills: hold the set exclusively), the prepared
// models and the two outputs for the length of the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "corvel/arenas/schema_set.hpp"
#include "corvel/compiler/content_automaton.hpp"
#include "corvel/validation/validation_diagnostic.hpp"
#include "corvel/xml/xml_error.hpp"

namespace corvel {

// The call-order state; shown by its variant name.
enum class ValidatorState : std::uint8_t {
  None = 0,
  Start = 1,
  Element = 2,
  Attribute = 3,
  EndOfAttributes = 4,
  Text = 5,
  Whitespace = 6,
  EndElement = 7,
  Finish = 8,
};
std::string_view state_name(ValidatorState state);

enum class Validity : std::uint8_t { NotKnown = 0, Valid = 1, Invalid = 2 };
enum class ValidationAttempted : std::uint8_t { None = 0, Partial = 1, Full = 2 };

// Where character data handed to the validator lies: in a buffer of the caller that the next
// text overwrites, or in the document text itself, which stays until the validation ends (a
// long value is then read where it is, not copied).
enum class TextPlace : std::uint8_t { Buffer, Document };

// A finding handed over apart from the diagnostics (capacity notes, problems of the schema's
// identity constraints found while validating); the official checks do not report them.
struct ValidationWarning {
  std::string message;
  std::optional<SourceLocation> location;
  std::string_view code;
  std::optional<DiagnosticDetail> detail;
};

// How many diagnostics, and how many warnings, a validator's lists keep.
inline constexpr std::size_t kMaxKeptDiagnostics = 1'000;

// Receives the diagnostics of one run as they are found, in the order a list would hold them,
// on the validator's thread. A sink that keeps no more diagnostics says so: the validator may
// then hand a further one to note() as its code and path node only, without writing its
// message or building the rest of it, so that a document with millions of violations costs
// little more than their count. A sink takes either call for any diagnostic.
class DiagnosticSink {
 public:
  virtual ~DiagnosticSink() = default;
  virtual void add(ValidationDiagnostic diagnostic) = 0;
  // Whether the next diagnostic may be kept.
  virtual bool keeps_diagnostics() const { return true; }
  // A diagnostic by its code and path node (none without); the default hands it to add() with
  // an empty message.
  virtual void note(std::string_view code, std::shared_ptr<const InstancePathNode> node);
  // Whether a diagnostic of this code on a child of the element at `parent` may still matter
  // to a sink that keeps no more diagnostics; when not, the validator drops it without
  // building the child's node.
  virtual bool wants_below(std::string_view /*code*/,
                           const std::shared_ptr<const InstancePathNode>& /*parent*/) {
    return true;
  }
};

struct EndValidationFailed {
  ValidationDiagnostic diagnostic;
};

// The reader's three errors passed through, or the failure of end_validation.
using ValidationRunError =
    std::variant<IoError, NotWellFormed, ParseLimitExceeded, EndValidationFailed>;
// The reader error's own display, or "end_validation failed: {diagnostic}".
std::string to_string(const ValidationRunError& error);
ValidationRunError run_error_from(XmlError error);

// What the root element is assessed against.
struct ValidationRoot {
  enum class Kind : std::uint8_t { None = 0, Type = 1, Element = 2, Lax = 3 };
  Kind kind = Kind::None;
  TypeKey type;        // Kind::Type
  ElementKey element;  // Kind::Element
};

// The option bits of a validator.
inline constexpr std::uint8_t kCapacityNotes = 0x01;       // decimal and seconds capacity notes
inline constexpr std::uint8_t kSkipXmlAttributes = 0x04;   // xml:* attributes passed over
inline constexpr std::uint8_t kFullValues = 0x20;          // values validated in full
inline constexpr std::uint8_t kXsiBuiltinRegistry = 0x40;  // xsi:type falls back to the registry
// What the official checks use.
inline constexpr std::uint8_t kOfficialOptions = kCapacityNotes | kFullValues;

// The result of an element start.
struct ElementStartOutcome {
  enum class Kind : std::uint8_t {
    SimpleType,          // assessed against a simple type
    ComplexType,         // assessed against a complex type
    NoType,              // assessed with no type
    UnassessedInvalid,   // not assessed, counted invalid
    UnassessedNotKnown,  // not assessed, validity not known
  };
  Kind kind = Kind::UnassessedInvalid;
  std::optional<TypeKey> type;
  std::optional<ElementKey> declaration;
  bool nilled = false;
  Validity validity = Validity::NotKnown;
  std::uint8_t xsi_type_used = 0;
  std::optional<ContentKind> content_kind;
};

namespace validation {
struct ValidatorImpl;
class DiagnosticList;
}  // namespace validation

class InstanceValidator {
 public:
  // The first kMaxKeptDiagnostics diagnostics go into the list, the others are counted.
  InstanceValidator(ParseLimits limits, SchemaSet& schema, const PreparedContentModels* models,
                    std::vector<ValidationDiagnostic>& diagnostics,
                    std::vector<ValidationWarning>& warnings,
                    std::uint8_t options = kOfficialOptions, ValidationRoot root = {});
  // Every diagnostic goes to the sink.
  InstanceValidator(ParseLimits limits, SchemaSet& schema, const PreparedContentModels* models,
                    DiagnosticSink& diagnostics, std::vector<ValidationWarning>& warnings,
                    std::uint8_t options = kOfficialOptions, ValidationRoot root = {});
  ~InstanceValidator();
  InstanceValidator(const InstanceValidator&) = delete;  // one validator per document
  InstanceValidator& operator=(const InstanceValidator&) = delete;

  // --- the operations, in document order ---

  // A start tag: the element's name, the raw xsi:type and xsi:nil texts of the tag (before
  // its attributes are assessed) and the namespace bindings in scope.
  ElementStartOutcome start_element(NameId local, std::optional<NameId> ns,
                                    std::optional<std::string_view> xsi_type,
                                    std::optional<std::string_view> xsi_nil,
                                    const NamespaceBindings& bindings);
  void validate_attribute(QName name, std::string_view value);
  void end_of_attributes();
  // Character data; the validator may keep a view of a text that lies in the document.
  void validate_text(std::string_view text, TextPlace place = TextPlace::Buffer);
  void validate_whitespace(std::string_view text, TextPlace place = TextPlace::Buffer);
  // Closes the innermost element; its validity as the parent sees it.
  Validity end_element();
  // Once, after the document: fails with a kept fatal diagnostic, a wrong call order or open
  // elements; otherwise reports every IDREF without its ID.
  base::Status<ValidationRunError> end_validation();

  // --- observers and settings ---

  ValidatorState state() const;
  const ParseLimits& limits() const;
  const std::optional<ValidationDiagnostic>& fatal() const;
  std::size_t open_elements() const;
  // Diagnostics found after the list was full (0 with a sink), warnings likewise.
  std::uint64_t diagnostics_not_kept() const;
  std::uint64_t warnings_not_kept() const;
  void set_base_uri(std::string base_uri);
  void set_current_location(std::optional<SourceLocation> location);
  // Sets the current attribute around an attribute operation (validate_start_tag does).
  void set_current_attribute(std::optional<QName> name);
  validation::ValidatorImpl& impl() { return *impl_; }

 private:
  std::unique_ptr<validation::DiagnosticList> list_;  // with the list constructor
  std::unique_ptr<validation::ValidatorImpl> impl_;
};

// --- the document driver ---

struct DriveOutcome {
  std::uint64_t deepest_depth = 0;
  std::uint8_t root_validity = 255;  // Validity of the root element; 255 before it ended
  bool stopped = false;              // ended early on the caller's request
};

// Reads the document with the strict reader under the validator's limits and feeds its events
// to the validator. The first reader error (or a name or text that is not UTF-8, an unbound
// prefix, an unreadable value, input ending inside elements) ends the run and is returned;
// diagnostics recorded before stay. `buffer` is scratch space reused across calls. When `stop`
// is given and becomes true (from any thread), the run ends before the next event with
// `stopped` set, the validator left inside the document.
base::Result<DriveOutcome, XmlError> drive_validation(std::string_view bytes,
                                                      InstanceValidator& validator,
                                                      SchemaSet& schema, std::string& buffer,
                                                      const std::atomic<bool>* stop = nullptr);

// "sub/s.xsd" against "dir/doc.xml" gives "dir/sub/s.xsd"; absolute references, drive
// letters and an empty base leave the reference; an empty reference gives the base.
std::string join_base_uri(std::string_view reference, std::string_view base);

}  // namespace corvel
