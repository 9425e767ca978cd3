// The XPath 3.1 engine: compile an expression once, evaluate it on many nodes.
//
// clang-format off
//   #include "xpath/xpath.hpp"
//
//   auto names = std::make_shared<xpath::NameTable>();   // shared by documents and queries
//   xpath::ParseOptions parse;
//   parse.names = names;
//   auto doc = xpath::Document::parse(invoice_text, parse);
//
//   xpath::StaticContext context(names);
//   context.declare_namespace("cbc", kCbcNamespace);
//   auto query = xpath::Query::compile("exists(//cbc:DueDate) and count(//cbc:ID) > 1", context);
//   if (!query) return query.error().render();           // static error: code, message, span
//
//   xpath::Evaluator evaluator;                          // scratch memory; one thread
//   auto holds = evaluator.evaluate_boolean(*query, (*doc)->root());
//   auto items = evaluator.evaluate(*query, (*doc)->root());   // a Sequence or a dynamic error
// clang-format on
//
// The language is the subset of XPath 3.1 that the embedded Schematron rules use: paths on
// every axis but namespace, predicates, let, for, some, every, if, inline functions and
// dynamic calls, general and value comparisons, arithmetic, range, union, instance of, cast
// and castable, the fn functions the rules call, and the types xs:untypedAtomic, xs:string,
// xs:boolean, xs:decimal, xs:integer (both of unbounded size), xs:double and xs:date.
// Everything else fails to compile with a static error that says it is not supported.
// Regular expressions run on RE2 in linear time.
//
// Queries and documents built with one NameTable compare names by id; with different tables
// the evaluator maps the query's names per document (correct, a little slower).
//
// Thread safety: a Query is immutable and may be shared between threads; an Evaluator
// belongs to one thread at a time. Compiling interns names into the StaticContext's name
// table, so queries sharing a table are compiled on one thread at a time; a context with
// NewNames::missing only looks them up, so that other threads may read the table meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "xpath/document.hpp"
#include "xpath/error.hpp"
#include "xpath/name_table.hpp"
#include "xpath/value.hpp"

namespace xpath {

namespace detail {
struct Program;
class Machine;
}  // namespace detail

// Expressions nested deeper than this fail to compile (XPST0003); so do texts whose parse
// would take more than kMaxParseStack bytes of stack or reach the last 256 KiB of it.
inline constexpr std::uint32_t kMaxNesting = 200;
inline constexpr std::size_t kMaxParseStack = 1u << 20;

// The static context: namespace bindings and the name table that names are interned into.
// "xml", "xs", "xsi" and "fn" are bound from the start; unprefixed function names are in the
// fn namespace; there is no default element namespace until one is declared.
class StaticContext {
 public:
  StaticContext();
  explicit StaticContext(std::shared_ptr<NameTable> names);

  // Binds a prefix, replacing an earlier binding; the empty prefix sets the default element
  // namespace (an empty URI removes it).
  void declare_namespace(std::string_view prefix, std::string_view uri);
  std::optional<std::string_view> namespace_uri(std::string_view prefix) const;
  const std::string& default_element_namespace() const { return default_element_namespace_; }
  const std::shared_ptr<NameTable>& names() const { return names_; }
  // What compiling does with a name the table lacks (interns it unless set otherwise): a query
  // compiled with NewNames::missing answers on the table's documents as one compiled with the
  // name interned, and on no document read into the table later.
  void set_new_names(NewNames new_names) { new_names_ = new_names; }
  NewNames new_names() const { return new_names_; }

 private:
  std::shared_ptr<NameTable> names_;
  NewNames new_names_ = NewNames::intern;
  std::vector<std::pair<std::string, std::string>> namespaces_;
  std::string default_element_namespace_;
};

class Query {
 public:
  // Compiles an expression; a static error (syntax, unknown name, function, type or prefix,
  // invalid literal pattern, unsupported construct) comes back as an Error with is_static.
  static base::Result<Query, Error> compile(std::string_view text, const StaticContext& context);

  std::string_view text() const;
  // True when the expression reads the context item, position or size at its top level.
  bool uses_focus() const;

 private:
  friend class Evaluator;
  friend class QueryImageWriter;
  friend class QueryLoader;
  explicit Query(std::shared_ptr<const detail::Program> p) : program_(std::move(p)) {}
  std::shared_ptr<const detail::Program> program_;
};

// Bounds of one evaluation; going past one is the dynamic error XPDY0130. Whatever these say,
// an evaluation also stops before it would use the last 256 KiB of its thread's stack.
struct EvaluationLimits {
  std::uint32_t max_depth = 10000;          // nested evaluations, function calls included
  std::size_t max_stack_bytes = 64u << 20;  // of the calling thread's stack
  std::uint64_t max_items = 1u << 24;       // items held at once
  std::uint64_t max_text_bytes = 1u << 28;  // bytes of computed strings
};

// An Evaluator keeps, for the document of its last context node, the values of the parts of
// queries that depend on that document only (an absolute path in an assert evaluated on every
// line of an invoice is computed once, not once per line; a node set that several queries ask
// for in the same words is computed once for all of them); they are dropped when a context
// node of another document comes. It also remembers the boolean outcome of the query it ran
// last when that query reads the context node only through paths that are empty in the
// document, and answers the next nodes with it. For the same document it builds indexes that
// make repeated patterns cost a look-up instead of a pass over many nodes: a step whose last
// predicate compares a key of each node with a value asked again and again
// (//line[.../xs:decimal(Percent) = $rate] once per VAT rate), a comparison with the nodes on
// the preceding or preceding-sibling axis asked at one node after the other, and ancestors of
// one name in deep chains. Results and errors are the same as without any of this.
class Evaluator {
 public:
  Evaluator();
  explicit Evaluator(const EvaluationLimits& limits);
  ~Evaluator();
  Evaluator(const Evaluator&) = delete;  // owns scratch memory and caches
  Evaluator& operator=(const Evaluator&) = delete;

  // Checked in every loop of an evaluation; once it reads true the evaluation stops with the
  // dynamic error FOER0000 ("evaluation cancelled"). The flag must outlive the evaluator.
  void set_cancel_flag(const std::atomic<bool>* flag);

  // Evaluates with a node as context item (position and size 1).
  base::Result<Sequence, Error> evaluate(const Query& query, Node context);
  // Evaluates without a context item: "." raises XPDY0002.
  base::Result<Sequence, Error> evaluate(const Query& query);
  // The effective boolean value of the result, stopping at the first decisive item.
  base::Result<bool, Error> evaluate_boolean(const Query& query, Node context);
  // Whether the last evaluate_boolean() was of this query in this document and its outcome
  // is known to be the same at every node of the document: the query reads the context node
  // only through paths that are empty there.
  bool same_boolean_at_every_node(const Query& query, const Document& document) const;
  // The nodes of the result that belong to the context node's document, as ids in result
  // order; atomic values, functions and nodes of other documents are left out. Four bytes a
  // node instead of an item: for node sets of millions (a rule context over all elements).
  base::Result<std::vector<NodeId>, Error> evaluate_nodes(const Query& query, Node context);

  // Gives back the scratch memory that keeps the size of the largest evaluation so far (its
  // value stack), for an evaluator that is kept but no longer used; the memos of the document
  // stay. Evaluating again afterwards is fine.
  void release_scratch();

 private:
  std::unique_ptr<detail::Machine> machine_;
};

}  // namespace xpath
