// Values kept per document and the index of children by name: an assert that reads an
// absolute path on every line of an invoice must give what a fresh evaluation gives, raise its
// errors where and when a fresh evaluation raises them, and never serve one document's value
// for another.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "evaluation_fixture.hpp"
#include "xpath/xpath.hpp"

namespace {

using xpath_test::Fixture;

// The result as text: the string values of the items, or the rendered error.
std::string outcome(const base::Result<xpath::Sequence, xpath::Error>& r) {
  if (!r) return "error " + r.error().render();
  std::string out;
  for (const xpath::Item& it : *r) {
    out += '[';
    out += it.string_value();
    out += ']';
  }
  return out;
}

std::string outcome(const base::Result<bool, xpath::Error>& r) {
  if (!r) return "error " + r.error().render();
  return *r ? "true" : "false";
}

constexpr const char* kLines = R"(<r xmlns="urn:x">
  <head><code>S</code><bad>12.5</bad><n>1</n><n>x</n></head>
  <line use="yes" code="S"/><line use="no" code="Z"/><line use="yes" code="E"/>
  <line use="no" code="S"/><line use="yes" code="S"/><line use="no" code="Z"/>
</r>)";

struct KeptCase {
  const char* name;
  const char* query;  // evaluated on every line, in document order
};

// Each query mixes the line (the focus) with an absolute path or a literal-only part, which
// the evaluator keeps once met twice; every evaluation must match a fresh evaluator's.
const KeptCase kKeptCases[] = {
    {"absolute_path_compared_per_line", "@code = /x:r/x:head/x:code"},
    {"error_raised_only_where_used", "if (@use = 'yes') then xs:integer(/x:r/x:head/x:bad) else 0"},
    // The error comes from inside the kept expression: its span is that of the cast.
    {"inner_error_keeps_its_span",
     "if (@use = 'yes') then concat('v', xs:integer(/x:r/x:head/x:bad)) else 0"},
    {"unused_failing_binding_never_fails",
     "let $v := xs:integer(/x:r/x:head/x:bad) return @code = 'S'"},
    {"binding_used_on_some_lines",
     "let $v := xs:integer(/x:r/x:head/x:bad) return if (@use = 'no') then $v else @code"},
    {"literal_only_error", "if (@use = 'yes') then @code else xs:integer('12.0')"},
    // The full value raises FORG0001 at the second n; the path's truth needs only the first.
    {"partial_truth_of_a_failing_path", "@use and /x:r/x:head/x:n[xs:integer(.) = 1]"},
    {"partial_truth_keeps_its_error", "@use and /x:r/x:head/x:n[xs:integer(.) = 2]"},
    {"whole_query_without_focus", "concat(/x:r/x:head/x:code, count(/x:r/x:line))"},
    {"per_item_variable_is_not_kept", "for $c in (@code, 'Q') return $c = /x:r/x:head/x:code"},
};

class KeptTest : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptTest, EveryEvaluationAsFresh) {
  Fixture fx;
  auto doc = fx.parse(kLines);
  ASSERT_TRUE(doc);
  xpath::Query query = fx.compile(GetParam().query);
  auto lines = fx.compile("/x:r/x:line");
  xpath::Evaluator kept;
  auto nodes = kept.evaluate(lines, doc->root());
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->size(), 6u);
  for (int round = 0; round < 2; ++round) {
    for (const xpath::Item& line : *nodes) {
      xpath::Evaluator fresh;
      SCOPED_TRACE(line.node().attribute_value("code").value_or(""));
      EXPECT_EQ(outcome(kept.evaluate(query, line.node())),
                outcome(fresh.evaluate(query, line.node())));
      EXPECT_EQ(outcome(kept.evaluate_boolean(query, line.node())),
                outcome(fresh.evaluate_boolean(query, line.node())));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Queries, KeptTest, ::testing::ValuesIn(kKeptCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeptValues, ErrorsComeAtTheirMomentWithTheirSpan) {
  Fixture fx;
  auto doc = fx.parse(kLines);
  ASSERT_TRUE(doc);
  auto query = fx.compile("if (@use = 'yes') then xs:integer(/x:r/x:head/x:bad) else 0");
  auto lines = fx.compile("/x:r/x:line");
  xpath::Evaluator ev;
  auto nodes = ev.evaluate(lines, doc->root());
  ASSERT_TRUE(nodes);
  std::vector<std::string> got;
  for (const xpath::Item& line : *nodes) got.push_back(outcome(ev.evaluate(query, line.node())));
  ASSERT_EQ(got.size(), 6u);
  EXPECT_NE(got[0].find("FORG0001"), std::string::npos) << got[0];
  EXPECT_EQ(got, (std::vector<std::string>{got[0], "[0]", got[0], "[0]", got[0], "[0]"}));
}

// The value met on one document is never served for another, also when the second document
// takes the place (the address) of the first.
TEST(KeptValues, ADocumentOfItsOwn) {
  Fixture fx;
  auto query = fx.compile("concat(/x:r/x:head/x:code, '!')");
  auto compare = fx.compile(". = /x:r/x:head/x:code");
  xpath::Evaluator ev;
  std::vector<xpath::Sequence> kept;
  const char* codes[] = {"A", "B", "C"};
  for (const char* code : codes) {
    auto doc = fx.parse(std::string("<r xmlns='urn:x'><head><code>") + code +
                        "</code></head><c>A</c></r>");
    ASSERT_TRUE(doc);
    xpath::Node c = doc->document_element().first_child_element("urn:x", "c");
    for (int i = 0; i < 3; ++i) {
      auto r = ev.evaluate(query, doc->root());
      ASSERT_TRUE(r);
      EXPECT_EQ((*r)[0].string_value(), std::string(code) + "!");
      if (i == 2) kept.push_back(std::move(r).value());
      auto b = ev.evaluate_boolean(compare, c);
      ASSERT_TRUE(b);
      EXPECT_EQ(*b, std::string(code) == "A") << code;
    }
  }
  // Kept strings live as long as the results that hold them, whatever came after.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0][0].string_value(), "A!");
  EXPECT_EQ(kept[1][0].string_value(), "B!");
  EXPECT_EQ(kept[2][0].string_value(), "C!");
}

// Hundreds of queries, each with values of its own kept per document, evaluated in turn on
// every line of two documents: each gets its own values back, never another query's or the
// other document's.
TEST(KeptValues, EachOfManyQueriesItsOwn) {
  Fixture fx;
  const char* documents[] = {
      kLines,
      R"(<r xmlns="urn:x"><head><code>Z</code></head>
  <line use="no" code="E"/><line use="yes" code="Z"/><line use="no" code="S"/>
  <line use="yes" code="E"/><line use="no" code="Z"/><line use="yes" code="S"/>
</r>)",
  };
  std::vector<xpath::Query> queries;
  for (int k = 0; k < 300; ++k) {
    const std::string n = std::to_string(k % 6 + 1);
    queries.push_back(fx.compile(k % 2 == 0 ? "@code = /x:r/x:line[" + n + "]/@code or " +
                                                  std::to_string(k) + " < 0"
                                            : "concat(@use, count(//x:line[@code = /x:r/x:line[" +
                                                  n + "]/@code]), " + std::to_string(k) + ")"));
  }
  auto lines = fx.compile("/x:r/x:line");
  xpath::Evaluator kept;
  for (const char* text : documents) {
    auto doc = fx.parse(text);
    ASSERT_TRUE(doc);
    auto nodes = kept.evaluate(lines, doc->root());
    ASSERT_TRUE(nodes);
    ASSERT_EQ(nodes->size(), 6u);
    for (int round = 0; round < 2; ++round) {
      for (const xpath::Item& line : *nodes) {
        for (std::size_t k = 0; k < queries.size(); ++k) {
          xpath::Evaluator fresh;
          SCOPED_TRACE(std::to_string(k));
          ASSERT_EQ(outcome(kept.evaluate(queries[k], line.node())),
                    outcome(fresh.evaluate(queries[k], line.node())));
        }
      }
    }
  }
}

// --- the index of children by name ---

// A parent with `n` element children that cycle through names of two namespaces (the same
// local name in both), then a tail element; with `between`, text and comments after every
// second element (children too).
std::string many_children(std::size_t n, bool between) {
  static const char* kNames[] = {"x:a", "y:a", "x:b", "x:a", "y:c"};
  std::string s = "<r xmlns:x='urn:x' xmlns:y='urn:y'>";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string name = kNames[i % 5];
    s += "<" + name + " i='" + std::to_string(i) + "'/>";
    if (between && i % 2 == 0) s += "t<!--c--><!--d-->";
  }
  return s + "<x:tail/></r>";
}

std::vector<xpath::NodeId> walked(const xpath::Node& parent, const char* ns, const char* local) {
  std::vector<xpath::NodeId> out;
  for (xpath::Node c : parent.child_elements(ns, local)) out.push_back(c.id());
  return out;
}

struct IndexCase {
  const char* name;
  std::size_t elements;  // before the tail
  bool between;
  bool indexed;
  std::size_t other_names = 0;  // in the name table before the parse
};

constexpr std::size_t kThreshold = xpath::Document::kIndexedChildren;

const IndexCase kIndexCases[] = {
    {"few_children_are_walked", 20, false, false},
    {"at_the_threshold_walked", kThreshold - 1, false, false},
    {"just_past_the_threshold", kThreshold, false, true},
    {"comments_count_as_children", 30, true, true},
    {"many_children", 5000, true, true},
    // Children few against the names known are sorted rather than counted into place.
    {"few_children_among_many_names", 100, true, true, 4000},
    {"many_children_among_many_names", 5000, false, true, 4000},
};

class ChildIndexTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(ChildIndexTest, SameChildrenInDocumentOrderAsTheWalk) {
  const IndexCase& c = GetParam();
  Fixture fx;
  for (std::size_t i = 0; i < c.other_names; ++i) {
    fx.names->intern_name("urn:o", std::to_string(i));
  }
  auto doc = fx.parse(many_children(c.elements, c.between));
  ASSERT_TRUE(doc);
  xpath::Node r = doc->document_element();
  struct Name {
    const char* ns;
    const char* local;
  };
  const Name kNames[] = {{"urn:x", "a"}, {"urn:y", "a"},    {"urn:x", "b"},
                         {"urn:y", "c"}, {"urn:x", "tail"}, {"urn:y", "b"}};
  for (const Name& n : kNames) {
    SCOPED_TRACE(std::string(n.ns) + " " + n.local);
    auto id = fx.names->find_name(n.ns, n.local);
    std::optional<std::span<const xpath::NodeId>> index;
    if (id) index = doc->children_named(r.id(), *id);
    EXPECT_EQ(index.has_value(), c.indexed && id.has_value());
    if (index) {
      EXPECT_EQ(std::vector<xpath::NodeId>(index->begin(), index->end()), walked(r, n.ns, n.local));
    }
  }
  // The child steps of queries give the nodes of the walk, by position too.
  xpath::Evaluator ev;
  const char* kQueries[][2] = {
      {"/r/x:a", "/r/*[name() = 'x:a']"},
      {"/r/y:a", "/r/*[name() = 'y:a']"},
      {"/r/x:a[3]", "/r/*[name() = 'x:a'][3]"},
      {"/r/y:c[last()]", "/r/*[name() = 'y:c'][last()]"},
      {"/r/x:tail", "/r/*[name() = 'x:tail']"},
      {"count(/r/x:b)", "count(/r/*[name() = 'x:b'])"},
      {"exists(/r/y:b)", "exists(/r/*[name() = 'y:b'])"},
      {"/r/x:a/@i = 3", "/r/*[name() = 'x:a']/@i = 3"},
  };
  for (const auto& q : kQueries) {
    SCOPED_TRACE(q[0]);
    EXPECT_EQ(outcome(ev.evaluate(fx.compile(q[0]), doc->root())),
              outcome(ev.evaluate(fx.compile(q[1]), doc->root())));
  }
  // Not every index entry belongs to the node asked about: the children of a small element
  // are not its parent's.
  xpath::Node first = r.first_child_element();
  auto a = fx.names->find_name("urn:x", "a");
  ASSERT_TRUE(a);
  EXPECT_FALSE(doc->children_named(first.id(), *a));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChildIndexTest, ::testing::ValuesIn(kIndexCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// A query whose outcome is the same at every node is answered from its first outcome; each
// case is evaluated on every line with the asked sameness checked against the expectation,
// and every outcome must be a fresh evaluator's.
struct SameCase {
  const char* name;
  const char* query;
  bool same;  // the same at every line
};

const SameCase kSameCases[] = {
    {"no_focus_at_all", "count(/x:r/x:line) = 6", true},
    {"focus_path_absent_in_the_document", "x:missing or /x:r/x:head/x:code = 'S'", true},
    {"attribute_absent_in_the_document", "empty(@missing)", true},
    {"focus_attribute_present", "@code = 'S'", false},
    {"focus_read_as_a_whole", "name(.) = 'line'", false},
    {"error_without_focus", "xs:integer(/x:r/x:head/x:bad) = 1", true},
    {"error_on_some_lines", "xs:integer(@use) = 1 or @code", false},
};

class SameOutcomeTest : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameOutcomeTest, KnownAfterTheFirstNodeOnlyWhenSame) {
  Fixture fx;
  auto doc = fx.parse(kLines);
  ASSERT_TRUE(doc);
  xpath::Query query = fx.compile(GetParam().query);
  auto lines = fx.compile("/x:r/x:line");
  xpath::Evaluator ev;
  auto nodes = ev.evaluate(lines, doc->root());
  ASSERT_TRUE(nodes);
  for (int round = 0; round < 2; ++round) {
    for (const xpath::Item& line : *nodes) {
      xpath::Evaluator fresh;
      EXPECT_EQ(outcome(ev.evaluate_boolean(query, line.node())),
                outcome(fresh.evaluate_boolean(query, line.node())));
      EXPECT_EQ(ev.same_boolean_at_every_node(query, *doc), GetParam().same);
    }
  }
  // Another query in between: the answer is for the query evaluated last only.
  xpath::Query other = fx.compile("true()");
  ASSERT_TRUE(ev.evaluate_boolean(other, nodes->items()[0].node()));
  EXPECT_FALSE(ev.same_boolean_at_every_node(query, *doc));
}

INSTANTIATE_TEST_SUITE_P(Queries, SameOutcomeTest, ::testing::ValuesIn(kSameCases),
                         [](const auto& info) { return std::string(info.param.name); });
