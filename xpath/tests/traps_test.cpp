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
  int number;  // the trap's number in the engine's design notes
  const char* expr;
  const char* expected;
};

// clang-format off
const Trap kTraps[] = {
    // 1. untypedAtomic against a number: cast to double, FORG0001 on bad text.
    {1, "/x:inv/c:Amt = 10.5", "xs:boolean(true)"},
    {1, "/x:inv/x:D1 > 9", "xs:boolean(true)"},
    {1, "/x:inv/x:Code = (30, 58)", "error FORG0001"},
    // 2. untypedAtomic against untypedAtomic: string comparison ("10" < "9").
    {2, "/x:inv/x:D1 < /x:inv/x:D2", "xs:boolean(true)"},
    {2, "/x:inv/x:D1 >= /x:inv/x:D2", "xs:boolean(false)"},
    // 3. untypedAtomic against a boolean: the four lexical forms, blanks trimmed.
    {3, "/x:inv/x:Flag = false()", "xs:boolean(true)"},
    {3, "/x:inv/x:Bad = false()", "error FORG0001"},
    // 4. Arithmetic on nodes is double arithmetic; xs:decimal makes it exact.
    {4, "/x:inv/c:Amt[2] * 3", "xs:double(0.30000000000000004)"},
    {4, "sum(/x:inv/c:Amt)", "xs:double(10.6)"},
    {4, "xs:decimal(/x:inv/c:Amt[2]) * 3", "xs:decimal(0.3)"},
    // 5. xs:integer and xs:decimal of any size.
    {5, "xs:integer('1234567890123456789012345678901234567890') mod 97", "xs:integer(28)"},
    {5, "xs:integer('3214282912345698765432161182') mod 97 = 1", "xs:boolean(true)"},
    {5, "xs:decimal('123456789012345678901234567890.5') * 2", "xs:decimal(246913578024691357802469135781)"},
    {5, "9223372036854775807 + 1", "xs:integer(9223372036854775808)"},
    // 6. round: half toward positive infinity, type kept.
    {6, "round(2.5)", "xs:decimal(3)"},
    {6, "round(-2.5)", "xs:decimal(-2)"},
    {6, "round(-12.345 * 100)", "xs:decimal(-1234)"},
    {6, "round(1234.5e0)", "xs:double(1235)"},
    {6, "round(-0.4e0)", "xs:double(-0)"},
    {6, "round(0.49999999999999994e0)", "xs:double(0)"},
    {6, "round(xs:decimal(/x:inv/c:Amt[1]) * 10) div 10", "xs:decimal(10.5)"},
    // 7. integer div integer is a decimal; mod has the dividend's sign; zero divisors.
    {7, "1 div 2", "xs:decimal(0.5)"},
    {7, "2 div 3", "xs:decimal(0.666666666666666667)"},
    {7, "-7 mod 3", "xs:integer(-1)"},
    {7, "-7.5 mod 2", "xs:decimal(-1.5)"},
    {7, "1 div 0", "error FOAR0001"},
    {7, "1.5 mod 0", "error FOAR0001"},
    {7, "1e0 div 0", "xs:double(INF)"},
    {7, "5 mod 0e0", "xs:double(NaN)"},
    // 8. number() never fails; NaN compares false except with !=.
    {8, "number(())", "xs:double(NaN)"},
    {8, "number('')", "xs:double(NaN)"},
    {8, "number('abc')", "xs:double(NaN)"},
    {8, "number(' 12 ')", "xs:double(12)"},
    {8, "number('1e3')", "xs:double(1000)"},
    {8, "number('-0')", "xs:double(-0)"},
    {8, "number('abc') = number('abc')", "xs:boolean(false)"},
    {8, "number('abc') != 1", "xs:boolean(true)"},
    {8, "string(number(/x:inv/x:Code)) != 'NaN'", "xs:boolean(false)"},
    // 9. The empty sequence.
    {9, "() + 1", ""},
    {9, "() = ()", "xs:boolean(false)"},
    {9, "() != 'x'", "xs:boolean(false)"},
    {9, "xs:decimal(())", ""},
    {9, "() cast as xs:integer", "error XPTY0004"},
    {9, "concat('a', (), 'b')", "xs:string(ab)"},
    // 10. Two or more items where one is expected.
    {10, "normalize-space(/x:inv/c:Amt)", "error XPTY0004"},
    {10, "/x:inv/c:Amt + 1", "error XPTY0004"},
    {10, "xs:decimal(/x:inv/c:Amt)", "error XPTY0004"},
    {10, "concat(/x:inv/c:Amt, 'x')", "error XPTY0004"},
    // 11. Effective boolean value.
    {11, "boolean((1, 2))", "error FORG0006"},
    {11, "boolean(/x:inv/c:Amt)", "xs:boolean(true)"},
    {11, "if (/x:inv/c:Amt/substring(., 1, 2)) then 1 else 2", "error FORG0006"},
    {11, "boolean(xs:date('2024-01-31'))", "error FORG0006"},
    {11, "boolean('false')", "xs:boolean(true)"},
    // 12. substring: rounding, zero and fractional starts, NaN; code points.
    {12, "substring('12345', 0, 3)", "xs:string(12)"},
    {12, "substring('12345', 1.5, 2.6)", "xs:string(234)"},
    {12, "substring('abc', -0.5, 2)", "xs:string(a)"},
    {12, "substring('abc', number('x'))", "xs:string()"},
    {12, "substring('a\xF0\x9F\x98\x80" "b', 2, 1)", "xs:string(\xF0\x9F\x98\x80)"},
    // 13. Lengths and code points count characters outside the BMP once.
    {13, "string-length('\xF0\x9F\x98\x80')", "xs:integer(1)"},
    {13, "string-to-codepoints('a\xF0\x9F\x98\x80')", "xs:integer(97) xs:integer(128512)"},
    // 14. Whitespace sets: normalize-space, \s, . and $.
    {14, "normalize-space(concat(' a', codepoints-to-string(160), 'b  c '))", "xs:string(a\xC2\xA0" "b c)"},
    {14, "matches(codepoints-to-string(160), '\\s')", "xs:boolean(false)"},
    {14, "matches(codepoints-to-string(13), '.')", "xs:boolean(false)"},
    {14, "matches(concat('a', codepoints-to-string(10)), 'a$')", "xs:boolean(false)"},
    {14, "matches('x1', '\\d')", "xs:boolean(true)"},
    {14, "matches('x\xD9\xA3', '^x\\d$')", "xs:boolean(true)"},  // ARABIC-INDIC DIGIT THREE
    // 15. tokenize: a leading separator gives an empty first token; "" gives ().
    {15, "tokenize(',a,b', ',')", "xs:string() xs:string(a) xs:string(b)"},
    {15, "tokenize('', ',')", ""},
    {15, "tokenize('abba', '.?')", "error FORX0003"},
    // 16. Predicates: numbers are positions, decided at run time; reverse axes count back.
    {16, "let $n := 2 return /x:inv/x:Line[$n]/c:ID/string()", "xs:string(2)"},
    {16, "let $b := true() return count(/x:inv/x:Line[$b])", "xs:integer(2)"},
    {16, "count(/x:inv/x:Line[1.5])", "xs:integer(0)"},
    {16, "count(//c:ID[1])", "xs:integer(2)"},
    {16, "(//c:ID)[2]/string()", "xs:string(2)"},
    {16, "name(/x:inv/x:Line[2]/c:ID/ancestor::*[1])", "xs:string(Line)"},
    {16, "name(/x:inv/x:Line[2]/c:ID/ancestor::*[last()])", "xs:string(inv)"},
    {16, "tokenize('a b c', ' ')[2]", "xs:string(b)"},
    // 17. Document order without duplicates for nodes; atomic last steps keep their order.
    {17, "count(/x:inv/x:Line | /x:inv/x:Line)", "xs:integer(2)"},
    {17, "(/x:inv/x:Line[2] | /x:inv/x:Line[1])/c:ID/string()", "xs:string(1) xs:string(2)"},
    {17, "reverse(/x:inv/x:Line)/string(c:ID)", "xs:string(2) xs:string(1)"},
    {17, "reverse(/x:inv/x:Line)/c:ID/string()", "xs:string(1) xs:string(2)"},
    {17, "/x:inv/x:Line/(c:ID, 7)", "error XPTY0018"},
    {17, "/x:inv/string()/x:Line", "error XPTY0019"},
    // 18. Canonical number formatting.
    {18, "string(xs:decimal('1.50'))", "xs:string(1.5)"},
    {18, "string(100.0)", "xs:string(100)"},
    {18, "string(1e6)", "xs:string(1.0E6)"},
    {18, "string(1234567e0)", "xs:string(1.234567E6)"},
    {18, "string(0.1e0 + 0.2e0)", "xs:string(0.30000000000000004)"},
    {18, "string(-0e0)", "xs:string(-0)"},
    {18, "string(1e-7)", "xs:string(1.0E-7)"},
    {18, "string(0.000001e0)", "xs:string(0.000001)"},
    {18, "string(xs:double('-INF'))", "xs:string(-INF)"},
    // 19. double to decimal is exact.
    {19, "xs:decimal(0.1e0)", "xs:decimal(0.1000000000000000055511151231257827021181583404541015625)"},
    {19, "xs:decimal(xs:double('INF'))", "error FOCA0002"},
    // 20. Inline functions: no focus inside, closures over outer variables, $self recursion.
    {20, "let $f := function($a) { . } return $f(1)", "error XPDY0002"},
    {20, "let $f := function($a) { x:Line } return $f(1)", "error XPDY0002"},
    {20, "let $g := 5, $f := function($a) { $a + $g } return $f(1)", "xs:integer(6)"},
    {20, "let $f := function($n, $self) { if ($n = 0) then 0 else $n + $self($n - 1, $self) } return $f(10, $f)", "xs:integer(55)"},
    {20, "let $f := function($a, $b) { $a } return $f(1)", "error XPTY0004"},
    // 21. name() keeps the document's prefix, whatever prefix the query uses.
    {21, "name(/x:inv/c:Amt[1])", "xs:string(c:Amt)"},
    {21, "name(/x:inv/c:Other)", "xs:string(q:Other)"},
    {21, "name(/*)", "xs:string(inv)"},
    {21, "local-name(/x:inv/c:Other)", "xs:string(Other)"},
    // 22. The zero-argument string functions read the context item.
    {22, "/x:inv/x:Flag/normalize-space()", "xs:string(false)"},
    {22, "/x:inv/x:Flag/string-length()", "xs:integer(7)"},
    {22, "/x:inv/x:Line[2]/c:ID/string()", "xs:string(2)"},
    {22, "/x:inv/c:Amt[last()]/name()", "xs:string(c:Amt)"},
    {22, "count(/x:inv/x:Line[last()])", "xs:integer(1)"},
    // The zero-argument form takes the string value of any context item; the argument of the
    // one-argument form is a string and a number there is a type error.
    {22, "(12, 345)[string-length() = 3]", "xs:integer(345)"},
    {22, "string-length(12)", "error XPTY0004"},
    {22, "normalize-space(12)", "error XPTY0004"},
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
    SCOPED_TRACE("trap " + std::to_string(t.number) + ": " + t.expr);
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
