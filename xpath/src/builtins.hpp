// The built-in functions: one small function per fn function or xs constructor, grouped by
// family (builtins_*.cpp), reached through the function catalog (functions.cpp), whose rows
// point at them. Internal.
//
// Every built-in reads its arguments through a BuiltinCall, which applies the function
// conversion rules of F&O (atomize, cast untypedAtomic, check the type and cardinality), and
// pushes its result on the machine's stack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ast.hpp"
#include "machine.hpp"

namespace xpath::detail {

// One call of a built-in: the machine, the call expression and the focus it runs with.
struct BuiltinCall {
  Machine& m;
  const Expr& e;
  const Focus& f;

  const Expr& arg(std::size_t k) const { return *e.kids[k]; }
  std::size_t arity() const { return e.kids.size(); }

  // xs:string? : untypedAtomic becomes string; a number or other type is XPTY0004. False for
  // the empty sequence (out is then empty).
  bool string_opt(std::size_t k, std::string_view& out);
  std::string_view string_or_empty(std::size_t k);
  // xs:string : the empty sequence is XPTY0004.
  std::string_view string_required(std::size_t k);
  // numeric? : untypedAtomic becomes double.
  bool numeric_opt(std::size_t k, Item& out);
  double double_required(std::size_t k);
  // node()? argument, or the context item for the zero-argument form.
  bool node_opt(Item& out);
  // The string value of the argument or of the context item; false for the empty sequence.
  bool string_value(std::string_view& out);
  // The zero-argument form takes the string value of the context item; the argument itself is
  // an xs:string? and gets no string value of its own (a number there is XPTY0004).
  bool focus_or_string(std::string_view& out) {
    return e.kids.empty() ? string_value(out) : string_opt(0, out);
  }
  // Evaluates argument k onto the stack and atomizes it; returns where its items begin.
  std::size_t atomized(std::size_t k);

  // The machine as the built-ins see it.
  std::vector<Item>& stack() { return m.st_; }
  void cut(std::size_t n) { m.cut(n); }
  void eval(std::size_t k) { m.eval(arg(k), f); }
  bool ebv(std::size_t k) { return m.ebv(arg(k), f); }
  bool nonempty(std::size_t k) { return m.nonempty(arg(k), f); }
  // Argument k atomized: false for the empty sequence, XPTY0004 (naming `what`) for more.
  bool atomic_opt(std::size_t k, Item& out, const char* what) {
    return m.eval_atomic_opt(arg(k), f, out, what);
  }
  Item atomize_one(const Item& it) { return m.atomize_one(it); }
  void atomize(std::size_t from) { m.atomize(from); }
  std::size_t name_lookup_size(std::size_t k) { return m.name_lookup_size(arg(k), f); }
  // The compiled pattern of argument k: the literal compiled with the query, or from the cache.
  const Regex& pattern(std::size_t k);
  void check_cancel() { m.check_cancel(); }
  // Raises XPDY0130 when a text being built passes the evaluation's limit.
  void check_length(const std::string& text) {
    if (text.size() > m.limits_.max_text_bytes) m.check_text();
  }
  // Copies a text into the evaluation's arena.
  std::string_view keep(std::string_view s) { return m.arena_->store(s); }
  void check_text() { m.check_text(); }
  // The marks of fn:path, emptied when the document changes or they grow large.
  auto& sibling_marks(const Document& d) {
    if (m.sibling_document_ != d.serial() || m.sibling_marks_.size() > 4096) {
      m.sibling_marks_.clear();
      m.sibling_document_ = d.serial();
    }
    return m.sibling_marks_;
  }

  void push(const Item& it) { m.push(it); }
  void push_string(std::string_view s) { m.push(ItemAccess::text(ItemType::string, s)); }
  // Copies a computed string into the evaluation's arena.
  void push_owned(const std::string& s);
  void push_bool(bool b) { m.push(ItemAccess::boolean(b)); }
  void push_int(std::int64_t v) { m.push(ItemAccess::integer(v)); }
  ValueStore& store() { return *m.store_; }
  // A buffer for building one result; its contents go before the next evaluation.
  std::string& scratch() { return m.scratch_; }
};

// Strips and collapses the four XML blanks (fn:normalize-space).
std::string normalize_blanks(std::string_view s);
void append_normalized(std::string& out, std::string_view s);
// Whether normalize_blanks would give the text itself.
bool is_normal_space(std::string_view s);

// The families. Each function implements the fn function (or xs constructor) of its name.
namespace builtin {

// strings (builtins_string.cpp)
void codepoints_to_string(BuiltinCall& c);
void concat(BuiltinCall& c);
void contains(BuiltinCall& c);
void starts_with(BuiltinCall& c);
void ends_with(BuiltinCall& c);
void normalize_space(BuiltinCall& c);
void string(BuiltinCall& c);
void string_join(BuiltinCall& c);
void string_length(BuiltinCall& c);
void string_to_codepoints(BuiltinCall& c);
void substring(BuiltinCall& c);
void substring_after(BuiltinCall& c);
void substring_before(BuiltinCall& c);
void translate(BuiltinCall& c);
void upper_case(BuiltinCall& c);

// numbers (builtins_numeric.cpp)
void abs(BuiltinCall& c);
void number(BuiltinCall& c);
void round(BuiltinCall& c);
void sum(BuiltinCall& c);

// sequences (builtins_sequence.cpp)
void count(BuiltinCall& c);
void data(BuiltinCall& c);
void distinct_values(BuiltinCall& c);
void empty(BuiltinCall& c);
void exists(BuiltinCall& c);
void reverse(BuiltinCall& c);

// booleans, the focus and nodes (builtins_node.cpp)
void boolean(BuiltinCall& c);
void not_(BuiltinCall& c);
void true_(BuiltinCall& c);
void false_(BuiltinCall& c);
void last(BuiltinCall& c);
void position(BuiltinCall& c);
void name(BuiltinCall& c);
void local_name(BuiltinCall& c);
void path(BuiltinCall& c);

// regular expressions (builtins_regex.cpp)
void matches(BuiltinCall& c);
void replace(BuiltinCall& c);
void tokenize(BuiltinCall& c);

// casts (builtins_cast.cpp): xs:T($x) is $x cast as T?
void constructor(BuiltinCall& c);

}  // namespace builtin

}  // namespace xpath::detail
