// The evaluator's shortcuts: child steps through the document's name lists, lookups that keep
// positions per parent, predicates on element names answered once per name, steps that need
// only the root, paths that name what the document lacks, one value per document for a query
// whose paths are all empty there, the small-number arithmetic, child and attribute steps by
// name read without a step's other checks, comparisons with a literal, and unions whose runs
// are merged. Each must give what the plain evaluation gives (the oracle query of each row takes
// the plain way), in document order, with the same error at the same moment.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "atomic.hpp"
#include "evaluation_fixture.hpp"
#include "numeric.hpp"
#include "xpath/xpath.hpp"

namespace {

using xpath_test::Fixture;
using xpath_test::outcome;

// Twelve groups of lines as an invoice has them, one nested in another, with names in two
// namespaces (x:a and y:a share the local name; p:a is x:a under another prefix), text and
// comments between elements, and one attribute that is no number.
std::string lines_document() {
  std::string s = "<r xmlns='urn:x' xmlns:y='urn:y' xmlns:p='urn:x'>";
  for (int i = 0; i < 12; ++i) {
    const std::string v = std::to_string(i);
    s += "<g n='" + v + "'> <a v='" + v + "'>A" + v + "</a><!--c--><b/>";
    s += i % 3 == 0 ? "<a v='x" + v + "'>B</a>" : "<p:a v='" + v + "0'/>";
    s += "<y:a v='" + v + "'/>";
    if (i == 5) s += "<g n='in'><a v='50'/><b><a v='51'/></b></g>";
    s += "<amount>\t" + v + ".50 </amount></g>\n";
  }
  s += "<tail><a v='t'/><q/></tail></r>";
  return s;
}

struct SameCase {
  const char* name;
  const char* query;
  const char* oracle;  // the same question asked so that no shortcut applies
};

const SameCase kSameCases[] = {
    // Child steps through the document's list of elements by name (from the twelve groups).
    {"child_step_from_many", "/x:r/x:g/x:a", "/x:r/x:g/*[self::x:a]"},
    {"child_step_by_position", "/x:r/x:g/x:a[2]", "/x:r/x:g/*[self::x:a][2]"},
    {"child_step_last", "/x:r/x:g/x:a[last()]", "/x:r/x:g/*[self::x:a][last()]"},
    {"child_step_predicate_error", "/x:r/x:g/x:a[xs:integer(@v) = 3]",
     "/x:r/x:g/*[self::x:a][xs:integer(@v) = 3]"},
    {"child_step_predicates_in_turn", "/x:r/x:g/x:a[@v != '0'][xs:integer(@v) > 0]",
     "/x:r/x:g/*[self::x:a][@v != '0'][xs:integer(@v) > 0]"},
    {"child_step_exists", "let $g := /x:r/x:g return exists($g/x:a[@v = '4'])",
     "let $g := /x:r/x:g return exists($g/*[self::x:a][@v = '4'])"},
    {"child_step_exists_none", "let $g := /x:r/x:g return boolean($g/x:a[@v = 'none'])",
     "let $g := /x:r/x:g return boolean($g/*[self::x:a][@v = 'none'])"},
    {"child_step_exists_stops_first",
     "let $g := /x:r/x:g return exists($g/x:a[xs:integer(@v) >= 0])",
     "let $g := /x:r/x:g return exists($g/*[self::x:a][xs:integer(@v) >= 0])"},
    {"child_step_exists_by_position",
     "let $g := /x:r/x:g return exists($g/x:a[2][starts-with(@v, 'x')])",
     "let $g := /x:r/x:g return exists($g/*[self::x:a][2][starts-with(@v, 'x')])"},
    {"child_step_of_absent_name", "/x:r/x:g/x:nothing", "/x:r/x:g/*[self::x:nothing]"},
    {"child_step_nested_inputs", "(//x:g | //x:b)/x:a", "(//x:g | //x:b)/*[self::x:a]"},
    {"child_step_then_more", "count(/x:r/x:g/x:a/@v)", "count(/x:r/x:g/*[self::x:a]/@v)"},
    {"child_step_from_a_variable", "let $g := /x:r/x:g return $g/x:a[2]",
     "let $g := /x:r/x:g return $g/*[self::x:a][2]"},
    {"child_elements_of_any_name", "(//x:g)/*", "(//x:g)/node()[self::*]"},
    {"child_elements_of_a_namespace", "(//x:g)/y:*", "(//x:g)/node()[self::y:*]"},
    {"leaves", "//*[not(*)]", "//*[not(node()[self::*])]"},
    // Lookups of //name whose predicates may count positions (per parent).
    {"lookup_first_per_parent", "//x:a[1]",
     "(for $p in /descendant-or-self::node() return $p/x:a[1])/."},
    {"lookup_last_per_parent", "//x:a[last()]",
     "(for $p in /descendant-or-self::node() return $p/x:a[last()])/."},
    {"lookup_number_in_variable", "let $n := 2 return //x:a[$n]", "//x:a[2]"},
    {"lookup_boolean_in_variable", "let $b := true() return //x:a[$b]", "//x:a"},
    {"lookup_false_in_variable", "let $b := false() return //x:a[$b]", "()"},
    {"lookup_some", "//x:a[some $v in @v satisfies $v = '2']", "//x:a[@v = '2']"},
    {"lookup_attribute_position", "//@v[1]",
     "(for $p in /descendant-or-self::node() return $p/@v[1])/."},
    // A step that reads only the root of its focus, after "//".
    {"root_step_after_descendants", "//(/x:r/x:g)", "/x:r/x:g"},
    {"root_union_after_descendants", "//(/x:r/x:tail | /x:r/x:g[2])", "/x:r/x:g[2] | /x:r/x:tail"},
    {"root_filter_after_descendants", "//((/x:r/x:g)[3])", "(/x:r/x:g)[3]"},
    {"atomic_step_once_per_node", "count(//('z'))", "count(//node()) + 1"},
    {"root_step_from_many", "count((//x:a)/(/x:r/x:tail))", "1"},
    // Predicates on element names, answered once per name.
    {"name_suffix", "//*[ends-with(name(), 'a')]",
     "//*[string-length(string(.)) >= 0 and ends-with(name(), 'a')]"},
    {"name_with_its_prefix", "//*[name() = 'p:a']",
     "//*[string-length(string(.)) >= 0 and name() = 'p:a']"},
    {"name_then_other_test", "//*[local-name() = 'a' and @v = '2']",
     "//*[string-length(string(.)) >= 0 and local-name() = 'a' and @v = '2']"},
    {"name_self_tests", "//*[self::x:a or self::y:a]",
     "//*[string-length(string(.)) >= 0 and (self::x:a or self::y:a)]"},
    {"name_then_positional", "//*[ends-with(name(), 'a')][2]",
     "//*[string-length(string(.)) >= 0 and ends-with(name(), 'a')][2]"},
    {"name_error_raised_each_time", "//*[xs:integer(local-name()) = 1]",
     "//*[string-length(string(.)) >= 0 and xs:integer(local-name()) = 1]"},
    // Descendant steps with one predicate, tested as the walk meets each element.
    {"descendants_where", "//*[@v = '2']", "(//*)[@v = '2']"},
    {"descendants_where_named", ".//x:a[@v != '0']", "(.//x:a)[@v != '0']"},
    {"descendants_where_of_a_namespace", "//y:*[@v]", "(//y:*)[@v]"},
    {"descendants_where_with_self", "descendant-or-self::*[@n or not(x:a)]",
     "(descendant-or-self::*)[@n or not(x:a)]"},
    {"descendants_where_named_with_self", "descendant-or-self::x:g[x:b]",
     "(descendant-or-self::x:g)[x:b]"},
    {"descendants_where_first_error", "//*[xs:integer(@v) > 3]", "(//*)[xs:integer(@v) > 3]"},
    {"descendants_where_by_name_then_more", "//*[ends-with(name(), 'a') and @v = '1']",
     "(//*)[ends-with(name(), 'a') and @v = '1']"},
    {"descendants_where_then_position", "(.//x:a[@v != '0'])[2]", "((.//x:a)[@v != '0'])[2]"},
    // White space only, from the node's text without a string made.
    {"blank_leaves", "//*[not(*) and not(normalize-space(string(.)))]",
     "//*[not(*) and not(normalize-space(concat(string(.), '')))]"},
    {"blank_by_focus", "//*[normalize-space()]", "//*[normalize-space(concat(., ''))]"},
    {"blank_by_dot", "//x:amount[normalize-space(.)]",
     "//x:amount[normalize-space(concat(., ''))]"},
    {"blank_by_string_of_focus", "(//node())[normalize-space(string())]",
     "(//node())[normalize-space(concat(string(.), ''))]"},
    {"blank_attributes", "//@*[not(normalize-space(.))]",
     "//@*[not(normalize-space(concat(., '')))]"},
    {"blank_atomic_values", "('a', ' ', '', 1)[normalize-space(string(.))]",
     "('a', ' ', '', 1)[normalize-space(concat(string(.), ''))]"},
    // Downward chains as conditions, followed up from the nodes of the last name.
    {"chain_found", "exists(/x:r/x:g/x:a/@v)", "exists(/x:r/*[self::x:g]/x:a/@v)"},
    {"chain_wrong_parent", "exists(/x:r/x:g/x:b/x:a)", "exists(/x:r/*[self::x:g]/x:b/x:a)"},
    {"chain_absent_name", "not(/x:r/x:g/x:nothing/x:a)", "not(/x:r/*[self::x:g]/x:nothing/x:a)"},
    {"chain_from_many", "exists((//x:g)/x:b/x:a)", "exists((//x:g)/*[self::x:b]/x:a)"},
    {"chain_from_another_start", "exists((/x:r/x:g[1])/x:b/x:a)",
     "exists((/x:r/x:g[1])/*[self::x:b]/x:a)"},
    {"chain_predicate_error_before_absent", "exists(/x:r/x:g[xs:integer(@n) = 1]/x:nothing)",
     "exists(/x:r/*[self::x:g][xs:integer(@n) = 1]/x:nothing)"},
    // Relative chains (run from every group), followed up from the few nodes of the last name.
    {"relative_chain", "exists(x:b/x:a)", "exists(*[self::x:b]/x:a)"},
    {"relative_chain_deeper", "exists(x:g/x:b/x:a/@v)", "exists(*[self::x:g]/x:b/x:a/@v)"},
    {"relative_chain_attribute", "not(x:tail/x:a/@v)", "not(*[self::x:tail]/x:a/@v)"},
    {"relative_chain_absent", "not(x:a/x:nothing)", "not(*[self::x:a]/x:nothing)"},
    // Plain child steps by name, read without a step's other checks: one value (none, one, or
    // two, which is an error), from one node or several, nested ones among them.
    {"plain_child_value", "string-length(x:a)", "string-length(*[self::x:a])"},
    {"plain_child_value_of_absent_name", "string-length(x:nothing)",
     "string-length(*[self::x:nothing])"},
    {"plain_child_value_in_a_path", "string-length(x:g/x:b/x:a)",
     "string-length(*[self::x:g]/*[self::x:b]/*[self::x:a])"},
    {"plain_child_value_cast", "xs:decimal(x:amount) * 2", "xs:decimal(*[self::x:amount]) * 2"},
    {"plain_child_steps_from_several", "(x:b | x:g | x:a)/x:a/@v",
     "(x:b | x:g | x:a)/*[self::x:a]/@v"},
    {"plain_child_steps_out_of_order", "(x:g, x:b, .)/x:a", "(x:g, x:b, .)/*[self::x:a]"},
    {"plain_child_steps_as_condition", "exists((x:b, x:g)/x:b/x:a)",
     "exists((x:b, x:g)/*[self::x:b]/*[self::x:a])"},
    {"plain_attribute_value", "string-length(@n)", "string-length(@*[name() = 'n'])"},
    {"plain_attribute_absent", "string-length(@nothing)", "string-length(@*[name() = 'nothing'])"},
    {"plain_attribute_number", "xs:integer(@n) + 1", "xs:integer(@*[name() = 'n']) + 1"},
    // Literals and bound variables as single values: none, one, or two (an error).
    {"literal_value", "string-length('abc') + 1", "string-length(('abc', ())) + 1"},
    {"bound_variable_value", "let $v := x:a return (count($v), string-length($v))",
     "let $v := x:a return (count($v), string-length(($v, ())))"},
    {"bound_empty_variable", "let $v := x:nothing return (count($v), string-length($v))",
     "let $v := x:nothing return (count($v), string-length(($v, ())))"},
    {"bound_number_variable", "for $n in (1, 2.5) return $n * 2",
     "for $n in (1, 2.5) return ($n, ()) * 2"},
    // General comparisons with a literal: of plain child steps, child by child, and of any
    // other sequence; strings, numbers (with the cast errors of texts that are none), several
    // children on the left.
    {"literal_compare_string", "x:a = 'A1'", "*[self::x:a] = 'A1'"},
    {"literal_compare_several", "x:a != 'B'", "*[self::x:a] != 'B'"},
    {"literal_compare_number", "x:amount > 3", "*[self::x:amount] > 3"},
    {"literal_compare_not_a_number", "x:a > 0", "*[self::x:a] > 0"},
    {"literal_compare_absent", "x:nothing = 'A1'", "*[self::x:nothing] = 'A1'"},
    {"literal_compare_of_a_path", "x:g/x:a/@v = '50'", "(x:g/x:a/@v, ()) = '50'"},
    {"literal_compare_of_values", "(x:a/@v, 7) = 7", "(x:a/@v, 7) = (7, ())"},
    // Unions whose operands are in document order are merged, repeats dropped; an operand out
    // of order, or many operands, sort the whole.
    {"union_of_runs", "x:b | y:a | x:a", "(x:b, y:a, x:a)/."},
    {"union_of_overlapping_runs", "x:a | x:g/x:a | //x:a | x:a", "(x:a, x:g/x:a, //x:a, x:a)/."},
    {"union_with_empty_runs", "x:nothing | x:a | () | x:b | ()", "(x:a, x:b)/."},
    {"union_of_a_run_out_of_order", "(x:b, x:a) | x:a", "(x:b, x:a, x:a)/."},
    {"union_of_a_run_with_repeats", "(x:a, x:a) | x:b", "(x:a, x:b)/."},
    {"union_of_many",
     "x:a | x:b | y:a | x:g | x:a | x:b | y:a | x:g | x:a | x:b | y:a | x:g | x:a | x:b | y:a | "
     "x:g | //x:a",
     "(x:a, x:b, y:a, x:g, x:a, x:b, y:a, x:g, x:a, x:b, y:a, x:g, x:a, x:b, y:a, x:g, //x:a)/."},
    // Texts taken as they are when nothing changes them.
    {"normalize_space", "for $m in //x:amount return normalize-space($m)",
     "for $m in //x:amount return string-join(tokenize(string($m), '\\s+')[. != ''], ' ')"},
    {"upper_case", "for $a in //x:a return upper-case($a)",
     "for $a in //x:a return translate($a, 'abcdefghijklmnopqrstuvwxyz', "
     "'ABCDEFGHIJKLMNOPQRSTUVWXYZ')"},
};

class SameTest : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameTest, AsThePlainPath) {
  Fixture fx;
  auto doc = fx.parse(lines_document());
  ASSERT_TRUE(doc);
  xpath::Query query = fx.compile(GetParam().query);
  xpath::Query oracle = fx.compile(GetParam().oracle);
  xpath::Query groups = fx.compile("//x:g");
  xpath::Evaluator ev;
  auto starts = ev.evaluate(groups, doc->root());
  ASSERT_TRUE(starts);
  std::vector<xpath::Node> nodes{doc->root()};
  for (const xpath::Item& g : *starts) nodes.push_back(g.node());
  for (const xpath::Node& n : nodes) {
    SCOPED_TRACE(n.id());
    std::string got = outcome(ev.evaluate(query, n), false);
    EXPECT_EQ(got, outcome(ev.evaluate(oracle, n), false));
    EXPECT_EQ(outcome(ev.evaluate_boolean(query, n), true).substr(0, 5),
              outcome(ev.evaluate_boolean(oracle, n), true).substr(0, 5));
  }
}

INSTANTIATE_TEST_SUITE_P(Queries, SameTest, ::testing::ValuesIn(kSameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The oracles themselves must not be trivially equal to everything: a few answers pinned.
TEST(FastPaths, AnswersOfTheLinesDocument) {
  Fixture fx;
  auto doc = fx.parse(lines_document());
  ASSERT_TRUE(doc);
  xpath::Evaluator ev;
  struct Row {
    const char* query;
    const char* value;
  };
  const Row rows[] = {
      // Two in each group (the second one written p:a in eight of them), one in the nested.
      {"count((//x:g)/x:a)", "'25' "},
      {"count(//x:a[1])", "'15' "},
      {"string-join(/x:r/x:g/x:a[2]/@v, ',')", "'x0,10,20,x3,40,50,x6,70,80,x9,100,110' "},
      {"count(//*[name() = 'p:a'])", "'8' "},
      {"count(//*[ends-with(name(), 'a')])", "'39' "},
      {"exists(/x:r/x:g/x:b/x:a)", "'false' "},
      {"exists((//x:g)/x:b/x:a)", "'true' "},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(outcome(ev.evaluate(fx.compile(r.query), doc->root()), false), r.value) << r.query;
  }
  auto bad = ev.evaluate(fx.compile("/x:r/x:g/x:a[xs:integer(@v) = 3]"), doc->root());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "FORG0001");
}

// --- one value per document ---

struct ConstantCase {
  const char* name;
  const char* query;  // run at every line
};

const ConstantCase kConstantCases[] = {
    {"absent_child", "not(x:nothing)"},
    {"absent_in_chain", "not(x:a/x:nothing)"},
    {"absent_attribute", "not(@nothing)"},
    {"present_child_varies", "not(x:a) and not(x:nothing)"},
    {"count_of_absent", "count(x:nothing) = 0 and @v = '3'"},
    {"variable_of_absent", "let $m := x:nothing return empty($m)"},
    {"predicate_never_runs", "not(x:nothing[xs:integer('bad') = 1])"},
    {"predicate_before_absent_runs", "not(x:a[xs:integer(@v) = 1]/x:nothing)"},
    {"error_the_same_everywhere", "xs:integer('bad') = 1 and not(x:nothing)"},
    {"absolute_only", "exists(/x:r/x:tail)"},
    {"focus_variable_in_predicate", "let $c := @v return count(//x:a[@v = $c]) = 1"},
    {"focus_variable_captured", "let $c := string(@v), $f := function() { $c } return $f() = '3'"},
    {"context_item", "string(.) = ''"},
    {"name_of_the_focus", "name() = 'a'"},
    {"position_and_size", "position() = last() and not(x:nothing)"},
    {"absent_then_other_path", "not(x:nothing) and exists(x:b)"},
};

class ConstantTest : public ::testing::TestWithParam<ConstantCase> {};

TEST_P(ConstantTest, EveryNodeAsFresh) {
  Fixture fx;
  auto doc = fx.parse(lines_document());
  // A document that has the names the first one lacks: nothing learnt on the first may hold.
  auto other = fx.parse("<r xmlns='urn:x'><g><a v='3'><nothing/></a><nothing/></g><tail/></r>");
  ASSERT_TRUE(doc && other);
  xpath::Query query = fx.compile(GetParam().query);
  xpath::Query lines = fx.compile("//x:a | //x:g");
  xpath::Evaluator kept;
  for (const auto* d : {doc.get(), other.get(), doc.get()}) {
    auto nodes = kept.evaluate(lines, d->root());
    ASSERT_TRUE(nodes);
    for (const xpath::Item& line : *nodes) {
      xpath::Evaluator fresh;
      SCOPED_TRACE(line.node().id());
      EXPECT_EQ(outcome(kept.evaluate_boolean(query, line.node()), true),
                outcome(fresh.evaluate_boolean(query, line.node()), true));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Queries, ConstantTest, ::testing::ValuesIn(kConstantCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- values shared between queries ---

// Queries that ask for the same node set in the same words share its value within a document;
// what counts is what the words mean: the namespace a prefix stands for, the type of a
// literal. Each query, run after the others on the same evaluator, must answer as alone.
TEST(FastPaths, SharedValuesMeanTheSame) {
  Fixture fx;
  auto doc = fx.parse(lines_document());
  ASSERT_TRUE(doc);
  xpath::StaticContext y_as_p(fx.names);
  y_as_p.declare_namespace("p", "urn:y");
  xpath::StaticContext x_as_p(fx.names);
  x_as_p.declare_namespace("p", "urn:x");
  auto compile = [](const char* text, const xpath::StaticContext& c) {
    auto q = xpath::Query::compile(text, c);
    EXPECT_TRUE(q) << text;
    return std::move(q).value();
  };
  const xpath::Query queries[] = {
      compile("count(//p:a[@v != ''])", x_as_p),
      compile("count(//p:a[@v != ''])", y_as_p),
      compile("count(//p:a[@v != '']/@v)", x_as_p),
      compile("count(//p:a[@v = '1'])", x_as_p),
      compile("count(//p:a[@v = 1])", x_as_p),  // a number: "x0" cannot be compared
      compile("count(//p:a[@v != ''])", x_as_p),
      compile("exists(/p:r/p:g/p:a[@v = '3'])", x_as_p),
      compile("exists(/p:r/p:g/p:a[@v = '3'])", y_as_p),
  };
  xpath::Evaluator shared;
  for (int round = 0; round < 2; ++round) {
    for (const xpath::Query& q : queries) {
      xpath::Evaluator alone;
      SCOPED_TRACE(q.text());
      EXPECT_EQ(outcome(shared.evaluate(q, doc->root()), true),
                outcome(alone.evaluate(q, doc->root()), true));
      EXPECT_EQ(outcome(shared.evaluate_boolean(q, doc->root()), true),
                outcome(alone.evaluate_boolean(q, doc->root()), true));
    }
  }
}

// --- the list of element children ---

TEST(FastPaths, ElementChildrenAsTheWalk) {
  Fixture fx;
  auto doc = fx.parse(
      "<?pi x?><r xmlns:y='urn:y' a='1'>t<!--c--><e/><?p d?><y:e b='2'>u<f/></y:e>  <e/></r>");
  ASSERT_TRUE(doc);
  for (xpath::NodeId id = 0; id < doc->node_count(); ++id) {
    std::vector<std::pair<xpath::NodeId, xpath::NameId>> walked, listed;
    for (xpath::Node c : doc->node(id).child_elements()) walked.emplace_back(c.id(), c.name_id());
    for (const auto& c : doc->element_children(id)) listed.emplace_back(c.id, c.name);
    EXPECT_EQ(listed, walked) << id;
  }
}

// A child test as a condition on an element with many children: from the index of its
// children by name, a name the document lacks, or a name found elsewhere in the document only.
TEST(FastPaths, ChildTestsOfAWideElement) {
  Fixture fx;
  std::string text = "<r xmlns='urn:x' xmlns:y='urn:y'><g><a/><c/></g>";
  for (int i = 0; i < 5000; ++i) text += i % 7 == 0 ? "<y:b/>" : "<b/>";
  text += "<a/></r>";
  auto doc = fx.parse(text);
  ASSERT_TRUE(doc);
  struct Row {
    const char* query;
    const char* oracle;
    const char* value;
  };
  const Row rows[] = {
      {"/x:r[x:b]", "/x:r[*[name() = 'b']]", "#1 "},
      {"/x:r[y:b]", "/x:r[*[name() = 'y:b']]", "#1 "},
      {"/x:r[x:a]", "/x:r[*[name() = 'a']]", "#1 "},
      {"/x:r[x:c]", "/x:r[*[name() = 'c']]", ""},
      {"/x:r[x:nothing]", "/x:r[*[name() = 'nothing']]", ""},
      {"/x:r[not(y:c)]", "/x:r[not(*[name() = 'y:c'])]", "#1 "},
      {"//*[x:c]/x:a", "//*[*[name() = 'c']]/*[name() = 'a']", "#3 "},
      {"count(//*[not(x:a)])", "count(//*[not(*[name() = 'a'])])", "'5003' "},
      {"/x:r/x:a", "/x:r/*[name() = 'a']", "#5005 "},
      {"/x:r/x:c", "/x:r/*[name() = 'c']", ""},
      {"/x:r/y:b[3]", "/x:r/*[name() = 'y:b'][3]", "#19 "},
      {"count(/x:r/y:b)", "count(/x:r/*[name() = 'y:b'])", "'715' "},
      {"count(/x:r/x:b)", "count(/x:r/*[name() = 'b'])", "'4285' "},
      {"string-length(/x:r/x:a)", "string-length(/x:r/*[name() = 'a'])", "'0' "},
      {"string-length(/x:r/x:c)", "string-length(/x:r/*[name() = 'c'])", "'0' "},
  };
  xpath::Evaluator ev;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.query);
    const xpath::Query query = fx.compile(r.query);
    const xpath::Query oracle = fx.compile(r.oracle);
    EXPECT_EQ(outcome(ev.evaluate(query, doc->root()), false), r.value);
    EXPECT_EQ(outcome(ev.evaluate(oracle, doc->root()), false), r.value);
    EXPECT_EQ(outcome(ev.evaluate_boolean(query, doc->root()), true),
              outcome(ev.evaluate_boolean(oracle, doc->root()), true));
  }
}

// A descendant step tested as it walks still holds no more candidates than the evaluation
// allows: the plain step's error, before any raised by the predicate.
TEST(FastPaths, DescendantsWhereWithinTheItemLimit) {
  Fixture fx;
  auto doc = fx.parse(lines_document());
  ASSERT_TRUE(doc);
  xpath::EvaluationLimits limits;
  limits.max_items = 20;
  xpath::Evaluator ev(limits);
  const char* kTooMany[] = {"//*[@v = 'none']", "//*[xs:integer(@v) > 3]", "//x:a[@v = 'none']"};
  for (const char* q : kTooMany) {
    auto r = ev.evaluate(fx.compile(q), doc->root());
    ASSERT_FALSE(r) << q;
    EXPECT_EQ(r.error().code, "XPDY0130") << q;
  }
  // Few enough candidates: the answer, or the predicate's own error.
  EXPECT_EQ(outcome(ev.evaluate(fx.compile("/x:r/x:tail//*[@v = 't']"), doc->root()), false),
            outcome(ev.evaluate(fx.compile("/x:r/x:tail/x:a"), doc->root()), false));
  auto bad = ev.evaluate(fx.compile("/x:r/x:g[1]//*[xs:integer(@v) > 3]"), doc->root());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "FORG0001");
}

// The children of a node with many of them come from its index of children by name, all at
// once; the evaluation still holds no more items than it allows, counted as one by one.
TEST(FastPaths, IndexedChildrenWithinTheItemLimit) {
  Fixture fx;
  std::string text = "<r xmlns='urn:x'>";
  for (int i = 0; i < 100; ++i) text += "<a/><b/>";
  text += "</r>";
  auto doc = fx.parse(text);
  ASSERT_TRUE(doc);
  struct Row {
    const char* query;
    std::uint64_t max_items;
    bool fits;
  };
  // A path holds its input node beside the children it finds.
  const Row rows[] = {
      {"/x:r/x:a", 101, true},         {"/x:r/x:a", 100, false},   {"(1, /x:r/x:a)", 102, true},
      {"(1, /x:r/x:a)", 101, false},   {"/x:r/x:a[1]", 101, true}, {"/x:r/(x:a, x:b)", 201, true},
      {"/x:r/(x:a, x:b)", 200, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.query) + " within " + std::to_string(r.max_items));
    xpath::EvaluationLimits limits;
    limits.max_items = r.max_items;
    xpath::Evaluator ev(limits);
    auto got = ev.evaluate(fx.compile(r.query), doc->root());
    if (r.fits) {
      EXPECT_TRUE(got) << (got ? "" : got.error().render());
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code, "XPDY0130");
    }
  }
}

// --- small numbers ---

struct ArithCase {
  const char* a;
  const char* b;
};

// Pairs around the edges of the small form: 18 digits, 18 fraction digits, signs, zero,
// results that no longer fit, quotients that do not terminate.
const ArithCase kArithCases[] = {
    {"1.5", "0.25"},
    {"-12.345", "100"},
    {"0", "7"},
    {"999999999999999999", "1"},
    {"999999999999999999", "999999999999999999"},
    {"0.000000000000000001", "3"},
    {"0.000000000000000001", "0.000000000000000001"},
    {"-9223372036854775.807", "0.001"},
    {"123456789.123456789", "-987654321.987654321"},
    {"1", "3"},
    {"2", "0.0625"},
    {"100", "0.08"},
    {"7", "-0.5"},
    {"1234.5", "12.345"},
    {"0.1", "0.3"},
    {"-5", "5"},
};

xpath::Item number_item(const std::string& text, xpath::detail::ValueStore& store) {
  return xpath::detail::cast(xpath::detail::ItemAccess::text(xpath::ItemType::string, text),
                             xpath::detail::AtomicType::decimal, store);
}

// The exact arithmetic on the arbitrary-size decimals, which the small form must agree with.
std::string exact(const std::string& a, const std::string& b, xpath::detail::ArithOp op) {
  using namespace xpath::detail;
  Decimal x = *parse_decimal(a), y = *parse_decimal(b);
  switch (op) {
    case ArithOp::add:
      return decimal_to_string(add(x, y));
    case ArithOp::sub:
      return decimal_to_string(subtract(x, y));
    case ArithOp::mul:
      return decimal_to_string(multiply(x, y));
    default:
      return decimal_to_string(divide(x, y));
  }
}

TEST(SmallNumbers, SameAsTheExactArithmetic) {
  using namespace xpath::detail;
  Arena arena;
  ValueStore store(arena);
  for (const ArithCase& c : kArithCases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    xpath::Item a = number_item(c.a, store), b = number_item(c.b, store);
    EXPECT_EQ(canonical_text(a), decimal_to_string(*parse_decimal(c.a)));
    for (ArithOp op : {ArithOp::add, ArithOp::sub, ArithOp::mul, ArithOp::div}) {
      if (op == ArithOp::div && std::string(c.b) == "0") continue;
      EXPECT_EQ(canonical_text(arithmetic(a, b, op, store)), exact(c.a, c.b, op))
          << static_cast<int>(op);
    }
    const int order = compare(*parse_decimal(c.a), *parse_decimal(c.b));
    EXPECT_EQ(compare_values(a, b, CmpOp::lt), order < 0);
    EXPECT_EQ(compare_values(a, b, CmpOp::eq), order == 0);
    EXPECT_EQ(to_double(a), to_double(*parse_decimal(c.a)));
  }
}

TEST(SmallNumbers, TextsAndRoundingAsTheExactWay) {
  Fixture fx;
  xpath::Evaluator ev;
  struct Row {
    const char* query;
    const char* value;
  };
  const Row rows[] = {
      {"xs:decimal('  -0012.3400 ')", "'-12.34' "},
      {"xs:decimal('+.5')", "'0.5' "},
      {"xs:decimal('5.')", "'5' "},
      {"xs:decimal('-0.000')", "'0' "},
      {"xs:decimal('1234567890123456789.5')", "'1234567890123456789.5' "},
      {"xs:decimal('0.0000000000000000001')", "'0.0000000000000000001' "},
      {"xs:integer(' 007 ')", "'7' "},
      {"xs:integer('-12345678901234567890')", "'-12345678901234567890' "},
      {"round(xs:decimal('-2.5'))", "'-2' "},
      {"round(xs:decimal('2.5'))", "'3' "},
      {"round(xs:decimal('-12.345') * 100)", "'-1234' "},
      {"round(xs:decimal('0.49999999999999999'))", "'0' "},
      {"1 div 3", "'0.333333333333333333' "},
      {"10 div 4", "'2.5' "},
      {"xs:decimal('0.1') + 0.2 = 0.3", "'true' "},
      {"xs:decimal('1.1') * 1.1", "'1.21' "},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(outcome(ev.evaluate(fx.compile(r.query)), false), r.value) << r.query;
  }
  for (const char* bad : {"xs:decimal('1e3')", "xs:decimal('.')", "xs:decimal('1.2.3')",
                          "xs:integer('-')", "xs:integer('1.0')", "xs:decimal('')"}) {
    auto r = ev.evaluate(fx.compile(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().code, "FORG0001") << bad;
  }
}

}  // namespace
