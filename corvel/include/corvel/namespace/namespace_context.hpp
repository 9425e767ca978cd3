// The in-scope namespace bindings of one document for QName resolution (schema-document
// parser, instance validation driver): one stack of bindings per prefix and one scope per
// element listing what it declared. Opening and closing a scope costs the element's own
// declarations; nothing is copied per element.
//
//   NamespaceContext ns;                       // "xml" bound, no default namespace
//   ns.push_scope();
//   ns.declare("", "urn:a");                   // default namespace of this element
//   ns.declare("p", "urn:p");
//   std::string_view u = ns.resolve("p");      // "urn:p"
//   ns.pop_scope();
//
// Not shared between threads.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corvel/namespace/name_table.hpp"
#include "corvel/namespace/qname.hpp"

namespace corvel {

class NamespaceContext {
 public:
  // "xml" bound to the XML namespace, the empty prefix (default namespace) to none.
  NamespaceContext();

  // Opens the scope of an element.
  void push_scope();
  // Binds a prefix (the empty prefix: the default namespace) in the innermost scope; an empty
  // namespace text means none. Without an open scope the binding goes to the outermost one.
  void declare(std::string_view prefix, std::string_view namespace_name);
  // The innermost binding of the prefix; the empty text when none (unbound or undeclared).
  std::string_view resolve(std::string_view prefix) const;
  // Whether the prefix has any binding at all.
  bool has_binding(std::string_view prefix) const;
  // Closes the innermost scope; false when no scope is open (callers treat that as the
  // internal error "No scope to pop").
  bool pop_scope();
  std::size_t depth() const { return scopes_.size(); }

  // The bindings in force, interned: the default namespace when bound, and a pair for every
  // other prefix bound to a non-empty text, "xml" and "xmlns" left out. Pair order is not
  // significant.
  NamespaceBindings snapshot(NameTable& table) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<std::string>, Hash, std::equal_to<>> map_;
  std::vector<std::vector<std::string>> scopes_;
};

}  // namespace corvel
