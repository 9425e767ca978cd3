// The Schematron rule-file compiler: one parsed rule file becomes a CompiledRuleSet of XPath
// expression texts (namespaces, global variables, translated XSLT functions, patterns).
//
//   auto parsed = xpath::Document::parse(rule_file_text, {.max_nodes = 5'000'000});
//   fakturo::CompiledRuleSet set;
//   for (auto [prefix, uri] : root_bindings) set.namespaces.emplace_back(prefix, uri);
//   if (auto st = fakturo::compile_schematron(set, (*parsed)->document_element()); !st)
//     return st.error();                  // German text, e.g. "include x.sch nicht gefunden"
//   fakturo::prepare_rule_set(set);       // the text rewrites (schematron_rewrite.hpp)
//
// It handles the subset of ISO Schematron and XSLT 2.0 that the embedded rule files use and
// refuses, with a German error text, what it cannot express (sch:extends, XSLT instructions
// other than function, param, variable, sequence, choose, when and otherwise). Schematron and
// XSLT elements are recognised by their whole namespace URI, never by prefix. An sch:report
// becomes an assert whose test is negated, so every SchAssert is a condition that must hold.
// The only include that is served is the embedded "common.sch" of the XRechnung rules.
//
// A CompiledRuleSet is a plain value; once prepared it is only read and may be shared.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "xpath/document.hpp"
#include "xpath/query_image.hpp"

namespace fakturo {

inline constexpr std::string_view kSchematronNamespace = "http://purl.oclc.org/dsdl/schematron";
inline constexpr std::string_view kXsltNamespace = "http://www.w3.org/1999/XSL/Transform";

// Node limit of every rule file and of the include text.
inline constexpr std::uint64_t kRuleFileMaxNodes = 5'000'000;

// The texts of the lets, rules and asserts below are views: into the image of a prepared set,
// or into the texts that a set compiled from its rule file keeps (CompiledRuleSet::keep).

// A variable: global (sch:let outside a rule) or of one rule.
struct SchLet {
  std::string_view name;
  std::string_view value;  // expression text

  friend bool operator==(const SchLet&, const SchLet&) = default;
};

struct XslParam {
  std::string name;
  std::optional<std::string> declared_type;  // the "as" attribute

  friend bool operator==(const XslParam&, const XslParam&) = default;
};

// An xsl:function translated into one expression over its parameters.
struct XslFunction {
  std::string name;      // as written, prefix included ("u:slack")
  std::string var_name;  // "fn-" and the name with ":" as "-" ("fn-u-slack")
  std::vector<XslParam> params;
  std::string body;
  std::optional<std::string> result_type;  // the "as" attribute, carried along
};

struct SchAssert {
  std::string_view id;
  std::string_view flag;  // as written; "fatal" when absent
  std::string_view test;  // a condition that must hold (a report arrives negated)
  std::string_view text;  // message with white space runs as single blanks
};

struct SchRule {
  std::string_view context;
  std::vector<SchLet> lets;  // the rule's own variables in order; a name may repeat
  std::vector<SchAssert> asserts;
};

struct SchPattern {
  std::vector<SchRule> rules;  // never empty
};

struct CompiledRuleSet {
  std::vector<std::pair<std::string, std::string>> namespaces;  // (prefix, uri)
  std::vector<SchLet> lets;  // global variables in document order, each name once
  std::vector<XslFunction> functions;
  std::vector<SchPattern> patterns;  // only patterns that keep a rule
  // The set's queries compiled at build time, found by their text (rule_image.hpp); a query
  // it lacks is compiled on first use. Null for a set compiled from its rule file.
  std::shared_ptr<const xpath::QueryImage> queries;
  // Per rule its context, then each of its asserts (in set order): the number of its query in
  // `queries` plus one where that query needs no prolog, so that its text is the same for every
  // document; 0 elsewhere (the query is then found by its text). Empty without `queries`.
  std::vector<std::uint32_t> query_places;

  // Keeps a text for the life of the set and of its copies, at a fixed place.
  std::string_view keep(std::string text) {
    if (!kept_texts) kept_texts = std::make_shared<std::deque<std::string>>();
    return kept_texts->emplace_back(std::move(text));
  }
  // The texts of a set compiled from its rule file; the copies of a set share them.
  std::shared_ptr<std::deque<std::string>> kept_texts;
};

// Compiles the children of a sch:schema element (or of the root of an included text) into the
// rule set, appending to what it holds. Fails with the first German error text; the rule set
// is then partly filled and must be dropped.
base::Status<std::string> compile_schematron(CompiledRuleSet& set, xpath::Node element);

// Parses a rule file (at most kRuleFileMaxNodes nodes, no DTD) and compiles it with the
// namespace bindings in scope at its root element first. The parser's message or the
// compiler's error text on failure. The result is not yet prepared (see prepare_rule_set).
base::Result<CompiledRuleSet, std::string> compile_rule_file(std::string_view text);

}  // namespace fakturo
