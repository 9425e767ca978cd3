// The kinds of expressions, axes, tests and types, and the expression tree that the parser
// builds and the analysis marks (namespace syntax). The tree lives only while a query compiles:
// it is then laid out as the program the evaluator runs (program.hpp). Internal to the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "item.hpp"
#include "xpath/document.hpp"
#include "xpath/name_table.hpp"

namespace xpath::detail {

class Regex;

enum class AtomicType : std::uint8_t {
  any_atomic,
  untyped_atomic,
  string,
  boolean,
  decimal,
  integer,
  double_,
  date,
  notation,  // abstract: nothing is an instance, nothing casts to it
};

std::string_view atomic_type_name(AtomicType t);  // "xs:integer"

enum class Axis : std::uint8_t {
  child,
  descendant,
  attribute,
  self,
  descendant_or_self,
  following_sibling,
  following,
  parent,
  ancestor,
  preceding_sibling,
  preceding,
  ancestor_or_self,
};

inline bool is_reverse(Axis a) { return a >= Axis::parent; }

enum class KindTest : std::uint8_t {
  any,  // node()
  element,
  attribute,
  text,
  comment,
  processing_instruction,
  document,
};

enum class NameMatch : std::uint8_t {
  any,    // no name given, or *
  exact,  // prefix:local or local
  uri,    // prefix:*
  local,  // *:local
};

// A reference to a name that the program uses: resolved per document at run time. Views
// into the program's name table (compiled) or into the bytes of its image (loaded).
struct NameRef {
  std::string_view uri;
  std::string_view local;
};

enum class ExprKind : std::uint8_t {
  literal,          // value
  empty,            // ()
  context_item,     // .
  root,             // / : the document node of the context node's tree
  variable,         // slot
  sequence,         // kids, the comma
  range,            // kids[0] to kids[1]
  or_,              // kids, n-ary
  and_,             // kids, n-ary
  general_cmp,      // op
  value_cmp,        // op
  arith,            // op
  negate,           // kids[0]
  unary_plus,       // kids[0]
  union_,           // kids, n-ary
  instance_of,      // kids[0], type
  cast_as,          // kids[0], atomic, allow_empty
  castable_as,      // kids[0], atomic, allow_empty
  if_,              // kids[0] then kids[1] else kids[2]
  for_,             // slot, kids[0] the sequence, kids[1] the body
  let_,             // slot, kids[0] the value, kids[1] the body
  some_,            // slot, kids[0] the sequence, kids[1] the test
  every_,           // slot, kids[0] the sequence, kids[1] the test
  path,             // kids: first expression, then steps; each step applied to every item
  step,             // axis, test, kids: predicates
  filter,           // kids[0] the base, kids[1..] predicates
  call,             // function, kids: arguments
  dynamic_call,     // kids[0] the function, kids[1..] arguments
  inline_function,  // params, body in kids[0], captures
  name_lookup,      // all elements of one name in the document: //name
};

enum class CmpOp : std::uint8_t { eq, ne, lt, le, gt, ge };
enum class ArithOp : std::uint8_t { add, sub, mul, div, idiv, mod };

struct FunctionDef;

inline constexpr std::uint32_t kMissing = 0xFFFFFFFFu;

namespace syntax {

struct NodeTest {
  KindTest kind = KindTest::any;
  NameMatch match = NameMatch::any;
  std::uint32_t name = 0;  // index into Program::name_refs
  std::string pi_target;   // processing-instruction(target); empty: any
  bool has_pi_target = false;
  // document-node(element(...)): the test of the document element.
  bool document_element = false;
  NameMatch element_match = NameMatch::any;
  std::uint32_t element_name = 0;
};

struct SequenceType {
  enum class Kind : std::uint8_t { empty, item, atomic, node, function } kind = Kind::item;
  AtomicType atomic = AtomicType::any_atomic;
  NodeTest node;
  char occurrence = '1';  // '1', '?', '*', '+'
};

struct Param {
  std::uint32_t slot = 0;
  bool typed = false;
  SequenceType type;
};

struct Capture {
  std::uint32_t outer_slot;  // in the enclosing frame
  std::uint32_t inner_slot;  // in the function's frame
};

struct Expr {
  Expr() = default;
  Expr(Expr&&) = default;
  Expr& operator=(Expr&&) = default;
  // Frees the tree without recursion: a refused expression may be very deep.
  ~Expr();

  ExprKind kind;
  std::uint32_t start = 0;  // byte span in the query text
  std::uint32_t end = 0;
  std::vector<std::unique_ptr<Expr>> kids;

  Item value;                              // literal
  std::uint32_t slot = 0;                  // variable, for, let, some, every
  std::uint8_t op = 0;                     // CmpOp / ArithOp
  Axis axis = Axis::child;                 // step
  NodeTest test;                           // step, name_lookup
  SequenceType type;                       // instance_of, the declared return type of a function
  AtomicType atomic = AtomicType::string;  // cast_as, castable_as
  bool allow_empty = false;                // cast target with "?"
  bool typed_result = false;               // inline function with "as"
  const FunctionDef* function = nullptr;   // call
  std::shared_ptr<const Regex> regex;      // call with a literal pattern
  // contains(' A B C ', ...): the words of the literal, for code-list lookups.
  std::shared_ptr<const std::unordered_set<std::string_view>> words;
  std::vector<Param> params;      // inline function
  std::vector<Capture> captures;  // inline function
  std::uint32_t frame_size = 0;   // inline function: slots of its frame
  // Properties found at compile time.
  bool uses_focus = false;      // depends on the context item, position or size
  bool uses_last = false;       // predicate calls last() for its own focus
  bool uses_position = false;   // predicate calls position() for its own focus
  bool positional_int = false;  // predicate: an integer literal (value holds it)
  bool never_numeric = false;   // predicate: its value can never be a number
  bool by_parent = false;       // name_lookup: predicates count positions among siblings
  // Predicate: how many of its leading conjuncts (the predicate itself when it is no "and")
  // depend on the name of the focus node only, so that their value is one per name.
  std::uint32_t name_conjuncts = 0;
  // The value depends on the document only (not on the focus, beyond its root, nor on
  // variables bound per item or to functions): the evaluator keeps it per document.
  bool per_document = false;
  std::uint32_t kept_index = 0;  // per_document: its number in the program
  // per_document node sets that other queries ask for in the same words (the name lookups
  // with predicates of many asserts): the expression written out with its names resolved, so
  // that equal texts mean equal values for one document. Empty for all others; a view into
  // the program's strings.
  std::string_view shared_key;
  // A step of a path that reads no more of its focus than the root ("//(/a/b)"): one value for
  // all nodes of a document.
  bool root_focus = false;
};

// A query while it compiles: its tree and what the tree refers to.
struct Program {
  std::string_view text;
  std::unique_ptr<Expr> root;
  std::uint32_t frame_size = 0;
  std::shared_ptr<NameTable> names;
  NewNames new_names = NewNames::intern;
  std::vector<NameRef> name_refs;
  // In `names`: per name ref, its NameId and the string ids of its URI and local name, or
  // kMissing where the table lacks them and new_names leaves them out.
  std::vector<std::uint32_t> name_ids, uri_ids, local_ids;
  std::list<std::string> name_texts;  // the texts of names that the table lacks

  // The index of the name ref (uri, local), added when new.
  std::uint32_t name_ref(std::string_view uri, std::string_view local);
  std::list<std::string> strings;  // literal texts, shared keys
  std::list<BigInt> ints;
  std::list<Decimal> decimals;
  bool uses_focus = false;       // the body needs a context item
  std::uint32_t kept_count = 0;  // per_document expressions
  // How the value depends on the context node (position and size aside, which a query run
  // at a node has as 1): not at all, only through the relative paths in focus_paths, or
  // otherwise. A relative path that names an element or attribute its document lacks is
  // empty wherever it starts (see dead_path()); when all of them are, the query has one value
  // for all nodes of that document.
  enum class FocusUse : std::uint8_t { none, paths, other } focus_use = FocusUse::other;
  std::vector<const Expr*> focus_paths;
};

}  // namespace syntax

}  // namespace xpath::detail
