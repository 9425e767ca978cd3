// Text rewrites that turn the expressions of a compiled rule file into self-contained XPath 3.1
// queries, and the prolog that binds a query's global variables and functions.
//
//   fakturo::prepare_rule_set(set);   // once, after compile_schematron
//   std::string query = fakturo::build_xpath_prolog(set, {test}) + "boolean(" + test + ")";
//
// The rule files are written for an XSLT host: they call their own XSLT functions by name and
// use normalize-space() and string-length() without argument. The runner evaluates each
// expression on its own, so every rule-file function becomes a variable holding an inline
// function, and every query starts with a prolog "let ... return " that binds exactly the
// global variables and functions it needs. A global variable is computed with the document
// node as focus, whatever node the query runs on, as Schematron defines it.
//
// All operations work on texts only (no XPath parsing) and never fail. Pure functions; safe
// from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fakturo/official/schematron.hpp"
#include "xpath/query_image.hpp"

namespace fakturo {

// "normalize-space()" and "string-length()" outside string literals get the context item's
// string value as explicit argument ("normalize-space(string(.))"). Only these exact texts:
// "normalize-space( )" or "normalize-space(.)" stay as written.
std::string rewrite_expression(std::string_view text);

// Calls "name(" of the functions, outside literals and not preceded by a name character,
// become dynamic calls "$var_name(". One scan per function, in list order.
std::string rewrite_function_calls(std::string_view text,
                                   const std::vector<XslFunction>& functions);

// In the body of a recursive function: every self-call "$var_name(args)" becomes
// "$self(args, $self)" ("$self($self)" without arguments), nested calls included.
std::string rewrite_recursive_calls(std::string_view text, std::string_view var_name);

// Applies the rewrites to every expression of a freshly compiled rule set: the context-free
// calls everywhere, then the function calls; a function that calls itself gets the extra last
// parameter "self", and every other call of it passes the function as last argument.
void prepare_rule_set(CompiledRuleSet& set);

// The names after each "$" (ASCII letters, digits, "-", ".", "_", ":"); literals are not
// skipped, so "$x" inside quotes counts too.
std::set<std::string, std::less<>> referenced_variables(std::string_view text);

// The prolog of a query over these expressions: "" when they need no global variable and no
// function, else "let " + bindings + " return ". Global variables come first in rule-set
// order, then the functions, each after the functions its body calls. A global variable is
// bound to its value with the document node as focus (document_focus).
std::string build_xpath_prolog(const CompiledRuleSet& set,
                               const std::vector<std::string_view>& expressions);

// The same with the texts that the global variables are bound to in one document, one per
// let of the set (a literal of the value computed once, or document_focus of the value).
std::string build_xpath_prolog(const CompiledRuleSet& set, std::span<const std::string> let_values,
                               const std::vector<std::string_view>& expressions);

// The prolog of one rule set, for many queries: the lookups, the variable references of every
// global variable and function, and the function bindings are prepared once. A global
// variable is bound to document_focus of its value until bind() gives it another text (the
// literal of its value in one document). It scans texts on first use, also in its const
// functions: one thread at a time.
class PrologBuilder {
 public:
  explicit PrologBuilder(const CompiledRuleSet& set);  // the set must outlive the builder

  // Which global variables and functions a query over the expressions needs, directly or
  // through one another.
  // A byte a flag: they are read in loops over every variable of the set, for every query.
  struct Needs {
    std::vector<std::uint8_t> lets;
    std::vector<std::uint8_t> functions;
    bool any = false;
  };
  Needs needs(const std::vector<std::string_view>& expressions) const;

  // The global variables and functions that the expressions name themselves (repeats and
  // all), and the needs that follow from them: a query's needs change as its variables are
  // bound, its own names do not.
  struct Refs {
    std::vector<std::size_t> lets;
    std::vector<std::size_t> functions;
  };
  Refs direct_references(const std::vector<std::string_view>& expressions) const;
  Needs needs(const Refs& direct) const;

  // The prolog for these needs or expressions, as build_xpath_prolog writes it; with `open`,
  // the open spans of the bound texts in it are appended (as places in the prolog).
  std::string prolog(const Needs& needs, std::vector<xpath::OpenSpan>* open = nullptr) const;
  std::string prolog(const std::vector<std::string_view>& expressions) const;

  // Binds a global variable (by its position in the set) to another text; `open` are the
  // spans of the text that hold values of one document (literals, as places in the text).
  void bind(std::size_t let, std::string text, std::vector<xpath::OpenSpan> open = {});

 private:
  Refs references(std::string_view text) const;
  const Refs& let_refs(std::size_t let) const;
  const Refs& function_refs(std::size_t function) const;
  const std::string& bound_function(std::size_t function) const;

  const CompiledRuleSet& set_;
  std::unordered_map<std::string_view, std::size_t> let_index_;
  std::unordered_map<std::string_view, std::size_t> function_index_;
  // Per global variable the text bind() gave it; none for document_focus of its value.
  std::vector<std::optional<std::string>> values_;
  std::vector<std::vector<xpath::OpenSpan>> open_;
  // Made on first use.
  mutable std::vector<std::optional<Refs>> let_refs_;
  mutable std::vector<std::optional<Refs>> function_refs_;
  mutable std::vector<std::optional<std::string>> function_bindings_;
  mutable std::vector<const Refs*> work_;  // needs() reuses it from query to query
};

// A global variable's value evaluated with the document node as focus, whatever node the
// query runs on: "/(value)".
std::string document_focus(std::string_view value);

}  // namespace fakturo
