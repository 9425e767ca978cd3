// Results as node ids (evaluate_nodes) against the items of the same evaluation, and results
// too large to be copied off the value stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation_fixture.hpp"

namespace {

using xpath_test::error_outcome;
using xpath_test::Fixture;

constexpr const char* kDoc = "<r xmlns='urn:x'><a>1</a><b>2</b><c><b>3</b></c><b>4</b><a>5</a></r>";

// The ids of the node items of a result, in its order, or its error.
std::string node_items(const base::Result<xpath::Sequence, xpath::Error>& r) {
  if (!r) return error_outcome(r.error(), true);
  std::string out;
  for (const xpath::Item& it : *r) {
    if (it.is_node()) out += std::to_string(it.node().id()) + " ";
  }
  return out;
}

std::string ids(const base::Result<std::vector<xpath::NodeId>, xpath::Error>& r) {
  if (!r) return error_outcome(r.error(), true);
  std::string out;
  for (xpath::NodeId id : r.value()) out += std::to_string(id) + " ";
  return out;
}

struct Case {
  const char* name;
  const char* query;
};

const Case kCases[] = {
    {"path_in_document_order", "//x:b"},
    {"sequence_in_its_own_order", "(//x:a, //x:c/x:b, /x:r)"},
    {"atomics_and_functions_left_out", "(1, //x:a, 'b', function($v) { $v }, //x:c, 2.5)"},
    {"atomics_only", "(1, 'two', 3.0)"},
    {"empty", "//x:d"},
    {"attributes_and_texts", "(//text(), /x:r/x:a[1])"},
    {"dynamic_error", "//x:b[xs:integer(.) div 0 = 1]"},
    {"type_error_of_a_step", "(1, 2)/x:a"},
};

class NodeIdsTest : public ::testing::TestWithParam<Case> {};

TEST_P(NodeIdsTest, TheNodeItemsOfTheResultInItsOrder) {
  Fixture fx;
  auto doc = fx.parse(kDoc);
  ASSERT_TRUE(doc);
  auto query = fx.compile(GetParam().query);
  xpath::Evaluator ev;
  const std::string want = node_items(ev.evaluate(query, doc->root()));
  EXPECT_EQ(ids(ev.evaluate_nodes(query, doc->root())), want);
  // Scratch given back, the evaluator goes on as before.
  ev.release_scratch();
  EXPECT_EQ(ids(ev.evaluate_nodes(query, doc->root())), want);
  EXPECT_EQ(node_items(ev.evaluate(query, doc->root())), want);
}

INSTANTIATE_TEST_SUITE_P(Cases, NodeIdsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A result of more than a million items leaves the value stack whole; the evaluations after it,
// small and large, start from an empty stack.
TEST(NodeIds, LargeResultsOneAfterAnother) {
  Fixture fx;
  auto doc = fx.parse(kDoc);
  ASSERT_TRUE(doc);
  auto large = fx.compile("1 to 1100000");
  auto small = fx.compile("(//x:a, 7)");
  xpath::Evaluator ev;
  for (int round = 0; round < 2; ++round) {
    auto r = ev.evaluate(large, doc->root());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1100000u);
    EXPECT_EQ((*r)[0].string_value(), "1");
    EXPECT_EQ((*r)[r->size() - 1].string_value(), "1100000");
    auto s = ev.evaluate(small, doc->root());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->size(), 3u);
    // The first large result is still whole beside the later ones.
    EXPECT_EQ((*r)[550000].string_value(), "550001");
  }
}

}  // namespace
