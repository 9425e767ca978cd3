// The text rewrites and the prolog of the Schematron runner.
#include "fakturo/official/schematron_rewrite.hpp"

#include <gtest/gtest.h>

namespace fakturo {
namespace {

struct TextCase {
  const char* name;
  const char* in;
  const char* out;
};

TEST(SchematronRewrite, ContextFreeCalls) {
  // Only a call with nothing at all between its parentheses is changed, and string(.) is what the
  // functions use by default, so the meaning stays the same. In string-length(normalize-space())
  // just the inner call qualifies. Text in either kind of quotes is left alone, a doubled quote
  // doesn't end a literal, and an unterminated literal reaches to the end of the expression.
  const TextCase cases[] = {
      {"plain", "normalize-space() = ''", "normalize-space(string(.)) = ''"},
      {"nested", "string-length(normalize-space())", "string-length(normalize-space(string(.)))"},
      {"inside_literal", "'normalize-space()' = normalize-space()",
       "'normalize-space()' = normalize-space(string(.))"},
      {"inside_double_quotes", "\"string-length()\"", "\"string-length()\""},
      {"blank_argument_stays", "normalize-space( )", "normalize-space( )"},
      {"explicit_argument_stays", "normalize-space(.)", "normalize-space(.)"},
      {"prefixed_call", "fn:string-length()", "fn:string-length(string(.))"},
      {"doubled_quote_escape", "'it''s normalize-space()' and string-length()",
       "'it''s normalize-space()' and string-length(string(.))"},
      {"unterminated_literal", "string-length() = 'normalize-space()",
       "string-length(string(.)) = 'normalize-space()"},
      {"non_ascii_kept", "'ä' = normalize-space()", "'ä' = normalize-space(string(.))"},
      {"empty", "", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(rewrite_expression(c.in), c.out) << c.name;
}

TEST(SchematronRewrite, FunctionCalls) {
  const std::vector<XslFunction> functions = {{"p:check", "fn-p-check", {}, "", std::nullopt}};
  // A call is recognised when the name is followed at once by "(" and doesn't continue a longer
  // name. A letter, a dot, a "$" or a byte of a non-ASCII character before it rules it out: in
  // "xp:check(x)" the x makes it another function, while in "p:check(x)+p:check(y)" both calls are
  // replaced.
  const TextCase cases[] = {
      {"at_start", "p:check(x)", "$fn-p-check(x)"},
      {"in_predicate", "a[p:check(.)]", "a[$fn-p-check(.)]"},
      {"after_parenthesis", "not(p:check(x))", "not($fn-p-check(x))"},
      {"after_blank_operator_comma", "1 and p:check(x)+p:check(y),p:check(z)",
       "1 and $fn-p-check(x)+$fn-p-check(y),$fn-p-check(z)"},
      {"longer_prefix_stays", "xp:check(x)", "xp:check(x)"},
      {"after_dot_stays", "a.p:check(x)", "a.p:check(x)"},
      {"variable_stays", "$p:check(x)", "$p:check(x)"},
      {"after_umlaut_stays", "äp:check(x)", "äp:check(x)"},
      {"inside_literal_stays", "'p:check(x)' = p:check(x)", "'p:check(x)' = $fn-p-check(x)"},
      {"blank_before_parenthesis_stays", "p:check (x)", "p:check (x)"},
      {"empty", "", ""},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(rewrite_function_calls(c.in, functions), c.out) << c.name;
  EXPECT_EQ(rewrite_function_calls("p:check(x)", {}), "p:check(x)");
}

TEST(SchematronRewrite, FunctionCallsInListOrder) {
  // The second name is the tail of the first one's variable: the "-" before it protects it.
  const std::vector<XslFunction> functions = {{"u:a", "fn-u-a", {}, "", std::nullopt},
                                              {"u-a", "fn-u-a2", {}, "", std::nullopt}};
  // Replacing u:a first gives "$fn-u-a(1) + u-a(2)". The search for u-a then meets "u-a(" twice,
  // but the first one follows a "-" and stays, so only the second becomes $fn-u-a2.
  EXPECT_EQ(rewrite_function_calls("u:a(1) + u-a(2)", functions), "$fn-u-a(1) + $fn-u-a2(2)");
}

TEST(SchematronRewrite, RecursiveCalls) {
  // A function bound by let can't see its own variable, so a recursive one receives itself as a
  // last argument, and calls to it inside its body become $self(..., $self). Nested calls are
  // rewritten as well. Empty or blank arguments get no comma. Parentheses in literals don't count
  // when the closing one is sought, and a call that isn't closed runs to the end and is closed
  // there.
  const TextCase cases[] = {
      {"nested", "$fn-f($a - 1) + $fn-f($fn-f($b))",
       "$self($a - 1, $self) + $self($self($b, $self), $self)"},
      {"no_arguments", "$fn-f() + $fn-f( )", "$self($self) + $self($self)"},
      {"parenthesis_in_literal", "$fn-f(concat(')', $fn-f(\"(\")))",
       "$self(concat(')', $self(\"(\", $self)), $self)"},
      {"unclosed", "$fn-f(1", "$self(1, $self)"},
      {"other_function_stays", "$fn-g(1)", "$fn-g(1)"},
      {"empty", "", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(rewrite_recursive_calls(c.in, "fn-f"), c.out) << c.name;
}

// u:add calls itself and u:check calls only u:add, which sets the recursive form beside the plain
// one. Calls also stand in a variable, a rule context, a rule variable and an assert, so each
// place that holds an expression is covered.
CompiledRuleSet rule_set_with_functions() {
  CompiledRuleSet set;
  set.functions = {
      {"u:add",
       "fn-u-add",
       {{"arg", "xs:string"}},
       "if ($arg) then u:add(substring($arg, 2)) else 0",
       "xs:integer"},
      {"u:check",
       "fn-u-check",
       {{"arg", std::nullopt}},
       "u:add($arg) mod 10 = normalize-space()",
       std::nullopt},
  };
  set.lets = {{"v", "u:check(/a)"}};
  // The braces run from pattern to rule; a rule is context, variables and asserts, and an assert
  // is id, flag, test and text.
  set.patterns = {{{{"a[u:add(.) > 0]", {{"r", "u:add()"}}, {{"X", "fatal", "u:check(.)", ""}}}}}};
  return set;
}

TEST(SchematronRewrite, PreparedRuleSet) {
  CompiledRuleSet set = rule_set_with_functions();
  prepare_rule_set(set);
  const XslFunction& add = set.functions[0];
  // Inside its own body the function is reached through $self, which is also appended to the
  // parameters. That parameter has no type, so the prolog won't try to turn a function item into
  // an atomic value.
  EXPECT_EQ(add.body, "if ($arg) then $self(substring($arg, 2), $self) else 0");
  ASSERT_EQ(add.params.size(), 2u);
  EXPECT_EQ(add.params[1], (XslParam{"self", std::nullopt}));
  const XslFunction& check = set.functions[1];
  // Callers from outside must pass a recursive function to itself, hence the second $fn-u-add.
  // u:check isn't recursive and keeps its single parameter. The context-free call is completed in
  // the same run.
  EXPECT_EQ(check.body, "$fn-u-add($arg, $fn-u-add) mod 10 = normalize-space(string(.))");
  EXPECT_EQ(check.params.size(), 1u);
  EXPECT_EQ(set.lets[0].value, "$fn-u-check(/a)");
  const SchRule& rule = set.patterns[0].rules[0];
  EXPECT_EQ(rule.context, "a[$fn-u-add(., $fn-u-add) > 0]");
  // The call had no arguments, so the function itself becomes the only one, without a comma.
  EXPECT_EQ(rule.lets[0].value, "$fn-u-add($fn-u-add)");
  EXPECT_EQ(rule.asserts[0].test, "$fn-u-check(.)");
}

TEST(SchematronProlog, ReferencedVariables) {
  using Names = std::set<std::string, std::less<>>;
  // A name runs over letters, digits, dots, hyphens, colons and underscores, and repeated mentions
  // count once. The scan doesn't parse the expression: a "$" inside a literal counts too, and one
  // that no name follows gives an empty name.
  EXPECT_EQ(referenced_variables("$a + $b.c-d:e_f1 * $a"), (Names{"a", "b.c-d:e_f1"}));
  EXPECT_EQ(referenced_variables("'$in-literal'"), (Names{"in-literal"}));
  EXPECT_EQ(referenced_variables("$ x, $(y)"), (Names{""}));
  EXPECT_EQ(referenced_variables("$x1"), (Names{"x1"}));
  EXPECT_EQ(referenced_variables(""), Names{});
}

TEST(SchematronProlog, Bindings) {
  CompiledRuleSet set;
  // d needs b and b needs a, while c stands alone. Among the functions, u:outer comes before the
  // u:inner it calls, u:rec is already in its $self form, and u:ping and u:pong call each other.
  set.lets = {{"a", "/x"}, {"b", "$a/y"}, {"c", "'unused'"}, {"d", "$b"}};
  set.functions = {
      {"u:outer",
       "fn-u-outer",
       {{"p", "xs:decimal?"}, {"q", "item()*"}},
       "$fn-u-inner($p) + $a",
       std::nullopt},
      {"u:inner", "fn-u-inner", {{"s", "xs:string*"}, {"t", ""}}, "string($s)", std::nullopt},
      {"u:rec",
       "fn-u-rec",
       {{"n", "xs:integer+"}, {"self", std::nullopt}},
       "$self($n - 1, $self)",
       std::nullopt},
      {"u:ping", "fn-u-ping", {}, "$fn-u-pong()", std::nullopt},
      {"u:pong", "fn-u-pong", {}, "$fn-u-ping()", std::nullopt},
      {"u:usesGlobal", "fn-u-usesGlobal", {}, "$c", std::nullopt},
  };
  struct Case {
    const char* name;
    std::vector<std::string_view> expressions;
    const char* prolog;
  };
  // Needs are followed to the end but written in the order of the rule set: $d pulls in b and then
  // a, and the result binds a, b, d, so each value finds its variables bound. The form /(...)
  // evaluates a value from the document root, whatever the context of the query. Names unknown to
  // the set are left out.
  const Case cases[] = {
      {"no_expressions", {}, ""},
      {"no_variable", {"count(//x) = 1"}, ""},
      {"unknown_variable_only", {"$rule-variable = 1", "for $i in 1 to 2 return $i"}, ""},
      {"transitive_in_rule_set_order",
       {"$d"},
       "let $a := (/(/x)), $b := (/($a/y)), $d := (/($b)) return "},
      {"rule_let_values_count_too", {"$r", "$a"}, "let $a := (/(/x)) return "},
      {"literal_mention_counts", {"'$c'"}, "let $c := (/('unused')) return "},
      {"callee_first_with_conversions",
       {"$fn-u-outer(1, 2)"},
       "let $a := (/(/x)), $fn-u-inner := function($s, $t) { let $s := (for $x in "
       "data($s) return xs:string($x)) return (string($s)) }, $fn-u-outer := function($p, $q) { "
       "let $p := (for $x in data($p) return xs:decimal($x)) return ($fn-u-inner($p) + $a) } "
       "return "},
      {"recursive_function",
       {"$fn-u-rec(3, $fn-u-rec)"},
       "let $fn-u-rec := function($n, $self) { let $n := (for $x in data($n) return "
       "xs:integer($x)) return ($self($n - 1, $self)) } return "},
      {"mutual_calls_second_reached_first",
       {"$fn-u-ping()"},
       "let $fn-u-pong := function() { $fn-u-ping() }, $fn-u-ping := function() { $fn-u-pong() } "
       "return "},
      {"function_pulls_global",
       {"$fn-u-usesGlobal()"},
       "let $c := (/('unused')), $fn-u-usesGlobal := function() { $c } return "},
  };
  // A prolog ends in "return " so that an expression can follow directly; an empty one leaves the
  // expression to stand alone. Parameters with an atomic type are converted item by item, with the
  // occurrence mark dropped; item()*, an empty type and nullopt get no conversion.
  for (const Case& c : cases) EXPECT_EQ(build_xpath_prolog(set, c.expressions), c.prolog) << c.name;
}

// A variable bound to the literal of its value in one document needs what the literal names,
// no longer what its expression did, also when a query needed it before (and when its names
// were taken before the binding); the open spans of the literal are places in the prolog.
TEST(SchematronProlog, BoundVariables) {
  CompiledRuleSet set;
  set.lets = {{"a", "/x"}, {"b", "$a/y"}, {"c", "'unused'"}, {"d", "$b"}};
  // let is an index into set.lets, and a null literal means that nothing is bound. The open spans
  // are half-open ranges within the finished prolog.
  struct Case {
    const char* name;
    std::size_t let;
    const char* literal;
    std::vector<std::string_view> expressions;
    const char* prolog;
    std::vector<xpath::OpenSpan> open;
  };
  // A bound value is written without the leading "/". In "let $b := ('v')" the literal starts at
  // position 11, so its span 0 to 3 becomes 11 to 14. Binding b removes the need for a, while the
  // literal '$c' brings in c although /x never did.
  const Case cases[] = {
      {"unbound",
       0,
       nullptr,
       {"$d"},
       "let $a := (/(/x)), $b := (/($a/y)), $d := (/($b)) return ",
       {}},
      {"bound_cuts_the_chain",
       1,
       "'v'",
       {"$d"},
       "let $b := ('v'), $d := (/($b)) return ",
       {{11, 14}}},
      {"bound_twice",
       1,
       "('v', 'w')",
       {"$d"},
       "let $b := (('v', 'w')), $d := (/($b)) return ",
       {{12, 15}, {17, 20}}},
      {"literal_mention_counts",
       0,
       "'$c'",
       {"$a"},
       "let $a := ('$c'), $c := (/('unused')) return ",
       {{11, 15}}},
  };
  for (const Case& c : cases) {
    // Each case needs its own builder, because a binding stays in it.
    PrologBuilder builder(set);
    (void)builder.prolog(builder.needs(c.expressions));  // the references of the unbound texts
    // A query's own names, taken before the binding, give the needs after it as well.
    const PrologBuilder::Refs direct = builder.direct_references(c.expressions);
    if (c.literal) {
      const std::string literal = c.literal;
      std::vector<xpath::OpenSpan> spans;
      // Collects one span per quoted string, both quotes included: "('v', 'w')" gives 1 to 4 and 6
      // to 9. The quotes in the table must come in pairs, since npos + 1 wraps to 0 and the search
      // would start over.
      for (std::size_t at = literal.find('\''); at != std::string::npos;) {
        const std::size_t end = literal.find('\'', at + 1) + 1;
        spans.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end)});
        at = literal.find('\'', end);
      }
      builder.bind(c.let, literal, spans);
    }
    std::vector<xpath::OpenSpan> open;
    EXPECT_EQ(builder.prolog(builder.needs(c.expressions), &open), c.prolog) << c.name;
    EXPECT_EQ(open, c.open) << c.name;
    std::vector<xpath::OpenSpan> open_by_refs;
    // direct holds only the names the expressions mention themselves. What those names need in
    // turn is worked out here, after the binding, so both ways must give the same prolog and
    // spans.
    EXPECT_EQ(builder.prolog(builder.needs(direct), &open_by_refs), c.prolog) << c.name;
    EXPECT_EQ(open_by_refs, c.open) << c.name;
  }
}

}  // namespace
}  // namespace fakturo
