// What the evaluator's tests share: a name table with the test namespaces, parsing and
// compiling that fail the test on an error, and a result written out so that two evaluations
// can be compared (nodes by id, so identity and order count; errors by code and message, with
// `span` their place in the query text too).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "xpath/xpath.hpp"

namespace xpath_test {

struct Fixture {
  std::shared_ptr<xpath::NameTable> names = std::make_shared<xpath::NameTable>();
  xpath::StaticContext context{names};

  Fixture() {
    context.declare_namespace("x", "urn:x");
    context.declare_namespace("y", "urn:y");
  }

  std::unique_ptr<xpath::Document> parse(const std::string& text) {
    xpath::ParseOptions options;
    options.names = names;
    auto d = xpath::Document::parse(text, options);
    EXPECT_TRUE(d) << (d ? "" : d.error().description());
    return d ? std::move(d).value() : nullptr;
  }
  xpath::Query compile(const std::string& text) {
    auto q = xpath::Query::compile(text, context);
    EXPECT_TRUE(q) << text << ": " << (q ? "" : q.error().render());
    return std::move(q).value();
  }
};

inline std::string error_outcome(const xpath::Error& e, bool span) {
  return "error " + e.code + " " + e.message +
         (span ? " @" + std::to_string(e.start) + "," + std::to_string(e.end) : "");
}

inline std::string outcome(const base::Result<xpath::Sequence, xpath::Error>& r, bool span) {
  if (!r) return error_outcome(r.error(), span);
  std::string out;
  for (const xpath::Item& it : *r) {
    if (it.is_node()) {
      out += '#';
      out += std::to_string(it.node().id());
    } else {
      out += '\'';
      out += it.string_value();
      out += '\'';
    }
    out += ' ';
  }
  return out;
}

inline std::string outcome(const base::Result<bool, xpath::Error>& r, bool span) {
  if (!r) return error_outcome(r.error(), span);
  return *r ? "true" : "false";
}

}  // namespace xpath_test
