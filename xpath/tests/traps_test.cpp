// The places where simple XPath implementations go wrong on the rule files, one row each,
// grouped by trap. Results are written as type(value) per item, errors as "error CODE".
#include <gtest/gtest.h>

#include <string>

#include "atomic.hpp"
#include "xpath/xpath.hpp"

namespace {

constexpr const char* kInvoice = R"(<inv xmlns="urn:x" xmlns:c="urn:c">
  <c:Amt>10.5</c:Amt>
  <c:Amt> 0.1 </c:Amt>
  <Code>ZZZ</Code>
  <Flag> false </Flag>
  <Bad>FALSE</Bad>
  <D1>10</D1><D2>9</D2>
  <Line><c:ID>1</c:ID></Line>
  <Line><c:ID>2</c:ID></Line>
  <q:Other xmlns:q="urn:c"/>
</inv>)";

std::string render(const xpath::Sequence& s) {
  std::string out;
  for (const xpath::Item& it : s) {
    if (!out.empty()) out += ' ';
    if (it.is_node()) {
      out += "node(" + it.node().qualified_name() + ")";
    } else {
      out += std::string(xpath::detail::type_name(it.type())) + "(" + it.string_value() + ")";
    }
  }
  return out;
}

struct Trap {
  const char* trap;  // what goes wrong
  const char* expr;
  const char* expected;
};

// clang-format off
const Trap kTraps[] = {
    // untypedAtomic against a number: cast to double, FORG0001 on bad text.
    {"untyped_against_number", "/x:inv/c:Amt = 10.5", "xs:boolean(true)"},
    {"untyped_against_number", "/x:inv/x:D1 > 9", "xs:boolean(true)"},
    {"untyped_against_number", "/x:inv/x:Code = (30, 58)", "error FORG0001"},
    // untypedAtomic against untypedAtomic: string comparison ("10" < "9").
    {"untyped_against_untyped", "/x:inv/x:D1 < /x:inv/x:D2", "xs:boolean(true)"},
    {"untyped_against_untyped", "/x:inv/x:D1 >= /x:inv/x:D2", "xs:boolean(false)"},
    // untypedAtomic against a boolean: the four lexical forms, blanks trimmed.
    {"untyped_against_boolean", "/x:inv/x:Flag = false()", "xs:boolean(true)"},
    {"untyped_against_boolean", "/x:inv/x:Bad = false()", "error FORG0001"},
    // Arithmetic on nodes is double arithmetic; xs:decimal makes it exact.
    {"node_arithmetic_is_double", "/x:inv/c:Amt[2] * 3", "xs:double(0.30000000000000004)"},
    {"node_arithmetic_is_double", "sum(/x:inv/c:Amt)", "xs:double(10.6)"},
    {"node_arithmetic_is_double", "xs:decimal(/x:inv/c:Amt[2]) * 3", "xs:decimal(0.3)"},
    // xs:integer and xs:decimal of any size.
    {"unbounded_integers", "xs:integer('1234567890123456789012345678901234567890') mod 97", "xs:integer(28)"},
    {"unbounded_integers", "xs:integer('3214282912345698765432161182') mod 97 = 1", "xs:boolean(true)"},
    {"unbounded_integers", "xs:decimal('123456789012345678901234567890.5') * 2", "xs:decimal(246913578024691357802469135781)"},
    {"unbounded_integers", "9223372036854775807 + 1", "xs:integer(9223372036854775808)"},
    // round: half toward positive infinity, type kept.
    {"round_half_up", "round(2.5)", "xs:decimal(3)"},
    {"round_half_up", "round(-2.5)", "xs:decimal(-2)"},
    {"round_half_up", "round(-12.345 * 100)", "xs:decimal(-1234)"},
    {"round_half_up", "round(1234.5e0)", "xs:double(1235)"},
    {"round_half_up", "round(-0.4e0)", "xs:double(-0)"},
    {"round_half_up", "round(0.49999999999999994e0)", "xs:double(0)"},
    {"round_half_up", "round(xs:decimal(/x:inv/c:Amt[1]) * 10) div 10", "xs:decimal(10.5)"},
    // integer div integer is a decimal; mod has the dividend's sign; zero divisors.
    {"division_and_modulo", "1 div 2", "xs:decimal(0.5)"},
    {"division_and_modulo", "2 div 3", "xs:decimal(0.666666666666666667)"},
    {"division_and_modulo", "-7 mod 3", "xs:integer(-1)"},
    {"division_and_modulo", "-7.5 mod 2", "xs:decimal(-1.5)"},
    {"division_and_modulo", "1 div 0", "error FOAR0001"},
    {"division_and_modulo", "1.5 mod 0", "error FOAR0001"},
    {"division_and_modulo", "1e0 div 0", "xs:double(INF)"},
    {"division_and_modulo", "5 mod 0e0", "xs:double(NaN)"},
    // number() never fails; NaN compares false except with !=.
    {"number_never_fails", "number(())", "xs:double(NaN)"},
    {"number_never_fails", "number('')", "xs:double(NaN)"},
    {"number_never_fails", "number('abc')", "xs:double(NaN)"},
    {"number_never_fails", "number(' 12 ')", "xs:double(12)"},
    {"number_never_fails", "number('1e3')", "xs:double(1000)"},
    {"number_never_fails", "number('-0')", "xs:double(-0)"},
    {"number_never_fails", "number('abc') = number('abc')", "xs:boolean(false)"},
    {"number_never_fails", "number('abc') != 1", "xs:boolean(true)"},
    {"number_never_fails", "string(number(/x:inv/x:Code)) != 'NaN'", "xs:boolean(false)"},
    // The empty sequence.
    {"empty_sequence", "() + 1", ""},
    {"empty_sequence", "() = ()", "xs:boolean(false)"},
    {"empty_sequence", "() != 'x'", "xs:boolean(false)"},
    {"empty_sequence", "xs:decimal(())", ""},
    {"empty_sequence", "() cast as xs:integer", "error XPTY0004"},
    {"empty_sequence", "concat('a', (), 'b')", "xs:string(ab)"},
    // Two or more items where one is expected.
    {"cardinality", "normalize-space(/x:inv/c:Amt)", "error XPTY0004"},
    {"cardinality", "/x:inv/c:Amt + 1", "error XPTY0004"},
    {"cardinality", "xs:decimal(/x:inv/c:Amt)", "error XPTY0004"},
    {"cardinality", "concat(/x:inv/c:Amt, 'x')", "error XPTY0004"},
    // Effective boolean value.
    {"effective_boolean_value", "boolean((1, 2))", "error FORG0006"},
    {"effective_boolean_value", "boolean(/x:inv/c:Amt)", "xs:boolean(true)"},
    {"effective_boolean_value", "if (/x:inv/c:Amt/substring(., 1, 2)) then 1 else 2", "error FORG0006"},
    {"effective_boolean_value", "boolean(xs:date('2024-01-31'))", "error FORG0006"},
    {"effective_boolean_value", "boolean('false')", "xs:boolean(true)"},
    // substring: rounding, zero and fractional starts, NaN; code points.
    {"substring_rounding", "substring('12345', 0, 3)", "xs:string(12)"},
    {"substring_rounding", "substring('12345', 1.5, 2.6)", "xs:string(234)"},
    {"substring_rounding", "substring('abc', -0.5, 2)", "xs:string(a)"},
    {"substring_rounding", "substring('abc', number('x'))", "xs:string()"},
    {"substring_rounding", "substring('a\xF0\x9F\x98\x80" "b', 2, 1)", "xs:string(\xF0\x9F\x98\x80)"},
    // Lengths and code points count characters outside the BMP once.
    {"code_points", "string-length('\xF0\x9F\x98\x80')", "xs:integer(1)"},
    {"code_points", "string-to-codepoints('a\xF0\x9F\x98\x80')", "xs:integer(97) xs:integer(128512)"},
    // Whitespace sets: normalize-space, \s, . and $.
    {"whitespace_sets", "normalize-space(concat(' a', codepoints-to-string(160), 'b  c '))", "xs:string(a\xC2\xA0" "b c)"},
    {"whitespace_sets", "matches(codepoints-to-string(160), '\\s')", "xs:boolean(false)"},
    {"whitespace_sets", "matches(codepoints-to-string(13), '.')", "xs:boolean(false)"},
    {"whitespace_sets", "matches(concat('a', codepoints-to-string(10)), 'a$')", "xs:boolean(false)"},
    {"whitespace_sets", "matches('x1', '\\d')", "xs:boolean(true)"},
    {"whitespace_sets", "matches('x\xD9\xA3', '^x\\d$')", "xs:boolean(true)"},  // ARABIC-INDIC DIGIT THREE
    // tokenize: a leading separator gives an empty first token; "" gives ().
    {"tokenize_edges", "tokenize(',a,b', ',')", "xs:string() xs:string(a) xs:string(b)"},
    {"tokenize_edges", "tokenize('', ',')", ""},
    {"tokenize_edges", "tokenize('abba', '.?')", "error FORX0003"},
    // Predicates: numbers are positions, decided at run time; reverse axes count back.
    {"positional_predicates", "let $n := 2 return /x:inv/x:Line[$n]/c:ID/string()", "xs:string(2)"},
    {"positional_predicates", "let $b := true() return count(/x:inv/x:Line[$b])", "xs:integer(2)"},
    {"positional_predicates", "count(/x:inv/x:Line[1.5])", "xs:integer(0)"},
    {"positional_predicates", "count(//c:ID[1])", "xs:integer(2)"},
    {"positional_predicates", "(//c:ID)[2]/string()", "xs:string(2)"},
    {"positional_predicates", "name(/x:inv/x:Line[2]/c:ID/ancestor::*[1])", "xs:string(Line)"},
    {"positional_predicates", "name(/x:inv/x:Line[2]/c:ID/ancestor::*[last()])", "xs:string(inv)"},
    {"positional_predicates", "tokenize('a b c', ' ')[2]", "xs:string(b)"},
    // Document order without duplicates for nodes; atomic last steps keep their order.
    {"document_order", "count(/x:inv/x:Line | /x:inv/x:Line)", "xs:integer(2)"},
    {"document_order", "(/x:inv/x:Line[2] | /x:inv/x:Line[1])/c:ID/string()", "xs:string(1) xs:string(2)"},
    {"document_order", "reverse(/x:inv/x:Line)/string(c:ID)", "xs:string(2) xs:string(1)"},
    {"document_order", "reverse(/x:inv/x:Line)/c:ID/string()", "xs:string(1) xs:string(2)"},
    {"document_order", "/x:inv/x:Line/(c:ID, 7)", "error XPTY0018"},
    {"document_order", "/x:inv/string()/x:Line", "error XPTY0019"},
    // Canonical number formatting.
    {"number_formatting", "string(xs:decimal('1.50'))", "xs:string(1.5)"},
    {"number_formatting", "string(100.0)", "xs:string(100)"},
    {"number_formatting", "string(1e6)", "xs:string(1.0E6)"},
    {"number_formatting", "string(1234567e0)", "xs:string(1.234567E6)"},
    {"number_formatting", "string(0.1e0 + 0.2e0)", "xs:string(0.30000000000000004)"},
    {"number_formatting", "string(-0e0)", "xs:string(-0)"},
    {"number_formatting", "string(1e-7)", "xs:string(1.0E-7)"},
    {"number_formatting", "string(0.000001e0)", "xs:string(0.000001)"},
    {"number_formatting", "string(xs:double('-INF'))", "xs:string(-INF)"},
    // double to decimal is exact.
    {"double_to_decimal", "xs:decimal(0.1e0)", "xs:decimal(0.1000000000000000055511151231257827021181583404541015625)"},
    {"double_to_decimal", "xs:decimal(xs:double('INF'))", "error FOCA0002"},
    // Inline functions: no focus inside, closures over outer variables, $self recursion.
    {"inline_functions", "let $f := function($a) { . } return $f(1)", "error XPDY0002"},
    {"inline_functions", "let $f := function($a) { x:Line } return $f(1)", "error XPDY0002"},
    {"inline_functions", "let $g := 5, $f := function($a) { $a + $g } return $f(1)", "xs:integer(6)"},
    {"inline_functions", "let $f := function($n, $self) { if ($n = 0) then 0 else $n + $self($n - 1, $self) } return $f(10, $f)", "xs:integer(55)"},
    {"inline_functions", "let $f := function($a, $b) { $a } return $f(1)", "error XPTY0004"},
    // name() keeps the document's prefix, whatever prefix the query uses.
    {"name_keeps_prefix", "name(/x:inv/c:Amt[1])", "xs:string(c:Amt)"},
    {"name_keeps_prefix", "name(/x:inv/c:Other)", "xs:string(q:Other)"},
    {"name_keeps_prefix", "name(/*)", "xs:string(inv)"},
    {"name_keeps_prefix", "local-name(/x:inv/c:Other)", "xs:string(Other)"},
    // The zero-argument string functions read the context item.
    {"zero_argument_functions", "/x:inv/x:Flag/normalize-space()", "xs:string(false)"},
    {"zero_argument_functions", "/x:inv/x:Flag/string-length()", "xs:integer(7)"},
    {"zero_argument_functions", "/x:inv/x:Line[2]/c:ID/string()", "xs:string(2)"},
    {"zero_argument_functions", "/x:inv/c:Amt[last()]/name()", "xs:string(c:Amt)"},
    {"zero_argument_functions", "count(/x:inv/x:Line[last()])", "xs:integer(1)"},
    // The zero-argument form takes the string value of any context item; the argument of the
    // one-argument form is a string and a number there is a type error.
    {"zero_argument_functions", "(12, 345)[string-length() = 3]", "xs:integer(345)"},
    {"zero_argument_functions", "string-length(12)", "error XPTY0004"},
    {"zero_argument_functions", "normalize-space(12)", "error XPTY0004"},
};
// clang-format on

TEST(Traps, RuleFileSemantics) {
  auto names = std::make_shared<xpath::NameTable>();
  xpath::ParseOptions po;
  po.names = names;
  auto doc = xpath::Document::parse(kInvoice, po);
  ASSERT_TRUE(doc.ok());
  xpath::StaticContext ctx(names);
  ctx.declare_namespace("x", "urn:x");
  ctx.declare_namespace("c", "urn:c");
  xpath::Evaluator ev;
  for (const Trap& t : kTraps) {
    SCOPED_TRACE(std::string(t.trap) + ": " + t.expr);
    std::string got;
    auto q = xpath::Query::compile(t.expr, ctx);
    if (!q) {
      got = "error " + q.error().code;
    } else {
      auto r = ev.evaluate(*q, (*doc)->root());
      got = r ? render(*r) : "error " + r.error().code;
    }
    EXPECT_EQ(got, t.expected);
  }
}

}  // namespace
