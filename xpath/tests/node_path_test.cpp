// fn:path on siblings asked for in any order and on several documents: the positions that one
// evaluator remembers between calls must never leak into another call's answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xpath/xpath.hpp"

namespace xpath {
namespace {

std::string path_of(Evaluator& evaluator, const Query& query, Node node) {
  auto result = evaluator.evaluate(query, node);
  if (!result || result->empty()) return "<error>";
  return std::string((*result)[0].string_value());
}

TEST(NodePath, SiblingPositionsInAnyOrder) {
  auto doc = Document::parse("<r><a/><b/><a/>t<!--c--><a/>u<a><a/></a></r>");
  ASSERT_TRUE(doc.ok());
  Node r = (*doc)->document_element();
  std::vector<Node> kids(r.children().begin(), r.children().end());
  ASSERT_EQ(kids.size(), 8u);
  Node inner = *kids[7].children().begin();
  StaticContext context;
  auto query = Query::compile("path(.)", context);
  ASSERT_TRUE(query.ok());
  Evaluator evaluator;

  struct Case {
    const char* name;
    Node node;
    const char* path;
  };
  const Case cases[] = {
      {"fourth_a_first", kids[7], "/Q{}r[1]/Q{}a[4]"},
      {"then_the_first_a", kids[0], "/Q{}r[1]/Q{}a[1]"},
      {"the_same_again", kids[0], "/Q{}r[1]/Q{}a[1]"},
      {"third_a", kids[5], "/Q{}r[1]/Q{}a[3]"},
      {"b_between", kids[1], "/Q{}r[1]/Q{}b[1]"},
      {"second_a_after_third", kids[2], "/Q{}r[1]/Q{}a[2]"},
      {"second_text", kids[6], "/Q{}r[1]/text()[2]"},
      {"first_text", kids[3], "/Q{}r[1]/text()[1]"},
      {"comment", kids[4], "/Q{}r[1]/comment()[1]"},
      {"nested_a", inner, "/Q{}r[1]/Q{}a[4]/Q{}a[1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_of(evaluator, *query, c.node), c.path) << c.name;

  // A second document with other positions for the same node ids.
  auto other = Document::parse("<r><b/><b/><a/><a/><a/><a/><a/><a/></r>");
  ASSERT_TRUE(other.ok());
  std::vector<Node> other_kids((*other)->document_element().children().begin(),
                               (*other)->document_element().children().end());
  EXPECT_EQ(path_of(evaluator, *query, other_kids[7]), "/Q{}r[1]/Q{}a[6]");
  EXPECT_EQ(path_of(evaluator, *query, other_kids[2]), "/Q{}r[1]/Q{}a[1]");
  EXPECT_EQ(path_of(evaluator, *query, kids[5]), "/Q{}r[1]/Q{}a[3]");
}

}  // namespace
}  // namespace xpath
