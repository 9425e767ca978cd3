// Reading the embedded rule files for the XPath benchmarks: namespaces, rules and asserts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "read_file.hpp"
#include "xpath/xpath.hpp"

namespace xpath_bench {

using bench_io::read_file;

// A true test means that the rule is met, for reports too, because read_pattern stores those
// negated.
struct Assert {
  std::string id;
  std::string test;
};

struct Rule {
  std::string context;
  std::vector<std::string> lets;
  std::vector<Assert> asserts;
};

// The lets hold the value expressions of the schema and its patterns, without variable names;
// those of a rule stay in the rule.
struct RuleFile {
  std::vector<std::pair<std::string, std::string>> namespaces;
  std::vector<std::string> lets;
  std::vector<Rule> rules;
};

inline constexpr std::string_view kSchematron = "http://purl.oclc.org/dsdl/schematron";

// The result is a copy of its own, so it outlives the document, which load_rule_file drops on
// return.
inline std::string attribute(xpath::Node e, std::string_view name, const char* fallback) {
  auto v = e.attribute_value(name);
  return v ? std::string(*v) : std::string(fallback);
}

inline void read_pattern(xpath::Node pattern, RuleFile& out) {
  for (xpath::Node c : pattern.child_elements()) {
    if (c.namespace_uri() != kSchematron) continue;
    // A let without a value becomes "()", the empty sequence, which still compiles as an
    // expression.
    if (c.local_name() == "let") out.lets.push_back(attribute(c, "value", "()"));
    if (c.local_name() != "rule") continue;
    Rule r;
    r.context = attribute(c, "context", "/");
    for (xpath::Node a : c.child_elements()) {
      if (a.namespace_uri() != kSchematron) continue;
      if (a.local_name() == "let") r.lets.push_back(attribute(a, "value", "()"));
      if (a.local_name() == "assert")
        r.asserts.push_back({attribute(a, "id", ""), attribute(a, "test", "true()")});
      if (a.local_name() == "report") {
        // A report fires when its test is true, an assert when it is false. The parentheses keep
        // the test whole: "a or b" becomes "not(a or b)".
        r.asserts.push_back(
            {attribute(a, "id", ""), "not(" + attribute(a, "test", "true()") + ")"});
      }
    }
    out.rules.push_back(std::move(r));
  }
}

// A file that does not parse gives an empty RuleFile, not an error, which BM_AssertShape then
// reports as an assert not found.
inline RuleFile load_rule_file(const std::string& key) {
  RuleFile out;
  xpath::ParseOptions options;
  options.max_nodes = 5'000'000;
  auto doc = xpath::Document::parse(
      read_file(std::string(FAKTURO_ARTEFACTS_DIR "/schematron/") + key + ".sch"), options);
  if (!doc) return out;
  xpath::Node root = (*doc)->document_element();
  for (const auto& b : (*doc)->in_scope_namespaces(root.id())) {
    // A default namespace has no prefix to declare, so it is left out.
    if (!b.prefix.empty() && b.prefix != "xml") out.namespaces.emplace_back(b.prefix, b.uri);
  }
  for (xpath::Node c : root.child_elements()) {
    if (c.namespace_uri() != kSchematron) continue;
    if (c.local_name() == "ns")
      out.namespaces.emplace_back(attribute(c, "prefix", ""), attribute(c, "uri", ""));
    if (c.local_name() == "let") out.lets.push_back(attribute(c, "value", "()"));
    if (c.local_name() == "pattern") read_pattern(c, out);
  }
  return out;
}

inline void declare(xpath::StaticContext& ctx, const RuleFile& f) {
  for (const auto& [p, u] : f.namespaces) ctx.declare_namespace(p, u);
  // Tests such as xs:decimal(Q) need this prefix whether or not the rule file declares it.
  ctx.declare_namespace("xs", "http://www.w3.org/2001/XMLSchema");
}

// A sample invoice whose invoice lines are repeated until the text has about `bytes` bytes.
inline std::string grown_invoice(const std::string& sample, std::size_t bytes) {
  std::string s = read_file(sample);
  auto first = s.find("<cac:InvoiceLine>");
  auto last = s.rfind("</cac:InvoiceLine>");
  if (first == std::string::npos || last == std::string::npos) return s;
  last += std::string("</cac:InvoiceLine>").size();
  std::string lines = s.substr(first, last - first);
  // The text starts with the original lines, so at least one copy remains. With 7,000 bytes up to
  // here, a block of 2,000 and a target of 10,000, the loop stops at 11,000, and the tail comes on
  // top.
  std::string out = s.substr(0, last);
  while (out.size() < bytes) out += lines;
  out += s.substr(last);
  return out;
}

}  // namespace xpath_bench
