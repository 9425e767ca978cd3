// The rule-file compiler on small rule files and on the four embedded ones.
#include <gtest/gtest.h>

#include "fakturo/artefacts/embedded.hpp"
#include "fakturo/official/schematron.hpp"

namespace fakturo {
namespace {

// A rule file with the Schematron namespace as default and "xsl" bound; `body` goes inside.
std::string schema(std::string_view body) {
  return "<schema xmlns='http://purl.oclc.org/dsdl/schematron'"
         " xmlns:xsl='http://www.w3.org/1999/XSL/Transform' xmlns:cbc='urn:cbc'>" +
         std::string(body) + "</schema>";
}

// A failed compile is recorded with EXPECT because the ASSERT macros return void and can't be used
// in a function with a result. The caller then goes on with an empty rule set, so tests that index
// into it first check the sizes with ASSERT.
CompiledRuleSet compile_ok(std::string_view body) {
  auto set = compile_rule_file(schema(body));
  EXPECT_TRUE(set.ok()) << (set.ok() ? "" : set.error());
  return set.ok() ? std::move(*set) : CompiledRuleSet{};
}

TEST(SchematronCompiler, PatternsRulesAndAsserts) {
  const CompiledRuleSet set = compile_ok(R"(
    <ns prefix='cac' uri='urn:cac'/>
    <title>ignored <let name='hidden' value='1'/></title>
    <let name='top' value='/a'/>
    <pattern id='p1'>
      <let name='inPattern' value='count(//x)'/>
      <rule context='cbc:ID'>
        <let name='r' value='1'/><let name='r' value='2'/>
        <assert id='A-1' flag='warning' test='. = 1'>[A-1]  The
            <name/> must be <emph>one</emph>: <value-of select='.'/>.</assert>
        <report id='R-1' test='. = 2'>reported</report>
        <assert>no test</assert>
        <report/>
      </rule>
      <rule abstract='true' context='never'><assert test='x'/></rule>
      <rule abstract='TRUE'><assert test='y'/></rule>
    </pattern>
    <pattern id='only-variables'><let name='late' value='2'/></pattern>
    <pattern id='only-abstract'><rule abstract='true'><assert test='z'/></rule></pattern>
  )");
  ASSERT_EQ(set.namespaces.size(), 3u);  // cbc and xsl from the root, then sch:ns
  EXPECT_EQ(set.namespaces[2], std::make_pair(std::string("cac"), std::string("urn:cac")));
  // Variables of the file and of its patterns end up in one list in document order. The let inside
  // title is skipped, while the one from a pattern without rules still counts.
  ASSERT_EQ(set.lets.size(), 3u);
  EXPECT_EQ(set.lets[0], (SchLet{"top", "/a"}));
  EXPECT_EQ(set.lets[1], (SchLet{"inPattern", "count(//x)"}));
  EXPECT_EQ(set.lets[2], (SchLet{"late", "2"}));

  // Only p1 is left: a pattern that holds just variables, or just abstract rules, produces no
  // pattern of its own.
  ASSERT_EQ(set.patterns.size(), 1u);
  const std::vector<SchRule>& rules = set.patterns[0].rules;
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].context, "cbc:ID");
  // Variables of a rule stay with the rule, and a repeated name keeps both values in order. At
  // file and pattern level the same repetition is refused, as the duplicate_variable case below
  // shows.
  EXPECT_EQ(rules[0].lets, (std::vector<SchLet>{{"r", "1"}, {"r", "2"}}));
  // The assert and the report without a test count as well, so all four elements of the rule are
  // kept.
  ASSERT_EQ(rules[0].asserts.size(), 4u);
  const SchAssert& a = rules[0].asserts[0];
  EXPECT_EQ(a.id, "A-1");
  EXPECT_EQ(a.flag, "warning");
  EXPECT_EQ(a.test, ". = 1");
  // Runs of blanks and line breaks shrink to one space, name becomes the fixed text [Element] and
  // emph gives its content. The value-of adds nothing: the final dot is the one written after it.
  EXPECT_EQ(a.text, "[A-1] The [Element] must be one: .");
  const SchAssert& report = rules[0].asserts[1];
  // An assert fails when its test is false, a report speaks up when its test is true. Wrapping the
  // report in not() lets both be judged the same way: a false result is a finding. With no flag
  // attribute the level is "fatal".
  EXPECT_EQ(report.test, "not(. = 2)");
  EXPECT_EQ(report.flag, "fatal");
  // A missing test is read as true() before a report is negated, which gives true() for the assert
  // here and not(true()) for the report below.
  EXPECT_EQ(rules[0].asserts[2].test, "true()");
  EXPECT_EQ(rules[0].asserts[2].id, "");
  EXPECT_EQ(rules[0].asserts[3].test, "not(true())");
  EXPECT_EQ(rules[0].asserts[3].text, "");
  EXPECT_EQ(rules[1].context, "/");  // abstract="TRUE" is an ordinary rule without context
}

TEST(SchematronCompiler, RefusedConstructs) {
  struct Case {
    const char* name;
    const char* body;
    const char* error;
  };
  // Messages are compared in full, so their wording is fixed here. A missing href is reported as
  // an empty name, hence the two spaces in "include  nicht gefunden". The href must match exactly:
  // another case or a further suffix is refused. An extends is refused even in an abstract rule,
  // although such rules are otherwise dropped.
  const Case cases[] = {
      {"extends", "<pattern><rule context='a'><extends rule='b'/></rule></pattern>",
       "Regeln mit sch:extends werden nicht unterstützt"},
      {"extends_in_abstract_rule",
       "<pattern><rule abstract='true'><extends rule='b'/></rule></pattern>",
       "Regeln mit sch:extends werden nicht unterstützt"},
      {"include_without_href", "<include/>", "include  nicht gefunden"},
      {"include_other_case", "<include href='../Common.sch'/>",
       "include ../Common.sch nicht gefunden"},
      {"include_with_suffix", "<include href='common.sch.bak'/>",
       "include common.sch.bak nicht gefunden"},
      {"duplicate_variable",
       "<let name='v' value='1'/><pattern><let name='v' value='2'/></pattern>",
       "Variable $v ist mehrfach mit unterschiedlichem Wert definiert"},
      {"xsl_if_deep",
       "<xsl:function name='p:f'><xsl:choose><xsl:when test='1'><xsl:if test='2'/></xsl:when>"
       "</xsl:choose></xsl:function>",
       "Funktion p:f: XSLT-Element xsl:if wird nicht unterstützt"},
      {"xsl_value_of", "<xsl:function name='g'><xsl:value-of select='1'/></xsl:function>",
       "Funktion g: XSLT-Element xsl:value-of wird nicht unterstützt"},
      {"first_error_wins", "<include/><pattern><rule><extends/></rule></pattern>",
       "include  nicht gefunden"},
  };
  for (const Case& c : cases) {
    auto set = compile_rule_file(schema(c.body));
    // The error is read only once the result is known to be a failure; a case that compiles ends
    // the whole loop.
    ASSERT_FALSE(set.ok()) << c.name;
    EXPECT_EQ(set.error(), c.error) << c.name;
  }
}

TEST(SchematronCompiler, IncludeOfTheCommonVariables) {
  // Both spellings of the path must lead to the same variables, whichever directory the rule file
  // was written for.
  for (const char* href : {"common.sch", "../common.sch"}) {
    // The file's own copy of a common variable with the same value is no conflict.
    const CompiledRuleSet set = compile_ok(std::string("<let name='XR-MAJOR-MINOR-VERSION' "
                                                       "value=\"'3.0'\"/><include href='") +
                                           href + "'/>");
    // This is an exact count, so a variable added to or removed from the common file changes it.
    // The minimums in EmbeddedRuleFiles build on the same 19.
    EXPECT_EQ(set.lets.size(), 19u) << href;
    EXPECT_TRUE(set.patterns.empty()) << href;
    EXPECT_EQ(set.lets.back().name, "CVA-CODES") << href;
  }
}

// The statements of an xsl:function become one XPath expression: variables turn into let clauses,
// a choose into an if chain, and the sequence into the returned value. Parameters leave no trace
// in the body; they are kept in the params of the function.
TEST(SchematronCompiler, FunctionTranslation) {
  struct Case {
    const char* name;
    const char* function;  // the xsl:function element
    const char* body;      // expected translated body
  };
  // Each select is put in parentheses, so a comma or operator inside it can't join its
  // surroundings. XPath has no if without else, so a missing otherwise gives "else (())", as an
  // empty when gives "then (())". A choose wins over a sequence before it: S disappears and only O
  // is returned. Text content becomes a string literal with its quotes doubled, AB'C turning into
  // 'AB''C', and blank content becomes ''.
  const Case cases[] = {
      {"variables_then_sequence",
       "<xsl:function name='f'><xsl:param name='x'/><xsl:variable name='a' select='A'/>"
       "<xsl:variable name='b' select='B'/><xsl:sequence select='S'/></xsl:function>",
       "let $a := (A), $b := (B) return (S)"},
      {"choose_with_otherwise",
       "<xsl:function name='f'><xsl:choose><xsl:when test='T1'><xsl:sequence select='B1'/>"
       "</xsl:when><xsl:when test='T2'><xsl:sequence select='B2'/></xsl:when><xsl:otherwise>"
       "<xsl:sequence select='O'/></xsl:otherwise></xsl:choose></xsl:function>",
       "(if (T1) then ((B1)) else if (T2) then ((B2)) else ((O)))"},
      {"empty_when_and_no_otherwise",
       "<xsl:function name='f'><xsl:choose><xsl:when test='T'/></xsl:choose></xsl:function>",
       "(if (T) then (()) else (()))"},
      {"choose_without_branch", "<xsl:function name='f'><xsl:choose/></xsl:function>", "((()))"},
      {"sequence_then_choose_takes_choose",
       "<xsl:function name='f'><xsl:sequence select='S'/><xsl:choose><xsl:otherwise>"
       "<xsl:sequence select='O'/></xsl:otherwise></xsl:choose></xsl:function>",
       "(((O)))"},
      {"empty_function", "<xsl:function name='f'/>", "()"},
      {"foreign_element_passes",
       "<xsl:function name='f'><other xmlns='urn:x'/><xsl:sequence select='1'/></xsl:function>",
       "(1)"},
      // A variable without select takes its content, as in XSLT.
      {"variable_text_content",
       "<xsl:function name='f'><xsl:variable name='chars'>AB'C</xsl:variable>"
       "<xsl:sequence select='translate($x, $chars, \"\")'/></xsl:function>",
       "let $chars := ('AB''C') return (translate($x, $chars, \"\"))"},
      {"variable_inner_sequence",
       "<xsl:function name='f'><xsl:variable name='sum' as='xs:integer'>"
       "<xsl:sequence select='1 + 2'/></xsl:variable><xsl:sequence select='$sum'/></xsl:function>",
       "let $sum := ((1 + 2)) return ($sum)"},
      {"variable_inner_choose",
       "<xsl:function name='f'><xsl:variable name='v'><xsl:choose><xsl:when test='T'>"
       "<xsl:sequence select='1'/></xsl:when></xsl:choose></xsl:variable>"
       "<xsl:sequence select='$v'/></xsl:function>",
       "let $v := ((if (T) then ((1)) else (()))) return ($v)"},
      {"variable_empty_content",
       "<xsl:function name='f'><xsl:variable name='e'> </xsl:variable>"
       "<xsl:sequence select='$e'/></xsl:function>",
       "let $e := ('') return ($e)"},
      {"variable_without_name", "<xsl:function name='f'><xsl:variable select='1'/></xsl:function>",
       "let $_ := (1) return ()"},
  };
  for (const Case& c : cases) {
    const CompiledRuleSet set = compile_ok(c.function);
    // Guards the index below, as compile_ok hands back a rule set without functions after a
    // failure.
    ASSERT_EQ(set.functions.size(), 1u) << c.name;
    EXPECT_EQ(set.functions[0].body, c.body) << c.name;
  }
}

TEST(SchematronCompiler, FunctionNamesAndParameters) {
  const CompiledRuleSet set = compile_ok(
      "<xsl:function name='p:check' as='xs:boolean'><xsl:param name='a' as='xs:decimal?'/>"
      "<xsl:param name='b'/><xsl:sequence select='$a'/></xsl:function>");
  ASSERT_EQ(set.functions.size(), 1u);
  const XslFunction& f = set.functions[0];
  EXPECT_EQ(f.name, "p:check");
  // The function is later called through a variable of this name. The colon is replaced because
  // $p:check would need a namespace bound to p when the expression is evaluated.
  EXPECT_EQ(f.var_name, "fn-p-check");
  EXPECT_EQ(f.result_type, "xs:boolean");
  // Types are kept as written, with their occurrence mark. A parameter without a type gets
  // nullopt, which differs from an empty text.
  EXPECT_EQ(f.params, (std::vector<XslParam>{{"a", "xs:decimal?"}, {"b", std::nullopt}}));
}

TEST(SchematronCompiler, UnreadableRuleFile) {
  // The start tag is never closed. Only the presence of a message is checked, not its wording.
  auto not_xml = compile_rule_file("<schema");
  ASSERT_FALSE(not_xml.ok());
  EXPECT_FALSE(not_xml.error().empty());
  // A document type declaration is refused even when its subset is empty, and the message has to
  // name the DTD.
  auto dtd = compile_rule_file("<!DOCTYPE schema []><schema/>");
  ASSERT_FALSE(dtd.ok());
  EXPECT_NE(dtd.error().find("DTD"), std::string::npos);
}

// Every embedded rule file compiles; the asserts found equal the assert and report elements
// of the file outside abstract rules.
TEST(SchematronCompiler, EmbeddedRuleFiles) {
  // The number of functions must match exactly, while min_lets is only a lower bound.
  struct Case {
    const char* key;
    std::size_t functions;
    std::size_t min_lets;
  };
  const Case cases[] = {{"en16931-ubl", 0, 0},
                        {"en16931-cii", 0, 0},
                        {"xrechnung-ubl", 13, 19 + 11},
                        {"xrechnung-cii", 13, 19 + 5}};
  for (const Case& c : cases) {
    const auto text = find_rule_file(c.key);
    ASSERT_TRUE(text) << c.key;
    auto set = compile_rule_file(*text);
    ASSERT_TRUE(set.ok()) << c.key << ": " << set.error();
    std::size_t asserts = 0;
    for (const SchPattern& p : set->patterns)
      for (const SchRule& r : p.rules) asserts += r.asserts.size();

    // The tags are counted in the raw text, independently of the compiler. The comparison
    // therefore needs files in which no such tag stands in an XML comment or an abstract rule.
    std::size_t written = 0;
    for (std::string_view t = *text; !t.empty();) {
      // npos is the largest size_t value, so min picks the tag that was found when the other is
      // absent, and gives npos only when neither is left.
      const std::size_t at = std::min(t.find("<assert"), t.find("<report"));
      if (at == std::string_view::npos) break;
      ++written;
      // Both search texts are 7 characters long, so the next search starts right behind the match.
      t.remove_prefix(at + 7);
    }
    EXPECT_EQ(asserts, written) << c.key;
    EXPECT_EQ(set->functions.size(), c.functions) << c.key;
    EXPECT_GE(set->lets.size(), c.min_lets) << c.key;
  }
}

}  // namespace
}  // namespace fakturo
