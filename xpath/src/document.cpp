/*
 * Navigates a document held as a flat array of node records in document order. An element is
 * followed by its attributes and then its content, and each record's end is the id just past its
 * subtree, so moving to a sibling is a jump and not a walk. Node and ChildIterator are a document
 * pointer with an id and ask the Document for everything else; a Node without a document answers
 * with empty values. The lookup indexes are built on demand inside const methods, each under a
 * call_once, and the child index draws on the list of element children.
 */
#include "xpath/document.hpp"

#include <algorithm>
#include <atomic>

namespace xpath {

std::string ParseError::description() const {
  if (line == 0) return message;
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

// --- iteration ---

void ChildIterator::skip() {
  // Moves at_ forward to the first node the filter accepts, or to stop_. Filter 0 takes every
  // child, 1 elements, 2 elements named name_, and 3 attributes.
  if (filter_ == 3) {
    // Attributes lie side by side, so the first record of another kind ends the range.
    if (at_ < stop_ && doc_->kind(at_) != NodeKind::attribute) at_ = stop_;
    return;
  }
  while (at_ < stop_) {
    if (filter_ == 0) return;
    if (doc_->kind(at_) == NodeKind::element && (filter_ == 1 || doc_->name(at_) == name_)) return;
    // Jumps over the whole subtree; at_ + 1 would descend into the node's attributes and children.
    at_ = doc_->subtree_end(at_);
  }
  at_ = stop_;
}

ChildIterator& ChildIterator::operator++() {
  // An attribute has no subtree to jump over, so the next one is the next record.
  at_ = filter_ == 3 ? at_ + 1 : doc_->subtree_end(at_);
  skip();
  return *this;
}

// --- Node ---

std::string_view Node::local_name() const { return doc_ ? doc_->local_name(id_) : ""; }
std::string_view Node::namespace_uri() const { return doc_ ? doc_->namespace_uri(id_) : ""; }
std::string_view Node::prefix() const { return doc_ ? doc_->names().text(doc_->prefix(id_)) : ""; }

std::string Node::qualified_name() const {
  std::string out(prefix());
  if (!out.empty()) out += ':';
  out += local_name();
  return out;
}

std::uint32_t Node::line() const { return doc_ ? doc_->line(id_) : 0; }
std::uint32_t Node::column() const { return doc_ ? doc_->column(id_) : 0; }

Node Node::parent() const {
  if (!doc_) return {};
  NodeId p = doc_->parent(id_);
  return p == kNoNode ? Node() : Node(doc_, p);
}

namespace {
ChildRange children_of(const Document* doc, NodeId id, int filter, NameId name) {
  NodeId first = doc->first_child(id);
  NodeId end = doc->subtree_end(id);
  // A node without children gets an empty range: both iterators start at its end, and kNoNode is
  // not used as a position.
  if (first == kNoNode) first = end;
  return ChildRange(ChildIterator(doc, first, end, filter, name),
                    ChildIterator(doc, end, end, filter, name));
}
ChildRange empty_range() { return ChildRange(ChildIterator(), ChildIterator()); }
}  // namespace

ChildRange Node::children() const {
  return doc_ ? children_of(doc_, id_, 0, kNoName) : empty_range();
}

ChildRange Node::child_elements() const {
  return doc_ ? children_of(doc_, id_, 1, kNoName) : empty_range();
}

ChildRange Node::child_elements(std::string_view ns, std::string_view local) const {
  if (!doc_) return empty_range();
  auto name = doc_->names().find_name(ns, local);
  // Nodes carry name ids, so a name that the table lacks belongs to no child and the walk is
  // spared.
  if (!name) return empty_range();
  return children_of(doc_, id_, 2, *name);
}

Node Node::first_child_element() const {
  auto range = child_elements();
  return range.empty() ? Node() : *range.begin();
}

Node Node::first_child_element(std::string_view ns, std::string_view local) const {
  auto range = child_elements(ns, local);
  return range.empty() ? Node() : *range.begin();
}

ChildRange Node::attributes() const {
  if (!doc_ || doc_->kind(id_) != NodeKind::element) return empty_range();
  NodeId b = doc_->attributes_begin(id_);
  NodeId e = doc_->attributes_end(id_);
  return ChildRange(ChildIterator(doc_, b, e, 3, kNoName), ChildIterator(doc_, e, e, 3, kNoName));
}

Node Node::attribute(std::string_view ns, std::string_view local) const {
  if (!doc_ || doc_->kind(id_) != NodeKind::element) return {};
  auto name = doc_->names().find_name(ns, local);
  if (!name) return {};
  // Compares ids, not strings, along the element's own attributes.
  for (NodeId a = doc_->attributes_begin(id_), e = doc_->attributes_end(id_); a < e; ++a) {
    if (doc_->name(a) == *name) return Node(doc_, a);
  }
  return {};
}

std::optional<std::string_view> Node::attribute_value(std::string_view local) const {
  return attribute_value("", local);
}

// No value means that the attribute is absent; an attribute written as "" gives an empty view
// instead. The view points into the document's storage and must not outlive it.
std::optional<std::string_view> Node::attribute_value(std::string_view ns,
                                                      std::string_view local) const {
  Node a = attribute(ns, local);
  if (!a) return std::nullopt;
  return a.string_value();
}

// --- Document ---

Document::~Document() = default;

std::uint64_t Document::next_serial() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

Node Document::document_element() const {
  // Node 0 is the document node; comments and processing instructions before the root element are
  // passed over.
  for (NodeId c = first_child(0); c != kNoNode; c = next_sibling(c)) {
    if (kind(c) == NodeKind::element) return Node(this, c);
  }
  return {};
}

NodeId Document::attributes_end(NodeId id) const {
  NodeId a = id + 1;
  // The bound keeps the scan inside the element: without it, an element that ends the array would
  // be read past the last record.
  NodeId end = nodes_[id].end;
  while (a < end && kind(a) == NodeKind::attribute) ++a;
  return a;
}

NodeId Document::first_child(NodeId id) const {
  NodeKind k = kind(id);
  if (k != NodeKind::element && k != NodeKind::document) return kNoNode;
  NodeId c = k == NodeKind::element ? attributes_end(id) : id + 1;
  // The first record after the attributes is a child only if it still lies within this node's
  // subtree; otherwise the node is empty.
  return c < nodes_[id].end ? c : kNoNode;
}

NodeId Document::next_sibling(NodeId id) const {
  NodeId p = nodes_[id].parent;
  // Attributes share their element as parent but are not siblings of its children, and the
  // document node has no parent.
  if (p == kNoNode || kind(id) == NodeKind::attribute) return kNoNode;
  // The record after this subtree is the next sibling unless the parent's subtree ends there as
  // well.
  NodeId n = nodes_[id].end;
  return n < nodes_[p].end ? n : kNoNode;
}

std::string_view Document::string_value(NodeId id) const {
  const Record& r = nodes_[id];
  switch (kind(id)) {
    case NodeKind::document:
    case NodeKind::element:
      // The character data of the document is one string in document order, and each record knows
      // where its part starts. In <a>x<b>yz</b></a> the string is "xyz", and b is the slice from 1
      // to 3. No text is copied, however deep the element.
      return std::string_view(text_).substr(r.text, text_at(r.end) - r.text);
    case NodeKind::text:
      // A text node has no descendants, so its text ends where the next record's begins.
      return std::string_view(text_).substr(r.text, text_at(id + 1) - r.text);
    default:
      return std::string_view(values_).substr(r.a, r.b - r.a);
  }
}

std::span<const Document::Declaration> Document::declarations_of(NodeId element) const {
  if (declared_.empty()) return {};
  // declared_ is sorted by element and has entries only for elements that declare something, hence
  // the test for an exact match after the search.
  auto it = std::lower_bound(declared_.begin(), declared_.end(), element,
                             [](const Declarations& d, NodeId e) { return d.element < e; });
  if (it == declared_.end() || it->element != element) return {};
  return std::span<const Declaration>(declarations_).subspan(it->begin, it->count);
}

std::vector<NodeId> Document::declaring_elements() const {
  std::vector<NodeId> out;
  out.reserve(declared_.size());
  for (const Declarations& d : declared_) out.push_back(d.element);
  return out;
}

std::vector<NamespaceBinding> Document::namespace_declarations(NodeId element) const {
  std::vector<NamespaceBinding> out;
  for (const Declaration& d : declarations_of(element)) {
    out.push_back({names_->text(d.prefix), names_->text(d.uri)});
  }
  return out;
}

// Walks from the element up to the root, so the nearest declaration of a prefix is met first and
// wins.
std::vector<NamespaceBinding> Document::in_scope_namespaces(NodeId element) const {
  std::vector<NamespaceBinding> out;
  std::vector<StringId> seen;
  bool xml_seen = false;
  for (NodeId e = element; e != kNoNode; e = nodes_[e].parent) {
    for (const Declaration& d : declarations_of(e)) {
      if (std::find(seen.begin(), seen.end(), d.prefix) != seen.end()) continue;
      // Recorded before the test for an empty URI: xmlns="" adds no binding, but it must still
      // hide a default namespace declared further up.
      seen.push_back(d.prefix);
      if (d.uri == kEmptyString) continue;
      out.push_back({names_->text(d.prefix), names_->text(d.uri)});
      if (names_->text(d.prefix) == "xml") xml_seen = true;
    }
  }
  // The xml prefix is bound without any declaration.
  if (!xml_seen) out.push_back({"xml", kXmlNamespace});
  return out;
}

std::optional<std::string_view> Document::lookup_namespace(NodeId element,
                                                           std::string_view prefix) const {
  for (NodeId e = element; e != kNoNode; e = nodes_[e].parent) {
    for (const Declaration& d : declarations_of(e)) {
      if (names_->text(d.prefix) != prefix) continue;
      // An empty URI undeclares the prefix, so the search ends here and does not go on to an outer
      // binding.
      if (d.uri == kEmptyString) return std::nullopt;
      return names_->text(d.uri);
    }
  }
  if (prefix == "xml") return kXmlNamespace;
  return std::nullopt;
}

void Document::build_name_index() const {
  // Elements and attributes in the same two passes over the records: a tree of millions of
  // nodes is read twice instead of four times.
  const std::size_t names = names_->name_count();
  // A counting sort by name id. Counts are entered one place up, so that the running sums become
  // start offsets: counts of 2, 0 and 3 turn into 0, 2, 2, 5, and the ids of name n lie from
  // offset n up to offset n + 1.
  std::vector<std::uint32_t> element_at(names + 1, 0);
  std::vector<std::uint32_t> attribute_at(names + 1, 0);
  for (NodeId i = 0; i < nodes_.size(); ++i) {
    const NodeKind k = kind(i);
    if (k == NodeKind::element) {
      ++element_at[name(i) + 1];
    } else if (k == NodeKind::attribute) {
      ++attribute_at[name(i) + 1];
    }
  }
  for (std::size_t i = 1; i <= names; ++i) {
    element_at[i] += element_at[i - 1];
    attribute_at[i] += attribute_at[i - 1];
  }
  std::vector<NodeId> element_ids(element_at[names]);
  std::vector<NodeId> attribute_ids(attribute_at[names]);
  // The cursors are copies, because filling moves them on while the offsets must stay as they are.
  // The last offset is the total and begins no name, so it is left out.
  std::vector<std::uint32_t> element_fill(element_at.begin(), element_at.end() - 1);
  std::vector<std::uint32_t> attribute_fill(attribute_at.begin(), attribute_at.end() - 1);
  for (NodeId i = 0; i < nodes_.size(); ++i) {
    const NodeKind k = kind(i);
    if (k == NodeKind::element) {
      // Nodes are visited by rising id, so each name's list comes out in document order.
      element_ids[element_fill[name(i)]++] = i;
    } else if (k == NodeKind::attribute) {
      attribute_ids[attribute_fill[name(i)]++] = i;
    }
  }
  elements_.offsets = std::move(element_at);
  elements_.ids = std::move(element_ids);
  attributes_.offsets = std::move(attribute_at);
  attributes_.ids = std::move(attribute_ids);
}

std::span<const NodeId> Document::NameIndex::of(NameId name) const {
  // A name id beyond the table the index was built with gives an empty list rather than a read out
  // of bounds.
  if (name + 1 >= offsets.size()) return {};
  return std::span<const NodeId>(ids).subspan(offsets[name], offsets[name + 1] - offsets[name]);
}

void Document::build_name_index_once() const {
  base::call_once(index_once_, [this] {
    build_name_index();
    // Stored with release order after the index is complete, so a thread that reads true with
    // acquire order also sees the finished arrays.
    name_index_built_.store(true, std::memory_order_release);
  });
}

void Document::build_element_children_once() const {
  base::call_once(element_children_once_, [this] {
    // Counted two places up, so that after the sums at[p + 1] is where p's children begin; the
    // filling moves it on to where they end, which is where p + 1's begin: the offsets need no
    // second array of cursors.
    std::vector<std::uint32_t> at(nodes_.size() + 2, 0);
    // Starts at 1 because node 0, the document, has no parent to be counted under.
    for (NodeId i = 1; i < nodes_.size(); ++i) {
      if (kind(i) == NodeKind::element) ++at[nodes_[i].parent + 2];
    }
    for (std::size_t i = 1; i < at.size(); ++i) at[i] += at[i - 1];
    std::vector<ElementChild> children(at.back());
    for (NodeId i = 1; i < nodes_.size(); ++i) {
      if (kind(i) == NodeKind::element) children[at[nodes_[i].parent + 1]++] = {i, name(i)};
    }
    // With three nodes, 1 and 2 being elements under 0, the sums are 0, 0, 2, 2, 2 and the filling
    // makes them 0, 2, 2, 2, 2. The last entry is then spare; the children of p lie from at[p] to
    // at[p + 1].
    at.pop_back();
    element_children_at_ = std::move(at);
    element_children_ = std::move(children);
    element_children_built_.store(true, std::memory_order_release);
  });
}

void Document::build_child_index() const {
  // Children of any kind per node; the element children themselves come from the list of
  // element children, in document order already.
  std::vector<std::uint32_t> counts(nodes_.size(), 0);
  for (NodeId i = 1; i < nodes_.size(); ++i) {
    if (kind(i) != NodeKind::attribute) ++counts[nodes_[i].parent];
  }
  ChildIndex index;
  index.offsets.push_back(0);
  for (NodeId p = 0; p < nodes_.size(); ++p) {
    // Only parents with more than kIndexedChildren children get an entry. They are added by rising
    // id, which the binary search in indexed_children_named depends on.
    if (counts[p] <= kIndexedChildren) continue;
    std::span<const ElementChild> children = element_children(p);
    index.parents.push_back(p);
    const std::size_t start = index.ids.size();
    index.names.resize(start + children.size());
    index.ids.resize(start + children.size());
    const std::size_t names = names_->name_count();
    // Counting needs an array as long as the name table, which pays only when there are enough
    // children to fill it: with 400 names, from 100 children on. Both branches produce the same
    // order.
    if (children.size() >= names / 4) {
      // By name, in document order within a name: counted into place, as a node with millions
      // of children would make a sort the rule run's longest step.
      std::vector<std::uint32_t> at(names + 1, 0);
      for (const ElementChild& c : children) ++at[c.name + 1];
      for (std::size_t n = 1; n <= names; ++n) at[n] += at[n - 1];
      for (const ElementChild& c : children) {
        const std::size_t k = start + at[c.name]++;
        index.names[k] = c.name;
        index.ids[k] = c.id;
      }
    } else {
      std::vector<std::pair<NameId, NodeId>> entries;
      entries.reserve(children.size());
      for (const ElementChild& c : children) entries.emplace_back(c.name, c.id);
      // The sort must be stable to keep children of one name in document order.
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t i = 0; i < entries.size(); ++i) {
        index.names[start + i] = entries[i].first;
        index.ids[start + i] = entries[i].second;
      }
    }
    index.offsets.push_back(static_cast<std::uint32_t>(index.ids.size()));
  }
  children_ = std::move(index);
}

// No value means that this parent is not indexed and says nothing about its children; an empty
// span means that it is indexed and has no child of that name. Callers must keep the two apart.
std::optional<std::span<const NodeId>> Document::indexed_children_named(NodeId parent,
                                                                        NameId name) const {
  base::call_once(child_index_once_, [this] { build_child_index(); });
  const ChildIndex& index = children_;
  // Besides turning most unindexed parents away early, the test for an empty list protects front()
  // and back().
  if (index.parents.empty() || parent < index.parents.front() || parent > index.parents.back())
    return std::nullopt;
  auto at = std::lower_bound(index.parents.begin(), index.parents.end(), parent);
  if (at == index.parents.end() || *at != parent) return std::nullopt;
  auto k = static_cast<std::size_t>(at - index.parents.begin());
  auto first = index.names.begin() + index.offsets[k];
  auto last = index.names.begin() + index.offsets[k + 1];
  // Names are sorted only within one parent's slice, so the search is confined to it. names and
  // ids run in parallel, so the positions found in one hold for the other.
  auto [from, to] = std::equal_range(first, last, name);
  return std::span<const NodeId>(index.ids).subspan(
      static_cast<std::size_t>(from - index.names.begin()), static_cast<std::size_t>(to - from));
}

// Adds up the elements in use, not the reserved capacity, and leaves out the name table and the
// contents of the indexes built on demand, so building one does not change the figure.
std::size_t Document::memory_bytes() const {
  return sizeof(*this) + nodes_.size() * sizeof(Record) +
         (qname_names_.size() + qname_prefixes_.size()) * sizeof(std::uint32_t) + text_.size() +
         values_.size() + declared_.size() * sizeof(Declarations) +
         declarations_.size() * sizeof(Declaration);
}

}  // namespace xpath
