// Documents held inside other documents, as the CEN unit-test sets hold their test invoices.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xpath/document.hpp"

namespace fakturo::test_docs {

// An element of a parsed document as a document of its own, with the namespaces in scope at
// it declared on it (comments and processing instructions are left out).
inline std::string extract_element(const xpath::Document& doc, xpath::NodeId root) {
  auto escaped = [](std::string_view text, bool attribute) {
    std::string out;
    for (char c : text) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += attribute ? "&quot;" : "\"";
          break;
        case '\t':
          out += attribute ? "&#9;" : "\t";
          break;
        case '\n':
          out += attribute ? "&#10;" : "\n";
          break;
        case '\r':
          out += "&#13;";
          break;
        default:
          out.push_back(c);
      }
    }
    return out;
  };
  std::string out;
  std::vector<xpath::NodeId> open;
  auto close_until = [&](xpath::NodeId id) {
    while (!open.empty() && doc.subtree_end(open.back()) <= id) {
      out.append("</").append(doc.node(open.back()).qualified_name()).append(">");
      open.pop_back();
    }
  };
  for (xpath::NodeId id = root; id < doc.subtree_end(root); ++id) {
    close_until(id);
    const xpath::NodeKind kind = doc.kind(id);
    if (kind == xpath::NodeKind::text) out += escaped(doc.string_value(id), false);
    if (kind != xpath::NodeKind::element) continue;
    const xpath::Node e = doc.node(id);
    out.append("<").append(e.qualified_name());
    const auto bindings = id == root ? doc.in_scope_namespaces(id) : doc.namespace_declarations(id);
    for (const xpath::NamespaceBinding& b : bindings) {
      if (b.prefix == "xml") continue;
      out.append(" xmlns");
      if (!b.prefix.empty()) out.append(":").append(b.prefix);
      out.append("=\"").append(escaped(b.uri, true)).append("\"");
    }
    for (xpath::Node a : e.attributes())
      out.append(" ")
          .append(a.qualified_name())
          .append("=\"")
          .append(escaped(a.string_value(), true))
          .append("\"");
    out += ">";
    open.push_back(id);
  }
  close_until(doc.subtree_end(root));
  return out;
}

// The documents of a CEN unit-test set, one per test in order (test n at n - 1): the first
// element of the test that is not its assert, as a document of its own; empty for a test that
// holds none.
inline std::vector<std::string> unit_test_documents(const xpath::Document& set) {
  std::vector<std::string> out;
  for (xpath::Node test : set.document_element().child_elements()) {
    if (test.local_name() != "test") continue;
    std::string& document = out.emplace_back();
    for (xpath::Node child : test.child_elements()) {
      if (child.local_name() == "assert") continue;
      document = extract_element(set, child.id());
      break;
    }
  }
  return out;
}

}  // namespace fakturo::test_docs
