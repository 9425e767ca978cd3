// Document: the read-only, namespace-aware XML tree that the readers and the XPath engine share.
//
//   xpath::ParseOptions options;
//   options.max_nodes = 20'000'000;
//   auto parsed = xpath::Document::parse(utf8_text, options);
//   if (!parsed) return parsed.error().description();   // English, with line and column
//   const xpath::Document& doc = **parsed;
//   xpath::Node invoice = doc.document_element();
//   for (xpath::Node line : invoice.child_elements(kCac, "InvoiceLine")) { ... }
//   xpath::Node id = invoice.first_child_element(kCbc, "ID");
//   std::string_view text = id.string_value();           // all descendant text, untrimmed
//   auto scheme = id.attribute_value("schemeID");         // attribute without namespace
//
// The text is parsed as UTF-8 whatever its XML declaration says (decoding happens before).
// A document type declaration is always refused (ParseErrorKind::doctype, whose description
// contains "DTD"), so no entity is ever declared or loaded: billion-laughs inputs fail at once.
// Character and predefined entity references are resolved, CDATA sections become text, and
// adjacent text is one text node. Whitespace-only text is kept.
//
// Layout: all nodes lie in one array in document order, so a node's identity is its index
// (NodeId) and document order is index order. An element's attributes follow it directly,
// before its children. Every node knows the end of its subtree, so the descendants of n are the
// ids (n, subtree_end(n)). The character data of all text nodes lies in one buffer in document
// order, so the string value of any element (or of the document) is one contiguous view into
// it, without copying. Nothing in the tree, its parser or its walkers recurses on the depth of
// the document.
//
// Thread safety: a parsed Document is immutable and may be read from any number of threads
// (elements_named(), children_named() and element_children() build their indexes once, safely). A
// NameTable shared through ParseOptions::names must not be interned into by another thread while a
// parse runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/once.hpp"
#include "base/result.hpp"
#include "xpath/name_table.hpp"

namespace xpath {

enum class NodeKind : std::uint8_t {
  document,
  element,
  attribute,
  text,
  comment,
  processing_instruction,
};

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = std::numeric_limits<NodeId>::max();

// The most nodes and input bytes a tree can hold: ids and text offsets are 32-bit.
inline constexpr std::uint64_t kMaxNodes = std::numeric_limits<NodeId>::max() - 1;
inline constexpr std::uint64_t kMaxInputBytes = std::numeric_limits<std::uint32_t>::max();

struct ParseOptions {
  // Most nodes of all kinds (the document node included); more fails with node_limit.
  std::uint64_t max_nodes = kMaxNodes;
  // Largest accepted text in bytes; a longer one fails with input_too_large before parsing.
  std::uint64_t max_input_bytes = kMaxInputBytes;
  // Name table to intern into (to share ids with compiled queries); a fresh one when empty.
  std::shared_ptr<NameTable> names;
};

enum class ParseErrorKind : std::uint8_t {
  malformed,        // not well-formed XML or a namespace error
  doctype,          // a document type declaration was refused
  node_limit,       // more than ParseOptions::max_nodes nodes
  input_too_large,  // more than ParseOptions::max_input_bytes bytes
};

struct ParseError {
  ParseErrorKind kind = ParseErrorKind::malformed;
  std::uint64_t line = 0;    // 1-based; 0 when the error has no position
  std::uint64_t column = 0;  // 1-based, counted in characters
  std::string message;       // English, without the position

  // "line {}, column {}: {message}" (just the message without a position). Only the doctype
  // error mentions "DTD".
  std::string description() const;
};

// One namespace binding; an empty prefix is the default namespace, an empty URI an
// undeclaration (xmlns="").
struct NamespaceBinding {
  std::string_view prefix;
  std::string_view uri;
  friend bool operator==(const NamespaceBinding&, const NamespaceBinding&) = default;
};

class Document;
class Node;

// Iterates the children of a node (all kinds, elements only, or elements of one name) or the
// attributes of an element.
class ChildIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Node;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Node;

  ChildIterator() = default;
  ChildIterator(const Document* doc, NodeId at, NodeId stop, int filter, NameId name)
      : doc_(doc), at_(at), stop_(stop), filter_(filter), name_(name) {
    skip();
  }
  Node operator*() const;
  ChildIterator& operator++();
  ChildIterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const ChildIterator& a, const ChildIterator& b) { return a.at_ == b.at_; }

 private:
  void skip();
  const Document* doc_ = nullptr;
  NodeId at_ = 0;
  NodeId stop_ = 0;
  int filter_ = 0;  // 0 all children, 1 elements, 2 elements named name_, 3 attributes
  NameId name_ = kNoName;
};

class ChildRange {
 public:
  ChildRange(ChildIterator b, ChildIterator e) : b_(b), e_(e) {}
  ChildIterator begin() const { return b_; }
  ChildIterator end() const { return e_; }
  bool empty() const { return b_ == e_; }

 private:
  ChildIterator b_, e_;
};

// A handle of one node: a document and an id. Cheap to copy; valid while the document lives.
// Operations on an empty handle (Node{}) give empty results, except kind(), which needs a node.
class Node {
 public:
  Node() = default;
  Node(const Document* doc, NodeId id) : doc_(doc), id_(id) {}

  explicit operator bool() const { return doc_ != nullptr; }
  const Document* document() const { return doc_; }
  NodeId id() const { return id_; }

  NodeKind kind() const;
  bool is_element() const { return doc_ && kind() == NodeKind::element; }
  NameId name_id() const;
  std::string_view local_name() const;     // "" for document, text and comment nodes
  std::string_view namespace_uri() const;  // "" without namespace
  std::string_view prefix() const;         // as written in the document, "" without one
  std::string qualified_name() const;      // "prefix:local" or "local"; a PI's target
  std::uint32_t line() const;              // of an element's start tag, 1-based; 0 otherwise
  std::uint32_t column() const;

  Node parent() const;  // empty for the document node
  ChildRange children() const;
  ChildRange child_elements() const;
  ChildRange child_elements(std::string_view ns, std::string_view local) const;
  Node first_child_element() const;
  Node first_child_element(std::string_view ns, std::string_view local) const;
  ChildRange attributes() const;
  Node attribute(std::string_view ns, std::string_view local) const;
  // The value of the attribute in no namespace with this local name.
  std::optional<std::string_view> attribute_value(std::string_view local) const;
  std::optional<std::string_view> attribute_value(std::string_view ns,
                                                  std::string_view local) const;

  // Element, document: all descendant text in document order; text, attribute, comment: its
  // text; processing instruction: its data. A view into the document.
  std::string_view string_value() const;

  friend bool operator==(const Node& a, const Node& b) {
    return a.doc_ == b.doc_ && a.id_ == b.id_;
  }
  // Document order within a document (documents themselves in an arbitrary fixed order).
  friend bool operator<(const Node& a, const Node& b) {
    if (a.doc_ != b.doc_) return std::less<const Document*>()(a.doc_, b.doc_);
    return a.id_ < b.id_;
  }

 private:
  const Document* doc_ = nullptr;
  NodeId id_ = 0;
};

class Document {
 public:
  // Parses UTF-8 XML text. Fails with a ParseError on malformed input, a document type
  // declaration, more than options.max_nodes nodes or more than options.max_input_bytes bytes.
  static base::Result<std::unique_ptr<Document>, ParseError> parse(
      std::string_view text, const ParseOptions& options = {});

  Document(const Document&) = delete;  // nodes hand out pointers to their document
  Document& operator=(const Document&) = delete;
  ~Document();

  Node root() const { return Node(this, 0); }  // the document node
  Node document_element() const;               // the one root element
  Node node(NodeId id) const { return Node(this, id); }
  std::size_t node_count() const { return nodes_.size(); }

  const NameTable& names() const { return *names_; }
  const std::shared_ptr<NameTable>& shared_names() const { return names_; }

  // Index-based access, for walkers that keep ids.
  NodeKind kind(NodeId id) const {
    return static_cast<NodeKind>(nodes_[id].qname_kind >> kKindShift);
  }
  NodeId parent(NodeId id) const { return nodes_[id].parent; }  // kNoNode for the document
  NodeId subtree_end(NodeId id) const { return nodes_[id].end; }
  NameId name(NodeId id) const { return qname_names_[nodes_[id].qname_kind & kQNameMask]; }
  StringId prefix(NodeId id) const { return qname_prefixes_[nodes_[id].qname_kind & kQNameMask]; }
  // The prefix and expanded name together, as one number below qname_count(): two elements
  // have the same one exactly when name() gives the same for both.
  std::uint32_t qname(NodeId id) const { return nodes_[id].qname_kind & kQNameMask; }
  std::size_t qname_count() const { return qname_names_.size(); }
  NameId qname_name(std::uint32_t qname) const { return qname_names_[qname]; }
  std::uint32_t line(NodeId id) const { return kind(id) == NodeKind::element ? nodes_[id].a : 0; }
  std::uint32_t column(NodeId id) const { return kind(id) == NodeKind::element ? nodes_[id].b : 0; }
  // First child (of any kind) or kNoNode; next sibling or kNoNode.
  NodeId first_child(NodeId id) const;
  NodeId next_sibling(NodeId id) const;
  // Attributes of an element: the ids [attributes_begin, attributes_end).
  NodeId attributes_begin(NodeId id) const { return id + 1; }
  NodeId attributes_end(NodeId id) const;
  std::string_view string_value(NodeId id) const;
  // True when the element or document has no text in its subtree (string value "").
  bool has_text(NodeId id) const { return text_at(nodes_[id].end) != nodes_[id].text; }

  std::string_view local_name(NodeId id) const {
    return names_->text(names_->name_local(name(id)));
  }
  std::string_view namespace_uri(NodeId id) const {
    return names_->text(names_->name_uri(name(id)));
  }

  // The elements with namespace declarations written on them, in document order.
  std::vector<NodeId> declaring_elements() const;
  // The namespace declarations written on an element, in the order of its attributes.
  std::vector<NamespaceBinding> namespace_declarations(NodeId element) const;
  // The bindings in scope at an element: its own declarations in attribute order, then those
  // in scope at its parent that it does not redeclare, and so on up; the implicit binding of
  // "xml" comes last. Undeclared default namespaces are left out.
  std::vector<NamespaceBinding> in_scope_namespaces(NodeId element) const;
  // The URI a prefix ("" for the default namespace) is bound to at an element, or none.
  std::optional<std::string_view> lookup_namespace(NodeId element, std::string_view prefix) const;

  // All elements, or all attributes, of one expanded name in document order (the index is
  // built on first use).
  std::span<const NodeId> elements_named(NameId name) const {
    if (!name_index_built_.load(std::memory_order_acquire)) build_name_index_once();
    return elements_.of(name);
  }
  std::span<const NodeId> attributes_named(NameId name) const {
    if (!name_index_built_.load(std::memory_order_acquire)) build_name_index_once();
    return attributes_.of(name);
  }

  // The element children of a node, each with its expanded name, in document order (the list
  // is built for all nodes at once, on first use): a child step by name reads one short array
  // instead of the records of all children, which lie apart in memory.
  struct ElementChild {
    NodeId id;
    NameId name;
  };
  std::span<const ElementChild> element_children(NodeId id) const {
    if (!element_children_built_.load(std::memory_order_acquire)) build_element_children_once();
    return std::span<const ElementChild>(element_children_)
        .subspan(element_children_at_[id], element_children_at_[id + 1] - element_children_at_[id]);
  }

  // Elements or documents with more children (of any kind) than this get an index of their
  // element children by name (built for all of them at once, on first use of
  // children_named()).
  static constexpr std::size_t kIndexedChildren = 64;
  // The element children of one expanded name of a node with more than kIndexedChildren
  // children, in document order; none for any other node, whose children are few enough to
  // be walked.
  std::optional<std::span<const NodeId>> children_named(NodeId parent, NameId name) const {
    // Fewer descendants than that: too few children, without a look at the index.
    if (nodes_[parent].end - parent <= kIndexedChildren) return std::nullopt;
    return indexed_children_named(parent, name);
  }

  // Bytes of the tree's data (nodes, text, namespace data), not counting the name table and
  // the indexes of elements_named(), children_named() and element_children(). Buffers are reserved
  // by an upper bound from the text's markup; their unwritten tails are never touched and are not
  // counted.
  std::size_t memory_bytes() const;

  // A number no other document of the process has had, for caches keyed by document (an
  // address may be reused once a document is gone).
  std::uint64_t serial() const { return serial_; }

 private:
  friend class DocumentBuilder;
  Document() = default;

  static constexpr int kKindShift = 29;
  static constexpr std::uint32_t kQNameMask = (1u << kKindShift) - 1;

  // 24 bytes a node. The text of a text node runs up to the next node's text offset, that of
  // an element up to the text offset of the node after its subtree.
  struct Record {
    std::uint32_t qname_kind;  // QNameId in the low 29 bits, NodeKind in the top 3
    NodeId parent;
    NodeId end;          // one past the last node of the subtree
    std::uint32_t text;  // size of text_ when the node began
    std::uint32_t a;     // element: line; attribute, comment, instruction: start in values_
    std::uint32_t b;     // element: column; attribute, comment, instruction: end in values_
  };
  struct Declarations {
    NodeId element;
    std::uint32_t begin;
    std::uint32_t count;
  };
  struct Declaration {
    StringId prefix;
    StringId uri;
  };

  std::uint32_t text_at(NodeId id) const {
    return id < nodes_.size() ? nodes_[id].text : static_cast<std::uint32_t>(text_.size());
  }
  std::span<const Declaration> declarations_of(NodeId element) const;
  void build_name_index() const;
  void build_name_index_once() const;
  void build_element_children_once() const;

  std::shared_ptr<NameTable> names_;
  std::vector<Record> nodes_;
  std::vector<NameId> qname_names_;  // copied from names_ for the hot paths
  std::vector<StringId> qname_prefixes_;
  std::string text_;
  std::string values_;
  std::vector<Declarations> declared_;  // sorted by element
  std::vector<Declaration> declarations_;
  struct NameIndex {
    std::vector<std::uint32_t> offsets;  // by name id, into ids
    std::vector<NodeId> ids;
    std::span<const NodeId> of(NameId name) const;
  };
  mutable base::OnceFlag index_once_;
  mutable std::atomic<bool> name_index_built_{false};
  mutable NameIndex elements_;
  mutable NameIndex attributes_;
  mutable base::OnceFlag element_children_once_;
  mutable std::atomic<bool> element_children_built_{false};
  mutable std::vector<std::uint32_t> element_children_at_;  // per node, one more at the end
  mutable std::vector<ElementChild> element_children_;
  // The children of the nodes with many children, by parent, then name, then document order.
  struct ChildIndex {
    std::vector<NodeId> parents;         // ascending
    std::vector<std::uint32_t> offsets;  // per parent, into names and ids; one more at the end
    std::vector<NameId> names;           // ascending within a parent
    std::vector<NodeId> ids;             // ascending within a parent and name
  };
  void build_child_index() const;
  std::optional<std::span<const NodeId>> indexed_children_named(NodeId parent, NameId name) const;
  mutable base::OnceFlag child_index_once_;
  mutable ChildIndex children_;
  std::uint64_t serial_ = next_serial();

  static std::uint64_t next_serial();
};

// --- inline definitions ---

inline NodeKind Node::kind() const { return doc_->kind(id_); }
inline NameId Node::name_id() const { return doc_ ? doc_->name(id_) : kNoName; }
inline std::string_view Node::string_value() const {
  return doc_ ? doc_->string_value(id_) : std::string_view();
}
inline Node ChildIterator::operator*() const { return Node(doc_, at_); }

}  // namespace xpath

// Node identity is hashable: std::unordered_set<xpath::Node>.
template <>
struct std::hash<xpath::Node> {
  std::size_t operator()(const xpath::Node& n) const noexcept {
    return std::hash<const void*>()(n.document()) ^
           (static_cast<std::size_t>(n.id()) * 0x9E3779B97F4A7C15ull);
  }
};
