// The static analysis of the compiler: what the parser resolves while it reads (namespace
// prefixes, names, variables and their frames, functions, atomic types, literal values and
// prepared literal arguments) and the passes over the finished tree (nesting depth, focus use,
// positional predicates, the name-index rewrite). Errors are thrown as StaticError. Internal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast.hpp"
#include "lexer.hpp"
#include "xpath/xpath.hpp"

namespace xpath::detail::syntax {

class Resolver {
 public:
  Resolver(const StaticContext& context, Program& program);

  // --- namespaces and names ---
  // The URI bound to a prefix; XPST0081 (at start..end) when it is not declared.
  std::string namespace_uri(std::string_view prefix, std::uint32_t start, std::uint32_t end);
  const std::string& default_element_namespace() const;
  // The index of a name in the program's name list, added when new.
  std::uint32_t name_ref(const std::string& uri, std::string_view local);
  // An atomic type name: XPST0051 for unknown and unsupported types.
  AtomicType atomic_type(const Token& t);

  // --- variables ---
  // Binds a variable in the current frame to a fresh slot; it is visible until end_scope()
  // with a mark taken before.
  std::uint32_t bind(const std::string& uri, std::string_view local);
  std::size_t scope_mark() const;
  void end_scope(std::size_t mark);
  // The slot of a variable in scope, capturing it from enclosing frames into the current
  // inline function; false when it is not declared.
  bool lookup(const std::string& uri, std::string_view local, std::uint32_t& slot);
  // An inline function opens a frame of its own; its parameters take the first slots.
  void begin_function(Expr& function);
  std::uint32_t new_slot();
  void declare(const std::string& uri, std::string_view local, std::uint32_t slot);
  // Closes the frame of the innermost function; returns its number of slots.
  std::uint32_t end_function();
  // Slots of the top frame.
  std::uint32_t frame_size() const;

  // --- functions ---
  // Resolves a call by its name token and argument count (XPST0017 when unknown or of another
  // arity) and prepares its literal arguments: a pattern is compiled (FORX0002 when invalid),
  // a code list gets its word set.
  void resolve_call(Expr& call, const Token& name);

  // --- literal values, kept by the program ---
  Item string_literal(const std::string& text);
  Item integer_literal(const BigInt& value);
  Item decimal_literal(Decimal value);
  // Negates a numeric literal in place; false for any other literal.
  bool fold_negation(Expr& literal);

 private:
  struct VarEntry {
    std::string uri;
    std::string local;
    std::uint32_t slot;
  };
  struct Frame {
    std::vector<VarEntry> vars;      // bound in this frame, innermost last
    std::vector<VarEntry> captured;  // of enclosing frames, visible in the whole frame
    std::uint32_t next_slot = 0;
    Expr* function = nullptr;  // the inline function of this frame; null at the top
  };
  bool lookup_in(std::size_t frame, const std::string& uri, std::string_view local,
                 std::uint32_t& slot);

  const StaticContext& context_;
  Program& program_;
  std::vector<Frame> frames_;
};

// The passes after parsing: refuses trees nested too deeply, marks focus use and the
// predicates that can select by position, and turns //name into lookups in the document's
// name index.
void analyse_program(Program& program);

// A call of contains() whose first argument is a literal list of codes (" A B C ") gets the set
// of its words, for code-list lookups; other calls are left as they are.
void prepare_words(Expr& call);
// The words of a code-list literal (" A B C "), as views into it.
std::shared_ptr<const std::unordered_set<std::string_view>> code_list_words(std::string_view list);

}  // namespace xpath::detail::syntax
