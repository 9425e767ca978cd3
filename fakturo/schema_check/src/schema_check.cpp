#include <array>
#include <string>
#include <string_view>

#include "base/text_search.hpp"
#include "base/text_template.hpp"
#include "corvel/compiler/content_automaton.hpp"
#include "corvel/validation/instance_validator.hpp"
#include "corvel/validation/validation_diagnostic.hpp"
#include "corvel/xml/xml_error.hpp"
#include "fakturo/reading/xml_parse.hpp"
#include "fakturo/schema_check/embedded_schemas.hpp"
#include "fakturo/schema_check/xsd_check.hpp"
#include "xpath/document.hpp"

namespace fakturo {
namespace {

using base::fill;

struct SchemaRoot {
  std::string_view ns;
  std::string_view local;
  SchemaKind kind;
};
constexpr std::array<SchemaRoot, 3> kSchemaRoots = {{
    {"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2", "Invoice", SchemaKind::ubl_invoice},
    {"urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2", "CreditNote",
     SchemaKind::ubl_credit_note},
    {"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100", "CrossIndustryInvoice",
     SchemaKind::cii},
}};

constexpr std::string_view kNotWellFormed = "Die XML ist nicht wohlgeformt: {}";
constexpr std::string_view kAborted = "Schemaprüfung abgebrochen: {}";
constexpr std::string_view kStopped = "Schemaprüfung abgebrochen: vom Aufrufer beendet";

std::optional<SchemaKind> kind_of_root(const xpath::Document& tree) {
  const xpath::Node root = tree.document_element();
  for (const SchemaRoot& r : kSchemaRoots) {
    if (root.namespace_uri() == r.ns && root.local_name() == r.local) return r.kind;
  }
  return std::nullopt;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view skip_space(std::string_view text) {
  while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
  return text;
}

// The text after the first `end`, or empty.
std::string_view after(std::string_view text, std::string_view end) {
  const std::size_t at = text.find(end);
  return at == std::string_view::npos ? std::string_view() : text.substr(at + end.size());
}

std::string_view take_name(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && !is_xml_space(text[n]) && text[n] != '/' && text[n] != '>' &&
         text[n] != '=') {
    ++n;
  }
  const std::string_view name = text.substr(0, n);
  text.remove_prefix(n);
  return name;
}

// The root's namespace as its own start tag declares it, or none.
std::optional<std::string_view> declared_namespace(std::string_view tag, std::string_view prefix) {
  const std::string wanted = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  while (true) {
    tag = skip_space(tag);
    if (tag.empty() || tag.front() == '/' || tag.front() == '>') return std::nullopt;
    const std::string_view name = take_name(tag);
    tag = skip_space(tag);
    if (name.empty() || !tag.starts_with('=')) return std::nullopt;
    tag = skip_space(tag.substr(1));
    if (tag.empty() || (tag.front() != '"' && tag.front() != '\'')) return std::nullopt;
    const std::size_t close = tag.find(tag.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view value = tag.substr(1, close - 1);
    tag.remove_prefix(close + 1);
    if (name != wanted) continue;
    if (value.find('&') != std::string_view::npos) return std::nullopt;
    return value;
  }
}

// The reader's node limit for a text that the invoice parse reads into at most `tree_nodes`
// nodes. The reader counts what the tree does not: each namespace declaration, and each CDATA
// section as a node of its own, which may also split the text around it in two; the tree
// counts its document node. The text's "xmlns" and "<![CDATA[" bound those from above, so
// every invoice the parse accepts is read to its end.
std::uint64_t reader_node_limit(std::string_view text, std::uint64_t tree_nodes) {
  return (tree_nodes > 0 ? tree_nodes - 1 : 0) + base::count_pieces(text, "xmlns") +
         2 * base::count_pieces(text, "<![CDATA[");
}

std::optional<std::string> location_of(const corvel::ValidationDiagnostic& d) {
  if (!d.detail || !d.detail->node) return std::nullopt;
  return prefixed_instance_path(corvel::instance_path(*d.detail->node));
}

// Takes each diagnostic as the validator finds it and keeps what the report needs: the
// violations in order until kMaxListedXsdErrors count (with at most as many repeats that do
// not), then only the count of those that do. Whether one counts is told from its path node;
// its text and location are written only when it is kept.
class ViolationSink final : public corvel::DiagnosticSink {
 public:
  void add(corvel::ValidationDiagnostic d) override {
    static const std::shared_ptr<const corvel::InstancePathNode> kNoNode;
    const bool counted = counter_.counts(d.code, d.detail ? d.detail->node : kNoNode);
    if (keeps_diagnostics() && (counted || repeats_ < kMaxListedXsdErrors)) {
      violations_.push_back({corvel::to_string(d), location_of(d)});
      ++(counted ? listed_ : repeats_);
    } else if (counted) {
      ++more_;
    }
  }
  // Past the list the validator hands over only what the count needs.
  bool keeps_diagnostics() const override { return listed_ < kMaxListedXsdErrors; }
  void note(std::string_view code, std::shared_ptr<const corvel::InstancePathNode> node) override {
    if (counter_.counts(code, node)) ++more_;
  }
  bool wants_below(std::string_view code,
                   const std::shared_ptr<const corvel::InstancePathNode>& parent) override {
    return counter_.counts_below(code, parent);
  }
  std::vector<SchemaViolation>& violations() { return violations_; }
  std::uint64_t more() const { return more_; }

 private:
  PathViolationCounter counter_;
  std::vector<SchemaViolation> violations_;
  std::size_t listed_ = 0;   // kept violations that count
  std::size_t repeats_ = 0;  // kept violations that do not
  std::uint64_t more_ = 0;
};

// Validates under the slot's lock with the content models that came with the set: the
// violations, or the error text of an aborted run.
void validate(std::string_view xml_text, std::uint64_t max_nodes, corvel::SchemaSet& set,
              const corvel::PreparedContentModels& models, const std::atomic<bool>* stop,
              SchemaCheck& check) {
  ViolationSink sink;
  std::vector<corvel::ValidationWarning> warnings;  // not reported by the invoice check
  // Element depth 256, the nodes of the invoice parse, and the bounds on namespace
  // declarations, prefixes in scope and attribute value size that keep a hostile invoice from
  // quadratic work.
  corvel::ParseLimits limits = corvel::invoice_parse_limits();
  limits.max_nodes = reader_node_limit(xml_text, max_nodes);
  corvel::InstanceValidator validator(limits, set, &models, sink, warnings);
  std::string buffer;
  auto driven = corvel::drive_validation(xml_text, validator, set, buffer, stop);
  if (driven && driven->stopped) {
    check.result = std::string(kStopped);
    return;
  }
  if (!driven) {
    const corvel::ValidationRunError error = corvel::run_error_from(driven.error());
    if (std::holds_alternative<corvel::NotWellFormed>(error)) {
      check.result = std::vector<SchemaViolation>{
          {fill(kNotWellFormed, {corvel::to_string(error)}), std::nullopt}};
    } else {
      check.result = fill(kAborted, {corvel::to_string(error)});
    }
    return;
  }
  if (auto closed = validator.end_validation(); !closed) {
    check.result = fill(kAborted, {corvel::to_string(closed.error())});
    return;
  }
  check.result = std::move(sink.violations());
  check.more_violations = sink.more();
}

std::optional<SchemaCheck> check_with(std::string_view xml_text, std::optional<SchemaKind> kind,
                                      std::uint64_t max_nodes,
                                      const std::atomic<bool>* stop = nullptr) {
  if (!kind) return std::nullopt;
  SchemaCheck check{std::string(schema_kind_name(*kind)), std::string()};
  EmbeddedSchemaSlot::Access slot = embedded_schema_slot(*kind).lock();
  if (slot.error) {
    check.result = *slot.error;
    return check;
  }
  validate(xml_text, max_nodes, *slot.set, *slot.models, stop, check);
  return check;
}

}  // namespace

std::optional<SchemaCheck> validate_invoice_schema(std::string_view xml_text) {
  return validate_invoice_schema(xml_text, kMaxXmlNodes);
}

std::optional<SchemaCheck> validate_invoice_schema(std::string_view xml_text,
                                                   const xpath::Document& tree) {
  return check_with(xml_text, kind_of_root(tree), kMaxXmlNodes);
}

std::optional<SchemaKind> schema_kind_of_text(std::string_view xml_text) {
  std::string_view text = xml_text;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (true) {
    text = skip_space(text);
    if (text.starts_with("<?")) {
      text = after(text, "?>");
    } else if (text.starts_with("<!--")) {
      text = after(text, "-->");
    } else {
      break;
    }
  }
  if (!text.starts_with('<') || text.starts_with("<!")) return std::nullopt;
  text.remove_prefix(1);
  const std::string_view qname = take_name(text);
  const std::size_t colon = qname.find(':');
  const std::string_view prefix =
      colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
  const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
  const std::optional<std::string_view> ns = declared_namespace(text, prefix);
  if (!ns) return std::nullopt;
  for (const SchemaRoot& r : kSchemaRoots) {
    if (*ns == r.ns && local == r.local) return r.kind;
  }
  return std::nullopt;
}

std::optional<SchemaKind> schema_kind_of_root(const xpath::Document& tree) {
  return kind_of_root(tree);
}

std::optional<SchemaCheck> validate_invoice_schema(std::string_view xml_text,
                                                   std::optional<SchemaKind> kind,
                                                   const std::atomic<bool>* stop) {
  return check_with(xml_text, kind, kMaxXmlNodes, stop);
}

std::optional<SchemaCheck> validate_invoice_schema(std::string_view xml_text,
                                                   std::uint64_t max_nodes) {
  xpath::ParseOptions options;
  options.max_nodes = 4'294'967'295u;  // the tree only serves to find the root element
  auto parsed = xpath::Document::parse(xml_text, options);
  if (!parsed) return std::nullopt;
  return check_with(xml_text, kind_of_root(**parsed), max_nodes);
}

}  // namespace fakturo
