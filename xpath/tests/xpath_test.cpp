// The engine's contract with its callers: errors as values with code and span, static versus
// dynamic errors, bounded work, cancellation, lazy bindings, results and node identity.
#include "xpath/xpath.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <unordered_set>

namespace {

using xpath::Evaluator;
using xpath::Query;
using xpath::StaticContext;

// A failed parse is recorded as a test failure but does not stop the test, and the caller then
// gets null. Without a table, o.names is set to null rather than left at its default.
std::unique_ptr<xpath::Document> parse(std::string_view text,
                                       std::shared_ptr<xpath::NameTable> names = nullptr) {
  xpath::ParseOptions o;
  o.names = std::move(names);
  auto d = xpath::Document::parse(text, o);
  EXPECT_TRUE(d.ok());
  return d.ok() ? std::move(d).value() : nullptr;
}

// A compile error is returned at once, so evaluation is reached only by queries without a static
// error. Only the prefix c is declared, which is what makes p:x an unknown prefix. If evaluation
// succeeds, a failure is recorded here and a default Error goes back to the caller.
xpath::Error error_of(std::string_view expr, const xpath::Document* doc = nullptr) {
  StaticContext ctx;
  ctx.declare_namespace("c", "urn:c");
  auto q = Query::compile(expr, ctx);
  if (!q) return q.error();
  Evaluator ev;
  auto r = doc ? ev.evaluate(*q, doc->root()) : ev.evaluate(*q);
  EXPECT_FALSE(r.ok()) << expr;
  return r.ok() ? xpath::Error{} : r.error();
}

TEST(XPathErrors, StaticAndDynamicWithSpans) {
  struct Case {
    const char* name;
    const char* expr;
    const char* code;
    bool is_static;
    // The range is half-open: in "1 cast as xs:float" the type name starts at 10 and its 8
    // characters end at 18. Input that stops too early gets an empty range at its end, as 3 to 3
    // for "1 +".
    std::uint32_t start, end;  // characters
  };
  // In the last row 'ää' with its quotes takes 4 characters and " + " takes 3, so the cast runs
  // from 7 to 22. Counted in UTF-8 bytes it would run from 9 to 24.
  const Case cases[] = {
      {"syntax", "1 +", "XPST0003", true, 3, 3},
      {"unknown function", "foo(1)", "XPST0017", true, 0, 3},
      {"wrong arity", "count(1, 2)", "XPST0017", true, 0, 11},
      {"unknown variable", "$nope + 1", "XPST0008", true, 0, 5},
      {"unknown prefix", "p:x", "XPST0081", true, 0, 3},
      {"unknown type", "1 cast as xs:float", "XPST0051", true, 10, 18},
      {"abstract type", "1 cast as xs:anyAtomicType", "XPST0080", true, 10, 26},
      {"invalid literal pattern", "matches('a', '(')", "FORX0002", true, 13, 16},
      // A cast that can only fail stays a run-time error: it depends on nothing, but folding
      // must not move it to compile time.
      {"cast failure", "1 + xs:integer('12.0')", "FORG0001", false, 4, 22},
      {"type error", "'a' + 1", "XPTY0004", false, 0, 7},
      {"span counts characters", "'\xC3\xA4\xC3\xA4' + xs:integer('x')", "FORG0001", false, 7, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xpath::Error e = error_of(c.expr);
    EXPECT_EQ(e.code, c.code) << e.render();
    EXPECT_EQ(e.is_static, c.is_static);
    EXPECT_EQ(e.start, c.start) << e.render();
    EXPECT_EQ(e.end, c.end) << e.render();
    // The code field holds the bare code; only the rendered text carries the "err:" prefix, and it
    // has to fit on one line.
    EXPECT_NE(e.render().find("err:" + std::string(c.code)), std::string::npos);
    EXPECT_EQ(e.render().find('\n'), std::string::npos);
  }
}

TEST(XPathErrors, UnsupportedConstructsSaySo) {
  const char* cases[] = {
      "'a' || 'b'",
      "(1, 2) ! .",
      "'a' => string()",
      "map { 1: 2 }",
      "(1) intersect (1)",
      "count#1",
      "Q{urn:x}a",
      "1 is 1",
      "$x?a",
      "namespace::*",
      "matches('a', '\\p{L}')",
      "matches('a', 'a*?')",
  };
  for (const char* expr : cases) {
    SCOPED_TRACE(expr);
    xpath::Error e = error_of(expr);
    // error_of would return a run-time error just as well, so this check is what pins the refusal
    // to compile time.
    EXPECT_TRUE(e.is_static);
    // The unknown variable of "$x?a" is reported first; everything else names the feature.
    if (std::string_view(expr) != "$x?a") {
      EXPECT_NE(e.message.find("not supported"), std::string::npos) << e.render();
    }
  }
}

TEST(XPathLimits, DeepNestingIsRefusedNotOverflowing) {
  std::string parens = std::string(5000, '(') + "1" + std::string(5000, ')');
  xpath::Error e = error_of(parens);
  EXPECT_EQ(e.code, "XPST0003");
  EXPECT_TRUE(e.is_static);
  // The limit is not about parentheses alone. Addition groups to the left, so this flat text of
  // 5001 operands still means an expression nested 5000 levels deep.
  std::string chain = "1";
  for (int i = 0; i < 5000; ++i) chain += " + 1";
  EXPECT_EQ(error_of(chain).code, "XPST0003");
  // Nesting that stays within the limit compiles.
  std::string ok = std::string(50, '(') + "1" + std::string(50, ')');
  // Together with the cases above this places the limit for parentheses somewhere from 50 to below
  // 5000, without fixing its exact value.
  EXPECT_TRUE(Query::compile(ok, StaticContext()).ok());
}

TEST(XPathLimits, RunawayRecursionAndSizeEndInErrors) {
  struct Case {
    const char* name;
    const char* expr;
    const char* code;
  };
  // A let variable is not visible in its own initializer, so the functions recurse by receiving
  // themselves as an argument. In the last row each call squares $x: 3, 9, 81, 6561. The digits
  // double with each call, about half a million after 20 calls, so the integer size must run out
  // before the recursion depth does, hence the different code.
  const Case cases[] = {
      {"endless recursion", "let $f := function($f) { $f($f) } return $f($f)", "XPDY0130"},
      {"huge range", "count(1 to 100000000000)", "XPDY0130"},
      {"huge integer", "let $f := function($x, $f) { $f($x * $x, $f) } return $f(3, $f)",
       "FOAR0002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(c.expr).code, c.code);
  }
  xpath::EvaluationLimits small;
  small.max_text_bytes = 1000;
  Evaluator ev(small);
  // The joined string would need 2000 times 2, that is 4000 bytes, against the limit of 1000. The
  // limit belongs to the evaluator, so the query still compiles.
  auto q = Query::compile("string-join(for $i in 1 to 2000 return 'ab', '')", StaticContext());
  ASSERT_TRUE(q.ok());
  auto r = ev.evaluate(*q);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "XPDY0130");
}

TEST(XPathLimits, CancelFlagStopsLoops) {
  struct Case {
    const char* name;
    const char* expr;
    const char* uncancelled;
  };
  const Case cases[] = {
      {"for loop", "count(for $i in 1 to 100000 return $i * 2)", "100000"},
      {"distinct-values", "count(distinct-values(1 to 100000))", "100000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is set before evaluation starts, so the outcome depends on neither timing nor a
    // second thread. It is declared before the evaluator that is given its address, and so
    // outlives it.
    std::atomic<bool> cancel{true};
    Evaluator ev;
    ev.set_cancel_flag(&cancel);
    auto q = Query::compile(c.expr, StaticContext());
    ASSERT_TRUE(q.ok());
    auto r = ev.evaluate(*q);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "FOER0000");
    // Clearing the flag is enough: the same evaluator must see the new value through the pointer
    // it was given and run the same query to its end. A cancelled run leaves nothing behind that
    // would stop the next one.
    cancel = false;
    auto again = ev.evaluate(*q);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)[0].string_value(), c.uncancelled);
  }
}

TEST(XPathEvaluation, UnusedBindingsAndDecidedOperandsAreNotEvaluated) {
  auto doc = parse("<a><b>1</b></a>");
  // Each expression is true only if the failing cast is never run. In the "some" case $x = 1
  // already decides the result; going on to $x = 2 would reach the cast. In the last case the
  // predicate [1] must take the first item without computing the second.
  const char* cases[] = {
      "let $bad := xs:integer('x') return 1",
      "not(false() and xs:integer('x'))",
      "true() or xs:integer('x')",
      "exists(/a/b) or xs:integer('x')",
      "some $x in (1, 2) satisfies $x = 1 or xs:integer('x')",
      "(1, xs:integer('x'))[1] = 1",
  };
  Evaluator ev;
  for (const char* expr : cases) {
    SCOPED_TRACE(expr);
    auto q = Query::compile(expr, StaticContext());
    // Compilation has to succeed too: a cast that is bound to fail may not surface as a static
    // error.
    ASSERT_TRUE(q.ok());
    auto r = ev.evaluate_boolean(*q, doc->root());
    ASSERT_TRUE(r.ok()) << r.error().render();
    EXPECT_TRUE(*r);
  }
}

TEST(XPathEvaluation, BooleanResultAndItsError) {
  auto doc = parse("<a><b>x</b><b>y</b></a>");
  Evaluator ev;
  // This yields two strings, "x" and "y". A sequence of several items that does not start with a
  // node has no effective boolean value.
  auto q = Query::compile("/a/b/string()", StaticContext());
  ASSERT_TRUE(q.ok());
  auto b = ev.evaluate_boolean(*q, doc->root());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().code, "FORG0006");
  // The sequence itself is a valid result; the error arises only when its boolean value is asked
  // for.
  auto seq = ev.evaluate(*q, doc->root());
  ASSERT_TRUE(seq.ok());
  EXPECT_FALSE(seq->effective_boolean_value().ok());
  // A sequence whose first item is a node is true whatever its length, so two elements cause no
  // error here.
  auto nodes = Query::compile("/a/b", StaticContext());
  ASSERT_TRUE(nodes.ok());
  auto n = ev.evaluate_boolean(*nodes, doc->root());
  ASSERT_TRUE(n.ok());
  EXPECT_TRUE(*n);
}

TEST(XPathEvaluation, NodeIdentityAndPaths) {
  auto doc =
      parse("<r xmlns='urn:r' xmlns:c='urn:c'><c:L>1</c:L><c:L a='x'>2<!--n-->3</c:L><c:M/></r>");
  StaticContext ctx;
  ctx.declare_namespace("r", "urn:r");
  ctx.declare_namespace("c", "urn:c");
  Evaluator ev;
  // The second operand finds again an element that the first has already found, so the union must
  // drop the duplicate and return 2 nodes, not 3.
  auto both = Query::compile("//c:L | /r:r/c:L[2]", ctx);
  ASSERT_TRUE(both.ok());
  auto r = ev.evaluate(*both, doc->root());
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 2u);
  // The set exercises hash and equality of nodes, which must go by identity; the comparison after
  // it checks that less-than follows document order.
  std::unordered_set<xpath::Node> set;
  for (const xpath::Item& it : *r) set.insert(it.node());
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE((*r)[0].node() < (*r)[1].node());

  struct Case {
    const char* expr;
    const char* path;
  };
  // Expected paths spell out namespace URIs, so they do not depend on the prefixes of document or
  // query. The comment in the second c:L splits its text into "2" and "3", which is why text()[2]
  // exists. Positions are written even for an only child, but not for attributes.
  const Case cases[] = {
      {"path(/)", "/"},
      {"path(/r:r/c:L[2])", "/Q{urn:r}r[1]/Q{urn:c}L[2]"},
      {"path(/r:r/c:L[2]/@a)", "/Q{urn:r}r[1]/Q{urn:c}L[2]/@a"},
      {"path(/r:r/c:L[2]/text()[2])", "/Q{urn:r}r[1]/Q{urn:c}L[2]/text()[2]"},
      {"path(/r:r/c:L[2]/comment())", "/Q{urn:r}r[1]/Q{urn:c}L[2]/comment()[1]"},
      {"path(/r:r/c:M)", "/Q{urn:r}r[1]/Q{urn:c}M[1]"},
  };
  for (const Case& c : cases) {
    auto q = Query::compile(c.expr, ctx);
    ASSERT_TRUE(q.ok()) << c.expr;
    auto p = ev.evaluate(*q, doc->root());
    ASSERT_TRUE(p.ok()) << c.expr;
    ASSERT_EQ(p->size(), 1u);
    EXPECT_EQ((*p)[0].string_value(), c.path) << c.expr;
  }
  // path(.) with a node as context item, as the rule runner asks for locations.
  auto here = Query::compile("path(.)", ctx);
  ASSERT_TRUE(here.ok());
  auto p = ev.evaluate(*here, doc->document_element());
  ASSERT_TRUE(p.ok());
  EXPECT_EQ((*p)[0].string_value(), "/Q{urn:r}r[1]");
}

TEST(XPathEvaluation, QueriesRunOnDocumentsOfOtherNameTables) {
  // One query, documents with and without the query's name table, names missing from one.
  auto names = std::make_shared<xpath::NameTable>();
  StaticContext ctx(names);
  ctx.declare_namespace("c", "urn:c");
  auto q = Query::compile("count(//c:X) + count(/*/c:Y)", ctx);
  ASSERT_TRUE(q.ok());
  // This document shares the table the query was compiled with. The next one has a table of its
  // own, the third binds the same URI to another prefix, and the last contains neither name.
  auto shared = parse("<r xmlns:c='urn:c'><c:X/><c:X/><c:Y/></r>", names);
  auto own = parse("<r xmlns:c='urn:c'><c:Y/><c:X/></r>");
  auto other = parse("<r xmlns:d='urn:c'><d:X/></r>");
  auto none = parse("<r/>");
  // The counts add X elements and Y children of the root element: 2 + 1, 1 + 1, 1 + 0 and 0 + 0.
  // The pointers are borrowed from the owners above.
  const std::pair<const xpath::Document*, const char*> cases[] = {
      {shared.get(), "3"}, {own.get(), "2"}, {other.get(), "1"}, {none.get(), "0"}};
  Evaluator ev;
  for (const auto& [doc, want] : cases) {
    auto r = ev.evaluate(*q, doc->root());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)[0].string_value(), want);
  }
}

TEST(XPathEvaluation, ResultsOutliveLaterEvaluations) {
  Evaluator ev;
  auto a = Query::compile("concat('x', 'y'), 12345678901234567890123 * 2", StaticContext());
  auto b = Query::compile("concat('p', 'q')", StaticContext());
  ASSERT_TRUE(a.ok() && b.ok());
  // Both evaluations finish before the first result is read, so its string and its integer, too
  // large for 64 bits, must not live in storage that the second run reuses.
  auto first = ev.evaluate(*a);
  auto second = ev.evaluate(*b);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ((*first)[0].string_value(), "xy");
  EXPECT_EQ((*first)[1].string_value(), "24691357802469135780246");
  EXPECT_EQ((*second)[0].string_value(), "pq");
}

TEST(XPathEvaluation, RegularExpressionsRunInLinearTime) {
  // Patterns of the rule files that make backtracking engines take exponential time.
  Evaluator ev;
  struct Case {
    const char* expr;
    bool want;
  };
  // The first input has 40000 characters and matches, as it holds far more than three digits. In
  // the second the '@' is the last of 15001 characters, so nothing is left for the part after it
  // and the answer is false. No time is measured; an exponential engine would simply not finish.
  const Case cases[] = {
      {"matches(string-join(for $i in 1 to 20000 return 'a1', ''), '.*([0-9].*){3,}.*')", true},
      {"matches(concat(string-join(for $i in 1 to 5000 return 'ab.', ''), '@'), "
       "'^[^@\\s]+@([^@.\\s]+\\.)+[^@.\\s]+$')",
       false},
  };
  for (const Case& c : cases) {
    auto q = Query::compile(c.expr, StaticContext());
    ASSERT_TRUE(q.ok()) << q.error().render();
    auto r = ev.evaluate(*q);
    ASSERT_TRUE(r.ok()) << r.error().render();
    EXPECT_EQ((*r)[0].string_value(), c.want ? "true" : "false");
  }
}

TEST(XPathEvaluation, DeepDocumentsNeedNoStack) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "<a>";
  text += "x";
  for (int i = 0; i < 200000; ++i) text += "</a>";
  auto doc = parse(text);
  // The queries below dereference the document, so a failed parse has to end the test here.
  ASSERT_TRUE(doc);
  // The ancestor axis leaves out the element itself, hence 199999. In the path each level adds
  // "/Q{}a[1]", which is 8 characters, and 200000 levels make 1600000.
  const char* cases[][2] = {
      {"count(//a)", "200000"},
      {"string(/)", "x"},
      {"count((//a)[last()]/ancestor::a)", "199999"},
      {"string-length(path((//a)[last()]))", "1600000"},
  };
  Evaluator ev;
  for (const auto& c : cases) {
    auto q = Query::compile(c[0], StaticContext());
    ASSERT_TRUE(q.ok());
    auto r = ev.evaluate(*q, doc->root());
    ASSERT_TRUE(r.ok()) << c[0] << ": " << r.error().render();
    EXPECT_EQ((*r)[0].string_value(), c[1]) << c[0];
  }
}

}  // namespace

namespace {

// "//" paths are answered from the name index or one scan; the plain step-by-step form that
// no rewrite touches must give the same nodes in the same order.
// No two results of distinct-values compare equal, and every dropped item equals a kept one,
// although a decimal and a double compare after promotion (which is not transitive).
TEST(XPathEvaluation, DistinctValuesKeepsNoTwoEqualValues) {
  struct Case {
    const char* name;
    const char* expr;
    const char* result;  // string values joined by spaces
  };
  // xs:decimal(0.1e0) is the exact value of the binary double, slightly above 0.1, so the two
  // decimals differ. Both promote to 0.1e0, though, so once that double is present it alone is
  // kept, even when a decimal came first; with 7 that leaves 2 values. The integer 1e309 lies
  // beyond the largest double and promotes to INF. Untyped '1' compares as a string, so it joins
  // '1' and not the number.
  const Case cases[] = {
      {"decimal and the double it promotes to",
       "let $d := distinct-values((0.1, 0.1e0)) return (count($d), $d instance of xs:double)",
       "1 true"},
      {"decimals apart without a double", "count(distinct-values((0.1, xs:decimal(0.1e0))))", "2"},
      {"decimals joined through a double",
       "let $d := distinct-values((0.1, xs:decimal(0.1e0), 0.1e0, 7)) "
       "return (count($d), $d[1] instance of xs:double)",
       "2 true"},
      {"integer beyond the double range and infinity",
       "count(distinct-values((xs:integer(1e308) * 10, xs:double('INF'))))", "1"},
      {"numbers against strings",
       "count(distinct-values((1, 1.0, 1e0, '1', xs:untypedAtomic('1'))))", "2"},
      {"NaN equals NaN", "count(distinct-values((xs:double('NaN'), 0e0 div 0)))", "1"},
      {"first occurrences in order", "string-join(distinct-values(('b', 'a', 'b', 'c', 'a')), '')",
       "bac"},
  };
  Evaluator ev;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto q = Query::compile(c.expr, StaticContext());
    ASSERT_TRUE(q.ok()) << q.error().render();
    auto r = ev.evaluate(*q);
    ASSERT_TRUE(r.ok()) << r.error().render();
    std::string got;
    for (const xpath::Item& it : *r) {
      if (!got.empty()) got += ' ';
      got += it.string_value();
    }
    EXPECT_EQ(got, c.result);
  }
}

TEST(XPathEvaluation, IndexedPathsMeanWhatTheyWrite) {
  // The c elements hold 1 to 7 in document order. The a and b elements nest in each other, and x:a
  // shares only its local name with a.
  auto doc = parse(
      "<r><a n='1'><c>1</c><a n='2'><c>2</c><b><c>3</c></b></a></a><b n='3'><c>4</c><a><c>5</c>"
      "</a></b><c>6</c><x:a xmlns:x='urn:x'><c>7</c></x:a></r>");
  // This spells out the root and all its descendants, the nodes from which "//" takes its next
  // step.
  const char* all = "(/ | /descendant::node())";
  // Positions count per parent, not over the whole document: "//a[1]" selects three elements here,
  // since each a without a namespace is the first such child of its parent. A rewrite that
  // filtered one flat list of all a elements would return just one.
  const char* cases[] = {
      "(a | b)/c",
      "(a/c)",
      "a[1]",
      "a[c]",
      "a[position() = 1]",
      "a[last()]",
      "(a | b)[1]",
      "*[starts-with(name(), 'a')]",
      "@n",
      "a[@n]/@n",
      "c[. > 2]",
      "(a | b)/c[1]",
      "*:a",
  };
  Evaluator ev;
  for (const char* step : cases) {
    SCOPED_TRACE(step);
    // A path names exactly one node, so comparing the joined paths also reveals wrong order and
    // duplicates.
    std::string fast = std::string("string-join(for $n in //") + step + " return path($n), ' ')";
    std::string slow =
        std::string("string-join(for $n in ") + all + "/" + step + " return path($n), ' ')";
    auto qf = Query::compile(fast, StaticContext());
    auto qs = Query::compile(slow, StaticContext());
    ASSERT_TRUE(qf.ok() && qs.ok());
    auto rf = ev.evaluate(*qf, doc->root());
    auto rs = ev.evaluate(*qs, doc->root());
    ASSERT_TRUE(rf.ok() && rs.ok());
    EXPECT_EQ((*rf)[0].string_value(), (*rs)[0].string_value());
    // Two empty results would compare equal and prove nothing, so each step has to select
    // something.
    EXPECT_FALSE((*rs)[0].string_value().empty());
  }
}

}  // namespace
