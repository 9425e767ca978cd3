// Paths used as conditions (exists, not, boolean, and/or operands) stop at the first node they
// reach; the answer must be the one of the whole path, also through predicates, attributes,
// dead ends early in the document and starts that are not nodes.
#include <gtest/gtest.h>

#include "xpath/xpath.hpp"

namespace {

// The q of the first line has no u, so a search for q/@u must back out of that dead end before it
// reaches u='x' on the second line. The third line's u is empty, and the second t has no u at all.
constexpr std::string_view kDocument =
    "<r xmlns:c='urn:c'>"
    "<t><line><q/></line><line><q u='x'/></line><line><q u=''/></line></t>"
    "<t><line><q/></line></t>"
    "<c:s><c:a k='1'><c:b>v</c:b></c:a></c:s>"
    "</r>";

TEST(PathConditions, SameAnswerAsTheWholePath) {
  auto doc = xpath::Document::parse(kDocument);
  ASSERT_TRUE(doc.ok());
  struct Case {
    const char* name;
    const char* expr;
    bool holds;
  };
  // Existence counts nodes, not their values: line[last()] of the first t leads to u='', which
  // still makes exists true, while /r/t[2] leads to a q without u and gives false.
  const Case cases[] = {
      {"attribute_on_a_later_line", "exists(/r/t/line/q/@u)", true},
      {"attribute_only_in_the_first_group", "exists(/r/t[2]/line/q/@u)", false},
      {"predicate_on_the_way", "boolean(/r/t/line[q/@u = 'x']/q)", true},
      {"predicate_that_never_holds", "boolean(/r/t/line[q/@u = 'y']/q)", false},
      {"no_such_element", "not(/r/t/line/missing/@u)", true},
      {"empty_attribute_is_still_a_node", "boolean(/r/t/line/q[@u = '']/@u)", true},
      {"namespaced_steps", "exists(/r/c:s/c:a[@k = '1']/c:b)", true},
      {"as_operand_of_or", "false() or (/r/t/line/q/@u)", true},
      {"as_operand_of_and", "true() and (/r/t/line/q/@v)", false},
      {"relative_start", "exists(r/t/line/q/@u)", true},
      {"variable_start", "let $t := /r/t return exists($t/line/q/@u)", true},
      {"positional_predicate_is_kept", "exists(/r/t/line[2]/q/@u)", true},
      {"last_in_predicate_is_kept", "exists(/r/t/line[last()]/q/@u)", true},
      {"descendant_step_is_kept", "exists(/r//q/@u)", true},
  };
  // The context is built apart from the document, so the prefix c of the queries needs its own
  // binding to the URI.
  xpath::StaticContext context;
  context.declare_namespace("c", "urn:c");
  // Shared by all cases, so that state left behind by a search that ended early could show in a
  // later answer.
  xpath::Evaluator evaluator;
  for (const Case& c : cases) {
    auto query = xpath::Query::compile(c.expr, context);
    ASSERT_TRUE(query.ok()) << c.name << ": " << query.error().render();
    // The focus is the document node, which is why the relative r/t/line/q/@u finds the same nodes
    // as /r/t/line/q/@u.
    auto holds = evaluator.evaluate_boolean(*query, (*doc)->root());
    ASSERT_TRUE(holds.ok()) << c.name << ": " << holds.error().render();
    EXPECT_EQ(*holds, c.holds) << c.name;
  }
}

TEST(PathConditions, StartThatIsNoNodeStillFails) {
  auto doc = xpath::Document::parse(kDocument);
  ASSERT_TRUE(doc.ok());
  xpath::StaticContext context;
  xpath::Evaluator evaluator;
  // Compiling succeeds although 1 and 2 are integers; the failure comes only when the step a is
  // applied to them, and must not turn into a plain false.
  auto query = xpath::Query::compile("exists((1, 2)/a/b)", context);
  ASSERT_TRUE(query.ok());
  auto holds = evaluator.evaluate_boolean(*query, (*doc)->root());
  ASSERT_FALSE(holds.ok());
  EXPECT_EQ(holds.error().code, "XPTY0019");
}

}  // namespace
