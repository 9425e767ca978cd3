// The evaluator's indexes of a document: keyed steps (a predicate that compares a key of each
// node with one value for all of them, asked again with other values), preceding windows (a
// comparison with the nodes before the context, asked at one context after the other) and
// ancestors by name (deep chains). Each must answer what the plain evaluation answers: the
// same nodes in the same order, the general comparison's conversions and the same error at
// the same place. A fresh evaluator per context is the plain evaluation of a keyed step (its
// index is built from the second evaluation on); the oracle query of a row asks the same so
// that no index applies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "evaluation_fixture.hpp"
#include "xpath/xpath.hpp"

namespace {

// The nodes a query selects at the root.
struct Fixture : xpath_test::Fixture {
  std::vector<xpath::Node> nodes(const xpath::Document& d, const std::string& query) {
    xpath::Evaluator ev;
    auto r = ev.evaluate(compile(query), d.root());
    EXPECT_TRUE(r) << query;
    std::vector<xpath::Node> out;
    if (r) {
      for (const xpath::Item& it : *r) out.push_back(it.node());
    }
    return out;
  }
};

using xpath_test::outcome;

struct Case {
  const char* name;
  const char* query;
  const char* oracle;  // the same question in words no index takes
};

// Runs a row at every context in document order: one evaluator for all of them (the index from
// the second context on) against a fresh one per context, and against the oracle.
void expect_as_plain(Fixture& fx, const Case& c, const std::vector<xpath::Node>& contexts) {
  xpath::Query query = fx.compile(c.query);
  xpath::Query oracle = fx.compile(c.oracle);
  xpath::Evaluator kept, kept_boolean, plain;
  for (xpath::Node n : contexts) {
    SCOPED_TRACE("context #" + std::to_string(n.id()));
    xpath::Evaluator fresh;
    const std::string got = outcome(kept.evaluate(query, n), true);
    EXPECT_EQ(got, outcome(fresh.evaluate(query, n), true));
    EXPECT_EQ(outcome(kept.evaluate(query, n), false), outcome(plain.evaluate(oracle, n), false));
    xpath::Evaluator fresh_boolean;
    EXPECT_EQ(outcome(kept_boolean.evaluate_boolean(query, n), true),
              outcome(fresh_boolean.evaluate_boolean(query, n), true));
  }
}

// --- keyed steps ---

// Lines in two groups whose keys are what invoices and hostile inputs put there: numbers written
// several ways, whitespace, NaN, negative zero, two keys on one line, none, a boolean, text that
// is no number (in the second group), and plain numbers to make enough candidates. The probes
// hold the values the keys are compared with.
std::string keyed_document() {
  std::string s = "<r xmlns='urn:x'>";
  for (const char* v : {"19", "19.0", " 7 ", "7", "abc", "", "NaN", "0", "-0", "1e1", "true", "S"})
    s += "<p v='" + std::string(v) + "'/>";
  s += "<p/><g>";
  const char* first[] = {"<k>19</k><c>S</c>",  "<k>19.00</k><c>S</c>",
                         "<k> 7 </k><c>Z</c>", "<k>7</k><k>19</k><c>S</c>",
                         "<c>S</c>",           "<k>NaN</k>",
                         "<k>-0</k>",          "<k>10</k><c>1</c>",
                         "<k>true</k><c>S</c>"};
  int n = 0;
  for (const char* line : first) s += "<line n='" + std::to_string(++n) + "'>" + line + "</line>";
  s += "</g><g>";
  s += "<line n='" + std::to_string(++n) + "'><k>abc</k><c>S</c></line>";
  s += "<line n='" + std::to_string(++n) + "'><k>0</k></line>";
  while (n < 24) {
    const std::string v = std::to_string(++n);
    s += "<line n='" + v + "'><k>" + v + "</k></line>";
  }
  s += "</g></r>";
  return s;
}

const Case kKeyedCases[] = {
    // Both sides untypedAtomic: compared as strings (" 7 " is not "7", "19.0" not "19").
    {"untyped_with_untyped", "let $p := @v return //x:line[x:k = $p]/@n",
     "let $p := @v return //x:line[not(not(x:k = $p))]/@n"},
    {"untyped_with_string", "let $p := string(@v) return //x:line[x:k = $p]/@n",
     "let $p := string(@v) return //x:line[not(not(x:k = $p))]/@n"},
    {"probe_first", "let $p := @v return //x:line[$p = x:k]/@n",
     "let $p := @v return //x:line[not(not($p = x:k))]/@n"},
    // Against a number each key is cast to xs:double; "abc" and "true" raise unless a line
    // before has matched where the pass stops there.
    {"untyped_with_decimal", "let $p := xs:decimal(@v) return count(//x:line[x:k = $p])",
     "let $p := xs:decimal(@v) return count(//x:line[not(not(x:k = $p))])"},
    {"untyped_with_double_before_bad",
     "let $p := number(@v) return //x:line[xs:integer(@n) < 9][x:k = $p]/@n",
     "let $p := number(@v) return //x:line[xs:integer(@n) < 9][not(not(x:k = $p))]/@n"},
    {"untyped_with_number_exists", "let $p := number(@v) return exists(//x:line[x:k = $p])",
     "let $p := number(@v) return exists(//x:line[not(not(x:k = $p))])"},
    {"number_first_exists", "let $p := xs:decimal(@v) return exists(//x:line[$p = x:k])",
     "let $p := xs:decimal(@v) return exists(//x:line[not(not($p = x:k))])"},
    // Typed keys: decimals exactly, a double against a decimal as doubles; the key raises on
    // NaN, on two keys and on "abc".
    {"decimal_keys",
     "let $p := xs:decimal(@v) return //x:line[xs:integer(@n) != 6][xs:decimal(x:k[1]) = $p]/@n",
     "let $p := xs:decimal(@v) return "
     "//x:line[xs:integer(@n) != 6][not(not(xs:decimal(x:k[1]) = $p))]/@n"},
    {"decimal_keys_double_probe",
     "let $p := number(@v) return //x:line[xs:integer(@n) != 6][xs:decimal(x:k[1]) = $p]/@n",
     "let $p := number(@v) return "
     "//x:line[xs:integer(@n) != 6][not(not(xs:decimal(x:k[1]) = $p))]/@n"},
    {"double_keys", "let $p := xs:decimal(@v) return //x:line[number(x:k[1]) = $p]/@n",
     "let $p := xs:decimal(@v) return //x:line[not(not(number(x:k[1]) = $p))]/@n"},
    {"key_raises", "let $p := xs:decimal(@v) return count(//x:line[xs:decimal(x:k) = $p])",
     "let $p := xs:decimal(@v) return count(//x:line[not(not(xs:decimal(x:k) = $p))])"},
    {"key_raises_after_match",
     "let $p := xs:decimal(@v) return exists(//x:line[xs:decimal(x:k) = $p])",
     "let $p := xs:decimal(@v) return exists(//x:line[not(not(xs:decimal(x:k) = $p))])"},
    {"string_key_with_number", "let $p := xs:decimal(@v) return //x:line[string(x:k[1]) = $p]",
     "let $p := xs:decimal(@v) return //x:line[not(not(string(x:k[1]) = $p))]"},
    // An empty probe: the key still runs when it is the first operand, not when it is second.
    {"empty_probe_key_first", "let $p := @none return count(//x:line[xs:decimal(x:k) = $p])",
     "let $p := @none return count(//x:line[not(not(xs:decimal(x:k) = $p))])"},
    {"empty_probe_key_second", "let $p := @none return count(//x:line[$p = xs:decimal(x:k)])",
     "let $p := @none return count(//x:line[not(not($p = xs:decimal(x:k)))])"},
    // Several values on the probe's side, of one type and of several.
    {"probe_of_two", "let $p := @v return //x:line[x:k = ($p, '10')]/@n",
     "let $p := @v return //x:line[not(not(x:k = ($p, '10')))]/@n"},
    {"probe_of_two_types", "let $p := @v return //x:line[x:k = ($p, 10)]/@n",
     "let $p := @v return //x:line[not(not(x:k = ($p, 10)))]/@n"},
    {"probe_boolean", "let $p := @v = 'true' return //x:line[x:k = $p]/@n",
     "let $p := @v = 'true' return //x:line[not(not(x:k = $p))]/@n"},
    {"probe_raises", "let $p := xs:decimal(@v) return //x:line[x:k = $p + 0]/@n",
     "let $p := xs:decimal(@v) return //x:line[not(not(x:k = $p + 0))]/@n"},
    // Conjuncts before and after the comparison, and earlier predicates, with their errors.
    {"conjuncts", "let $p := @v return //x:line[x:c = 'S' and x:k = $p and @n != '2']/@n",
     "let $p := @v return //x:line[x:c = 'S' and not(not(x:k = $p)) and @n != '2']/@n"},
    {"conjunct_before_raises", "let $p := @v return //x:line[xs:integer(x:c) = 1 and x:k = $p]",
     "let $p := @v return //x:line[xs:integer(x:c) = 1 and not(not(x:k = $p))]"},
    {"conjunct_after_raises", "let $p := @v return //x:line[x:k = $p and xs:integer(x:c) = 1]",
     "let $p := @v return //x:line[not(not(x:k = $p)) and xs:integer(x:c) = 1]"},
    {"conjunct_after_raises_exists",
     "let $p := @v return exists(//x:line[x:k = $p and xs:integer(x:c) = 1])",
     "let $p := @v return exists(//x:line[not(not(x:k = $p)) and xs:integer(x:c) = 1])"},
    {"earlier_predicate_raises", "let $p := @v return //x:line[xs:integer(x:k[1]) > 0][x:k = $p]",
     "let $p := @v return //x:line[xs:integer(x:k[1]) > 0][not(not(x:k = $p))]"},
    {"earlier_predicate_raises_exists",
     "let $p := @v return exists(//x:line[xs:integer(x:k[1]) > 0][x:k = $p])",
     "let $p := @v return exists(//x:line[xs:integer(x:k[1]) > 0][not(not(x:k = $p))])"},
    {"later_positional_predicate", "let $p := @v return //x:line[x:k = $p][2]/@n",
     "let $p := @v return //x:line[not(not(x:k = $p))][2]/@n"},
    // Predicates after the keyed one run over the nodes it keeps: the first of them to raise
    // raises, at the first node it raises for, after every error of the keyed one.
    {"later_predicate", "let $p := @v return //x:line[x:k = $p][x:c = 'S']/@n",
     "let $p := @v return //x:line[not(not(x:k = $p))][x:c = 'S']/@n"},
    {"later_predicate_raises", "let $p := @v return //x:line[x:k = $p][xs:integer(x:c) = 1]/@n",
     "let $p := @v return //x:line[not(not(x:k = $p))][xs:integer(x:c) = 1]/@n"},
    {"later_predicate_raises_exists",
     "let $p := @v return exists(//x:line[x:k = $p][xs:integer(x:c) = 1])",
     "let $p := @v return exists(//x:line[not(not(x:k = $p))][xs:integer(x:c) = 1])"},
    {"later_predicates_in_turn",
     "let $p := @v return //x:line[x:k = $p][@n != '4' or xs:integer('a') = 1]"
     "[xs:integer(x:c) = 1]/@n",
     "let $p := @v return //x:line[not(not(x:k = $p))][@n != '4' or xs:integer('a') = 1]"
     "[xs:integer(x:c) = 1]/@n"},
    {"later_predicate_after_keyed_error",
     "let $p := number(@v) return /x:r/x:g/x:line[x:k = $p][xs:integer(x:c) > 0]/@n",
     "let $p := number(@v) return /x:r/x:g/x:line[not(not(x:k = $p))][xs:integer(x:c) > 0]/@n"},
    {"later_predicate_path_exists",
     "let $p := @v return exists(/x:r/x:g/x:line[x:k = $p][xs:integer(x:c) > 0])",
     "let $p := @v return exists(/x:r/x:g/x:line[not(not(x:k = $p))][xs:integer(x:c) > 0])"},
    // As a step of a path from two groups: matches of the first group, errors of the second,
    // and an earlier predicate's error in the second after the comparison's in the first.
    {"path_from_groups", "let $p := @v return /x:r/x:g/x:line[x:k = $p]/@n",
     "let $p := @v return /x:r/x:g/x:line[not(not(x:k = $p))]/@n"},
    {"path_from_groups_numbers", "let $p := number(@v) return count(/x:r/x:g/x:line[x:k = $p])",
     "let $p := number(@v) return count(/x:r/x:g/x:line[not(not(x:k = $p))])"},
    {"path_groups_error_order",
     "let $p := number(@v) return /x:r/x:g/x:line[not(x:c = 'S') or xs:integer(x:k) > 0][x:k = $p]",
     "let $p := number(@v) return "
     "/x:r/x:g/x:line[not(x:c = 'S') or xs:integer(x:k) > 0][not(not(x:k = $p))]"},
    {"path_exists", "let $p := number(@v) return exists(/x:r/x:g/x:line[x:k = $p])",
     "let $p := number(@v) return exists(/x:r/x:g/x:line[not(not(x:k = $p))])"},
    {"path_sum", "let $p := @v return sum(/x:r/x:g/x:line[x:k = $p]/xs:decimal(@n))",
     "let $p := @v return sum(/x:r/x:g/x:line[not(not(x:k = $p))]/xs:decimal(@n))"},
    {"relative_path", "let $p := @v return ../x:g/x:line[x:k = $p]/@n",
     "let $p := @v return ../x:g/x:line[not(not(x:k = $p))]/@n"},
    {"step_from_a_variable", "let $p := @v, $g := ../x:g return $g/x:line[x:k = $p]/@n",
     "let $p := @v, $g := ../x:g return $g/x:line[not(not(x:k = $p))]/@n"},
    {"reverse_axis",
     "let $p := @v return (//x:k)[last()]/ancestor-or-self::node()/preceding-sibling::*[x:k = $p]",
     "let $p := @v return "
     "(//x:k)[last()]/ancestor-or-self::node()/preceding-sibling::*[not(not(x:k = $p))]"},
    {"inside_every",
     "every $v in (@v, '7') satisfies exists(//x:line[x:k = $v]) or count(//x:line[x:k = $v]) = 0",
     "every $v in (@v, '7') satisfies exists(//x:line[not(not(x:k = $v))]) or "
     "count(//x:line[not(not(x:k = $v))]) = 0"},
};

class KeyedTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeyedTest, AsThePlainPass) {
  Fixture fx;
  auto doc = fx.parse(keyed_document());
  ASSERT_TRUE(doc);
  expect_as_plain(fx, GetParam(), fx.nodes(*doc, "//x:p"));
}

INSTANTIATE_TEST_SUITE_P(Queries, KeyedTest, ::testing::ValuesIn(kKeyedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Queries that differ in the literal they compare with share one index (the second of them
// builds it, the others look it up), each with its own value: a row's queries in one evaluator,
// twice over, against each alone. An index whose build met an error stays with the query that
// built it, whose errors are located in its own text.
TEST(Keyed, SharedByQueriesOfOneShape) {
  Fixture fx;
  auto doc = fx.parse(keyed_document());
  ASSERT_TRUE(doc);
  struct Family {
    const char* name;
    std::vector<const char*> queries;
  };
  const Family families[] = {
      {"literal_probes",
       {"//x:line[x:k = '19']/@n", "//x:line[x:k = '7']/@n", "//x:line[x:k = ' 7 ']/@n",
        "//x:line[x:k = ('19', 'S')]/@n", "//x:line[x:k = 7]/@n", "//x:line[x:k = '19']/@n"}},
      {"probe_on_the_left",
       {"//x:line['19' = x:k]/@n", "//x:line['7' = x:k]/@n", "//x:line['abc' = x:k]/@n"}},
      {"first_of_two_predicates",
       {"//x:line[x:c = 'S'][x:k = '19']/@n", "//x:line[x:c = 'Z'][x:k = '19']/@n",
        "//x:line[x:c = '1'][x:k = '19']/@n", "exists(//x:line[x:c = 'Q'][x:k = '19'])",
        "count(//x:line[x:c = 'S'][x:k = '19'])"}},
      {"later_predicate_raises",
       {"//x:line[x:c = 'S'][xs:integer(x:k) > 0]/@n", "//x:line[x:c = 'Z'][xs:integer(x:k) > 0]",
        "count(//x:line[x:c = 'Q'][xs:integer(x:k) > 0])",
        "exists(//x:line[x:c = 'S'][xs:integer(x:k) > 0])",
        "  //x:line[x:c = 'S'][xs:integer(x:k) > 0]/@n"}},
      {"key_raises",
       {"count(//x:line[xs:decimal(x:k) = 19])", "count(//x:line[xs:decimal(x:k) = 7])",
        "exists(//x:line[xs:decimal(x:k) = 19])", "  count(//x:line[xs:decimal(x:k) = 19])"}},
      {"path_steps",
       {"count(/x:r/x:g/x:line[x:k = '19'])", "/x:r/x:g/x:line[x:k = '7']/@n",
        "exists(/x:r/x:g/x:line[x:k = 'abc'])", "/x:r/x:g[1]/x:line[x:k = '7']/@n",
        "sum(/x:r/x:g/x:line[x:k = '7']/xs:decimal(@n))"}},
      {"steps_from_a_shared_node_set",
       {"exists(//x:line[x:c]/x:k[normalize-space(.) = '19'])",
        "not(//x:line[x:c]/x:k[normalize-space(.) = '7'])",
        "count(//x:line[x:c]/x:k[normalize-space(.) = 'NaN'])",
        "//x:line[x:c]/x:k[normalize-space(.) = '7']/../@n"}},
  };
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    std::vector<xpath::Query> queries;
    for (const char* text : family.queries) queries.push_back(fx.compile(text));
    xpath::Evaluator shared, shared_boolean;
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(family.queries[i]);
        const xpath::Query& q = queries[i];
        xpath::Evaluator alone, alone_boolean;
        EXPECT_EQ(outcome(shared.evaluate(q, doc->root()), true),
                  outcome(alone.evaluate(q, doc->root()), true));
        EXPECT_EQ(outcome(shared_boolean.evaluate_boolean(q, doc->root()), true),
                  outcome(alone_boolean.evaluate_boolean(q, doc->root()), true));
      }
    }
  }
}

// What the general comparison gives in the cases simple implementations get wrong, pinned, as
// the index answers them: every row asks twice in one evaluation, the second time by the index.
TEST(Keyed, ComparisonAnswersPinned) {
  Fixture fx;
  auto doc = fx.parse(keyed_document());
  ASSERT_TRUE(doc);
  struct Row {
    const char* name;
    const char* probe;  // the same in both rounds
    const char* answer;
  };
  const Row rows[] = {
      {"strings_exactly", "'19'", "'1 4 19' '1 4 19' "},
      {"string_with_blanks", "' 7 '", "'3' '3' "},
      {"number_raises_at_true", "19", "error FORG0001 \"true\" is not a valid xs:double"},
      {"boolean_raises", "true()", "error FORG0001 \"19\" is not a valid xs:boolean"},
      {"string_and_number", "'7', 7", "error FORG0001 \"true\" is not a valid xs:double"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string q = "for $i in (1, 2) return string-join(//x:line[x:k = (" +
                          std::string(r.probe) + ")[$i > 0]]/@n, ' ')";
    xpath::Evaluator ev;
    EXPECT_EQ(outcome(ev.evaluate(fx.compile(q), doc->root()), false), r.answer);
  }
  // Before the line whose key is a boolean: numbers cast, NaN and -0 as doubles.
  const Row clean[] = {
      {"number_against_blanks", "7", "'3 4' '3 4' "},
      {"decimal_against_zeros", "0.0", "'7' '7' "},
      {"nan_matches_nothing", "number('NaN')", "'' '' "},
      {"double_against_decimal_text", "19e0", "'1 2 4' '1 2 4' "},
  };
  for (const Row& r : clean) {
    SCOPED_TRACE(r.name);
    const std::string q =
        "for $i in (1, 2) return string-join(//x:line[xs:integer(@n) < 9][x:k = (" +
        std::string(r.probe) + ")[$i > 0]]/@n, ' ')";
    xpath::Evaluator ev;
    EXPECT_EQ(outcome(ev.evaluate(fx.compile(q), doc->root()), false), r.answer);
  }
}

// --- preceding windows ---

// Attachments under two parents, with repeated, missing, two-valued and blank-padded file names;
// codes nested in codes (an ancestor is not preceding), and one code that is no number.
constexpr const char* kWindowDocument =
    "<r xmlns='urn:x'>"
    "<d><a f='a.pdf'/></d><d><a f='b.pdf'/></d><d><a f='a.pdf'/></d><d/><d><a/></d>"
    "<d><a f='1'/><a f='b.pdf'/></d><d><a f=' a.pdf'/></d><d><a f='1.0'/></d>"
    "<s><d><a f='c.pdf'/></d><d><a f='c.pdf'/></d><d><a f='a.pdf'/></d></s>"
    "<c>1<c>2</c></c><c>1</c><c>2</c><c> 1</c><c>12</c><c>x</c><c>1</c><c><c>7</c></c>"
    "</r>";

const Case kWindowCases[] = {
    {"sibling_right", "x:a/@f = preceding-sibling::x:d/x:a/@f",
     "x:a/@f = preceding-sibling::x:d[true()]/x:a/@f"},
    {"sibling_left", "preceding-sibling::x:d/x:a/@f = x:a/@f",
     "preceding-sibling::x:d[true()]/x:a/@f = x:a/@f"},
    {"sibling_string", "preceding-sibling::x:d/x:a/@f = string(x:a[1]/@f)",
     "preceding-sibling::x:d[true()]/x:a/@f = string(x:a[1]/@f)"},
    {"sibling_number", "preceding-sibling::x:d/x:a/@f = 1",
     "preceding-sibling::x:d[true()]/x:a/@f = 1"},
    {"sibling_number_right", "number(x:a[1]/@f) = preceding-sibling::x:d/x:a/@f",
     "number(x:a[1]/@f) = preceding-sibling::x:d[true()]/x:a/@f"},
    {"sibling_lone_step", "preceding-sibling::x:d = ''", "preceding-sibling::x:d[true()] = ''"},
    {"own_side_raises", "xs:integer(x:a/@f) = preceding-sibling::x:d/x:a/@f",
     "xs:integer(x:a/@f) = preceding-sibling::x:d[true()]/x:a/@f"},
    {"preceding_self", "preceding::x:c/. = .", "preceding::x:c[true()]/. = ."},
    {"preceding_text", "preceding::x:c = string(.)", "preceding::x:c[true()] = string(.)"},
    {"preceding_number", "preceding::x:c = 1", "preceding::x:c[true()] = 1"},
    {"preceding_of_attachments", "preceding::x:d/x:a/@f = x:a/@f",
     "preceding::x:d[true()]/x:a/@f = x:a/@f"},
    {"unique_file_names", "count(x:d[not(x:a/@f = preceding-sibling::x:d/x:a/@f)]) = count(x:d)",
     "count(x:d[not(x:a/@f = preceding-sibling::x:d[true()]/x:a/@f)]) = count(x:d)"},
    {"unique_anywhere", "count(//x:d[not(x:a/@f = preceding-sibling::x:d/x:a/@f)])",
     "count(//x:d[not(x:a/@f = preceding-sibling::x:d[true()]/x:a/@f)])"},
    {"unique_codes", "count(//x:c[not(preceding::x:c/. = .)])",
     "count(//x:c[not(preceding::x:c[true()]/. = .)])"},
    {"codes_in_reverse", "count(reverse(//x:c)[preceding::x:c = .])",
     "count(reverse(//x:c)[preceding::x:c[true()] = .])"},
};

class WindowTest : public ::testing::TestWithParam<Case> {};

TEST_P(WindowTest, AsThePlainComparison) {
  Fixture fx;
  auto doc = fx.parse(kWindowDocument);
  ASSERT_TRUE(doc);
  expect_as_plain(fx, GetParam(), fx.nodes(*doc, "/x:r | //x:d | //x:c | //x:s"));
}

INSTANTIATE_TEST_SUITE_P(Queries, WindowTest, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Window, AnswersPinned) {
  Fixture fx;
  auto doc = fx.parse(kWindowDocument);
  ASSERT_TRUE(doc);
  struct Row {
    const char* query;
    const char* answer;
  };
  const Row rows[] = {
      // a.pdf twice, b.pdf twice (once beside 1) among the eight; c.pdf twice in the other.
      {"count(/x:r/x:d[not(x:a/@f = preceding-sibling::x:d/x:a/@f)])", "'6' "},
      {"count(//x:d[not(x:a/@f = preceding-sibling::x:d/x:a/@f)])", "'8' "},
      // As strings: an outer code is "12" or "7" and precedes none of its inner ones; 2, 12 and
      // 1 come again. As numbers a code before x matches, but 5 meets x first.
      {"count(//x:c[not(preceding::x:c/. = .)])", "'7' "},
      {"count(//x:c[preceding::x:c = 1])", "'7' "},
      {"count(//x:c[preceding::x:c = 5])", "error FORG0001 \"x\" is not a valid xs:double"},
  };
  xpath::Evaluator ev;
  for (const Row& r : rows)
    EXPECT_EQ(outcome(ev.evaluate(fx.compile(r.query), doc->root()), false), r.answer) << r.query;
}

// --- ancestors by name ---

// A chain 120 deep of a and b elements, with closed chains of a beside it on the way down, so
// that the a before a node is often no ancestor of it.
std::string deep_document() {
  std::string s = "<r xmlns='urn:x'>";
  std::vector<const char*> open;
  for (int i = 0; i < 120; ++i) {
    const char* name = i % 3 == 0 ? "a" : "b";
    s += '<';
    s += name;
    s += " n='";
    s += std::to_string(i);
    s += "'>";
    open.push_back(name);
    if (i % 7 == 0) s += "<a n='side'><a n='side'><a/></a></a>";
    if (i % 11 == 0) s += "<t/>";
  }
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    s += "</";
    s += *it;
    s += '>';
  }
  return s + "</r>";
}

const Case kAncestorCases[] = {
    {"ancestors", "ancestor::x:a/@n", "ancestor::*[self::x:a]/@n"},
    {"nearest", "ancestor::x:a[1]/@n", "ancestor::*[self::x:a][1]/@n"},
    {"farthest", "ancestor::x:a[last()]/@n", "ancestor::*[self::x:a][last()]/@n"},
    {"with_self", "count(ancestor-or-self::x:a)", "count(ancestor-or-self::*[self::x:a])"},
    {"exists", "exists(ancestor::x:a[@n = 'side'])", "exists(ancestor::*[self::x:a][@n = 'side'])"},
    {"absent_name", "count(ancestor::x:none)", "count(ancestor::*[self::x:none])"},
};

class AncestorTest : public ::testing::TestWithParam<Case> {};

TEST_P(AncestorTest, AsTheWalk) {
  Fixture fx;
  auto doc = fx.parse(deep_document());
  ASSERT_TRUE(doc);
  expect_as_plain(fx, GetParam(), fx.nodes(*doc, "//*"));
}

INSTANTIATE_TEST_SUITE_P(Queries, AncestorTest, ::testing::ValuesIn(kAncestorCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
