// Path lookups and field collection: how the UBL and CII readers find elements and record
// every business term they read.
//
//   FieldCollector fc;
//   OptText number = push_text_field(fc, root, "cbc:ID", "BT-1");   // pushes one field
//   for (xpath::Node line : select_children(root, "cac:InvoiceLine")) { ... }
//   xpath::Node party = first_child(agreement, "ram:SellerTradeParty");   // empty when none
//
// Paths are steps separated by "/"; a step lists alternatives separated by "|"; whatever an
// alternative writes up to its first ":" is dropped and the rest is compared with local names
// only, so "cbc:ID" matches an ID element in any namespace. Empty steps are skipped. The
// readers use no XPath.
//
// Every pushed field carries the absolute location path of its element (prefix from the
// in-scope bindings, "[n]" only among several siblings of one local name) and the collector's
// line context. The paths of one collector share one table of elements (location_path.hpp): an
// element above many fields is entered once, and no path is written out while reading. A
// collector belongs to one reader on one thread; it remembers what it looks up repeatedly (the
// elements above the last field, sibling positions below parents with many children) so that
// reading stays linear in the document size. The document must outlive the collector.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fakturo/model/invoice_model.hpp"
#include "fakturo/model/location_path.hpp"
#include "xpath/document.hpp"

namespace fakturo {

// True when one alternative of the step names `local`.
bool step_matches(std::string_view step, std::string_view local);

// The element children of `e` that the step matches, in document order.
std::vector<xpath::Node> select_children(xpath::Node e, std::string_view step);

// The first element child of `e` that the step matches, or an empty node.
xpath::Node first_child(xpath::Node e, std::string_view step);

// Every element that the path reaches from `e`, in document order; [e] for a path without a
// non-empty step.
std::vector<xpath::Node> select_all(xpath::Node e, std::string_view path);

// The first element that the path reaches from `e`, or an empty node.
xpath::Node first_at(xpath::Node e, std::string_view path);

// The text of the element's subtree, trimmed of Unicode White_Space; none when empty.
OptText node_text(xpath::Node e);

// The untrimmed text of the first element that the path reaches; none only when it reaches
// none (an element without text gives "").
OptText raw_text_at(xpath::Node e, std::string_view path);

// The trimmed value of the first attribute with this local name (any namespace); none when
// the element has none or its trimmed value is empty.
OptText attribute_value(xpath::Node e, std::string_view name);

class FieldCollector {
 public:
  // Room for the fields of a typical invoice (60 to 120), so that its list is not copied as it
  // grows; a long one makes room for its lines by expect_lines_like.
  FieldCollector() { fields.reserve(128); }

  std::vector<InvoiceField> fields;  // in the order pushed
  FieldContext context;              // stamped on every field while set, its text shared

  // The absolute location path of an element, e.g. /Invoice/cac:InvoiceLine[2]/cbc:ID; empty
  // for an empty node or one that is no element.
  LocationPath path_of(xpath::Node e);
  std::string location_path(xpath::Node e) { return path_of(e).text(); }

  // Where the collector stood before a line was read.
  struct LineStart {
    std::size_t fields;
    std::size_t elements;  // of the path table
  };
  LineStart line_start() const { return {fields.size(), table_->size()}; }

  // Makes room for the fields of the lines left and the elements of their paths, as many each
  // as the line just read added since `start`: a list of a million fields grown by doubling
  // moves each field once more and holds the old and the new block at once. A field is an
  // element with its text, and a path element an element, so the lines' nodes bound the room.
  void expect_lines_like(LineStart start, std::span<const xpath::Node> lines_left);

 private:
  struct ChildPlace {
    xpath::NodeId id;
    std::uint32_t position;  // 1-based among the siblings of the same local name
    std::uint32_t count;     // siblings of that local name, the element included
  };
  // An element entered into the table.
  struct Entered {
    xpath::NodeId node;
    std::uint32_t element;
  };
  std::uint32_t step_name(xpath::Node e);
  std::uint32_t position_of(xpath::Node e, xpath::Node parent);
  std::string_view prefix_for(xpath::Node e);
  void index_namespaces(const xpath::Document& doc);
  const std::vector<xpath::NamespaceBinding>& declarations(xpath::Node e);

  std::shared_ptr<LocationTable> table_ = std::make_shared<LocationTable>();
  // The last element a path was asked for and the elements above it, from the root element
  // down: the readers ask in document order, so the next field shares most of them.
  std::vector<Entered> entered_;
  std::vector<xpath::Node> chain_;  // scratch: the elements from one up to the root
  std::string name_;                // scratch: a step name being written
  // Sibling positions below parents with too many element children to count each time.
  std::unordered_map<xpath::NodeId, std::vector<ChildPlace>> child_places_;
  std::vector<std::uint32_t> local_counts_;  // scratch of position_of, all zero between calls
  // Per namespace URI of the document: its one prefix ("" for the default namespace), or
  // none when several prefixes name it somewhere.
  const xpath::Document* indexed_ = nullptr;
  std::unordered_map<xpath::StringId, std::optional<std::string>> uri_prefix_;
  // Prefixes found by walking the scopes, per (nearest element with declarations, URI).
  std::unordered_map<std::uint64_t, std::string> walked_;
  std::unordered_map<xpath::NodeId, std::vector<xpath::NamespaceBinding>> declarations_;
  // Per expanded name whose step is the same wherever it stands: its table name + 1 (0: none
  // yet), so that such a step is written and looked up once per document.
  std::vector<std::uint32_t> step_names_;
  std::uint64_t walk_budget_ = 0;
};

// Appends one field {bt, bt_label(bt), value, path of e, current context}.
void push_field(FieldCollector& fc, std::string_view bt, std::string value, xpath::Node e);

// node_text of the first element that the path reaches; pushes it as a field when present.
OptText push_text_field(FieldCollector& fc, xpath::Node e, std::string_view path,
                        std::string_view bt);

// The identifier of `e` with its schemeID; pushes "{value}  [{scheme}]" or the value alone.
// None (and nothing pushed) when the element is empty or absent.
std::optional<Identifier> push_identifier(FieldCollector& fc, xpath::Node e, std::string_view bt);

// Completes an embedded attachment from its element `e` (the Base64 content; filename and mime
// already set from its attributes): pushes the BT-125 field, then decodes the content without
// any White_Space and sets size, sha256 and has_content; a content that is not canonical
// Base64 leaves them and adds a parse warning to the model.
void read_attachment(InvoiceModel& model, InvoiceAttachment& attachment, xpath::Node e,
                     FieldCollector& fc);

}  // namespace fakturo
