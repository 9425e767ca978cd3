// The schema check of one invoice: the XML validated against the embedded schema set its root
// element selects, the engine's English diagnostics turned into German findings.
//
//   OfficialResult result;
//   add_schema_findings(validate_invoice_schema(xml_text), result);
//   // result.xsd: "UBL 2.1 Invoice" when validated; result.xsd_errors: violations counted;
//   // result.findings: one "XML-Schema (XSD)" finding per violation, at most 50 listed
//
// Roots: UBL 2.1 Invoice and CreditNote, UN/CEFACT CrossIndustryInvoice D16B; any other root,
// the ZUGFeRD 1.0 root included, gets no schema check. The validation runs on the calling
// thread and holds the schema set's lock for its whole length; the first check of a kind in
// the process opens that kind's set (from its image) first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "corvel/validation/validation_diagnostic.hpp"
#include "fakturo/model/official_result.hpp"

namespace xpath {
class Document;
}  // namespace xpath

namespace fakturo {

enum class SchemaKind : std::uint8_t;  // embedded_schemas.hpp

inline constexpr std::size_t kMaxListedXsdErrors = 50;

// One diagnostic of the validation as text.
struct SchemaViolation {
  std::string text;                     // "[code] message at doc:line:col (path)"
  std::optional<std::string> location;  // instance path in prefixed form ("/cac:InvoiceLine[2]")
};

struct SchemaCheck {
  std::string name;  // "UBL 2.1 Invoice", "UBL 2.1 CreditNote" or "UN/CEFACT CII D16B"
  std::variant<std::vector<SchemaViolation>, std::string> result;  // violations or error text
  std::uint64_t more_violations = 0;  // counted after the list, not kept
};

// Which violations count for the report, taken in order: a "cvc-elt.1" violation at the
// location of a violation counted before, or inside it, repeats that one and does not count.
class ViolationCounter {
 public:
  // Whether a violation of this code and location counts; notes the location when it does.
  bool counts(std::string_view code, const std::optional<std::string>& location);

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_set<std::string, TextHash, std::equal_to<>> counted_locations_;
};

// The decisions of ViolationCounter for violations as the validator hands them over, located
// by their instance path node (the location prefixed_instance_path(corvel::instance_path(node)),
// none without a node), made without writing that text: the locations counted are kept as a
// tree of their steps and the steps of the last path met are remembered, so that a violation
// costs a few look-ups however deep it lies and however many came before. A location at or
// below one already noted is not noted again, as it cannot change a later decision. Belongs to
// one thread at a time.
class PathViolationCounter {
 public:
  PathViolationCounter();
  ~PathViolationCounter();
  PathViolationCounter(const PathViolationCounter&) = delete;
  PathViolationCounter& operator=(const PathViolationCounter&) = delete;

  bool counts(std::string_view code, const std::shared_ptr<const corvel::InstancePathNode>& node);
  // False when a violation of this code on any child of `parent` is known not to count.
  bool counts_below(std::string_view code,
                    const std::shared_ptr<const corvel::InstancePathNode>& parent);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// None when the text cannot be read as a tree or its root has no embedded schema set.
// Otherwise the violations in the order the validator found them, until kMaxListedXsdErrors
// of them count (ViolationCounter); repeats that do not count are listed among them only up to
// kMaxListedXsdErrors. Every later violation that counts is only counted in more_violations,
// so a hostile invoice with millions of violations keeps at most 100.
// The validator's reader takes every node count that parse_xml accepts and stops (an error
// text) only past it, at element depth 256, at more than 256 namespace declarations on one
// element or 512 prefixes in scope, and at an attribute value of more than 4 MiB.
std::optional<SchemaCheck> validate_invoice_schema(std::string_view xml_text);

// As above, for a text already parsed: `tree` is a parse of xml_text, whose root element
// selects the schema set (the text is validated by the schema engine's own reader all the same).
std::optional<SchemaCheck> validate_invoice_schema(std::string_view xml_text,
                                                   const xpath::Document& tree);

// The schema set a parsed invoice's root element selects; none for any other root.
std::optional<SchemaKind> schema_kind_of_root(const xpath::Document& tree);

// The schema set of the root element as the text's first start tag gives it, read without a
// parse: none when that tag is not one of the roots of the embedded sets, declares its
// namespace with a reference, or comes after a document type declaration. A guess for a check
// started before the parse; the parsed tree has the last word (schema_kind_of_root).
std::optional<SchemaKind> schema_kind_of_text(std::string_view xml_text);

// As the form with the tree, with the kind read from it beforehand (schema_kind_of_root): the
// check reads nothing but the text, so that another thread may own the tree meanwhile. When
// `stop` is given and becomes true, the check ends early with the error text "Schemaprüfung
// abgebrochen: vom Aufrufer beendet" (for a caller that no longer needs it).
std::optional<SchemaCheck> validate_invoice_schema(std::string_view xml_text,
                                                   std::optional<SchemaKind> kind,
                                                   const std::atomic<bool>* stop = nullptr);

// The same for an invoice parse with another node limit (tests reach it without a
// 20,000,000-node document).
std::optional<SchemaCheck> validate_invoice_schema(std::string_view xml_text,
                                                   std::uint64_t max_nodes);

// "/Q{ns}local[2]/@Q{}attr" to "/cac:local[2]/@attr": the known namespaces by their usual
// prefix, others left out; position 1 is not shown.
std::string prefixed_instance_path(std::string_view path);

struct ReworkedViolation {
  std::string rule;     // the constraint code, or "XSD"
  std::string message;  // German for the common constraints, else the engine's English
};
ReworkedViolation reword_schema_violation(const SchemaViolation& violation);

// Enters the check's outcome into the result: xsd, xsd_errors and the schema findings (an
// error text as one "Schemaprüfung nicht möglich" finding; repeats of an undeclared element
// below an element already reported dropped; at most 50 listed, then a summary that counts
// more_violations too).
void add_schema_findings(const std::optional<SchemaCheck>& check, OfficialResult& result);

}  // namespace fakturo
