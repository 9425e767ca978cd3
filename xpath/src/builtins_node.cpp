// The boolean functions, the focus functions and the functions on nodes.
#include <cstring>
#include <vector>

#include "builtins.hpp"

namespace xpath::detail::builtin {

namespace {

// The number of the node among its like siblings (1 + those before it), counted on from the
// sibling fn:path asked for last when that one comes before it: a rule failing on each of
// many siblings in document order counts every sibling once in all, not once per failure.
template <typename Marks, typename Same>
std::uint64_t sibling_position(Marks& marks, const Document& d, NodeId n, Same same) {
  NodeId p = d.parent(n);
  // A node without a parent has no siblings, so it is the first of its kind.
  if (p == kNoNode) return 1;
  NodeKind k = d.kind(n);
  // Only elements and processing instructions are counted by name. The other kinds use kNoName, so
  // that all text siblings, for example, share one mark.
  NameId name =
      k == NodeKind::element || k == NodeKind::processing_instruction ? d.name(n) : kNoName;
  // The key does not hold the document; sibling_marks empties the table when that changes. A newly
  // added entry holds no position yet and is filled in at the end.
  auto [mark, added] = marks.try_emplace({p, name, k});
  std::uint64_t before = 0;
  NodeId c = d.first_child(p);
  // Node ids are compared as document order. If the mark lies after n, the count starts again from
  // the first child.
  if (!added && mark->second.node <= n) {
    if (mark->second.node == n) return mark->second.position;
    // The stored position already includes the marked node, so counting goes on at the sibling
    // after it. With children a, b, a, a, asking for the third gives 2 and marks it; asking for
    // the fourth then starts with 2, finds nothing in between and returns 3.
    before = mark->second.position;
    c = d.next_sibling(mark->second.node);
  }
  for (; c != kNoNode && c != n; c = d.next_sibling(c)) {
    if (same(c)) ++before;
  }
  mark->second = {n, before + 1};
  return before + 1;
}

// One step of fn:path for a node that is not the document node.
template <typename Marks>
std::string path_step(Marks& marks, const Document& d, NodeId n) {
  auto numbered = [](const std::string& head, std::uint64_t position) {
    return head + "[" + std::to_string(position) + "]";
  };
  switch (d.kind(n)) {
    case NodeKind::element: {
      NameId name = d.name(n);
      // The namespace is written even when it is empty, as in "/Q{}item[2]", so the step does not
      // depend on prefixes.
      return numbered("/Q{" + std::string(d.namespace_uri(n)) + "}" + std::string(d.local_name(n)),
                      sibling_position(marks, d, n, [&](NodeId c) {
                        return d.kind(c) == NodeKind::element && d.name(c) == name;
                      }));
    }
    case NodeKind::attribute:
      // Attributes carry no position, because an element cannot have two of the same name.
      return d.namespace_uri(n).empty()
                 ? "/@" + std::string(d.local_name(n))
                 : "/@Q{" + std::string(d.namespace_uri(n)) + "}" + std::string(d.local_name(n));
    case NodeKind::text:
      return numbered("/text()", sibling_position(marks, d, n, [&](NodeId c) {
                        return d.kind(c) == NodeKind::text;
                      }));
    case NodeKind::comment:
      return numbered("/comment()", sibling_position(marks, d, n, [&](NodeId c) {
                        return d.kind(c) == NodeKind::comment;
                      }));
    case NodeKind::processing_instruction: {
      NameId name = d.name(n);
      return numbered("/processing-instruction(" + std::string(d.local_name(n)) + ")",
                      sibling_position(marks, d, n, [&](NodeId c) {
                        return d.kind(c) == NodeKind::processing_instruction && d.name(c) == name;
                      }));
    }
    default:
      return {};
  }
}

std::string node_path(BuiltinCall& c, const Item& node) {
  const Document& d = *ItemAccess::doc(node);
  auto& marks = c.sibling_marks(d);
  std::vector<std::string> steps;
  // Climbs from the node to the root, so the steps are gathered innermost first and joined
  // backwards below: "/text()[2]" and then "/Q{}a[1]" become "/Q{}a[1]/text()[2]". A tree with no
  // document node ends where the parent runs out.
  for (NodeId n = ItemAccess::id(node); n != kNoNode; n = d.parent(n)) {
    if (d.kind(n) == NodeKind::document) break;
    steps.push_back(path_step(marks, d, n));
  }
  // No steps means that the node is the document node itself.
  if (steps.empty()) return "/";
  std::string out;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) out += *it;
  return out;
}

// fn:name and fn:local-name: "" for nodes without a name.
void node_name(BuiltinCall& c, bool with_prefix) {
  Item n;
  // An empty argument gives the empty string here, whereas path gives the empty sequence.
  if (!c.node_opt(n)) {
    c.push_string("");
    return;
  }
  const Document& d = *ItemAccess::doc(n);
  NodeKind k = d.kind(ItemAccess::id(n));
  if (k != NodeKind::element && k != NodeKind::attribute && k != NodeKind::processing_instruction) {
    c.push_string("");
    return;
  }
  Node node(&d, ItemAccess::id(n));
  std::string_view prefix = node.prefix();
  if (!with_prefix || prefix.empty()) {
    c.push_string(node.local_name());
    return;
  }
  // prefix:local, written into the arena without a temporary string
  std::string_view local = node.local_name();
  char buf[256];
  // The 1 is for the colon: "p" and "item" need 6 bytes. Names that do not fit in the buffer take
  // the push_owned route at the end.
  if (prefix.size() + local.size() + 1 <= sizeof buf) {
    std::memcpy(buf, prefix.data(), prefix.size());
    buf[prefix.size()] = ':';
    std::memcpy(buf + prefix.size() + 1, local.data(), local.size());
    // buf ends with this function, so the pushed text has to be the arena's copy.
    c.push_string(c.keep(std::string_view(buf, prefix.size() + local.size() + 1)));
    c.check_text();
    return;
  }
  c.push_owned(node.qualified_name());
}

}  // namespace

// The argument is reduced to its effective boolean value without being atomized here, so node
// sequences can be passed.
void boolean(BuiltinCall& c) { c.push_bool(c.ebv(0)); }

void not_(BuiltinCall& c) { c.push_bool(!c.ebv(0)); }

void true_(BuiltinCall& c) { c.push_bool(true); }

void false_(BuiltinCall& c) { c.push_bool(false); }

void last(BuiltinCall& c) {
  // Size and position have a meaning only while a focus is present, hence the check before either
  // is read.
  if (!c.f.present) raise("XPDY0002", "the context item is absent, so last() is undefined");
  c.push_int(static_cast<std::int64_t>(c.f.size));
}

void position(BuiltinCall& c) {
  if (!c.f.present) raise("XPDY0002", "the context item is absent, so position() is undefined");
  c.push_int(static_cast<std::int64_t>(c.f.position));
}

void name(BuiltinCall& c) { node_name(c, true); }

void local_name(BuiltinCall& c) { node_name(c, false); }

void path(BuiltinCall& c) {
  Item n;
  // Returning without a push makes the result the empty sequence.
  if (!c.node_opt(n)) return;
  c.push_owned(node_path(c, n));
}

}  // namespace xpath::detail::builtin
