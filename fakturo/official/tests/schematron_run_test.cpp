// The Schematron runner: locations, loading rule sets, the worker's answer.
#include "fakturo/official/schematron_run.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace fakturo {
namespace {

// Checks the rule run from its text helpers up: tables pin how node paths and rule contexts are
// rewritten, then come loading, the worker's answer and the evaluation of small rule sets written
// in place. Most evaluation tests go through run_rules, which wraps the given patterns with
// rule_file, loads them through a source lambda and evaluates them on kInvoice or on an invoice
// built by the test. failed_ids then flattens the findings to "id@location" strings, so one vector
// comparison covers which asserts failed, where and in what order. The worker tests call
// rule_worker_main on the test's own thread and read the channel afterwards. Expected locations
// use the readable form, so "/inv/line" is the first line and "/inv/line[2]" the second.
TEST(SchematronRun, ReadableNodePath) {
  struct Case {
    const char* name;
    const char* path;
    const char* readable;
  };
  // An element's position is dropped only when it is exactly 1: [10], [11] and [21] contain that
  // digit and stay. A namespace goes only where Q is followed by a brace, so the names Qty and
  // @Qualifier keep their first letter.
  const Case cases[] = {
      {"elements", "/Q{urn:inv}Invoice[1]/Q{urn:cac}InvoiceLine[2]/Q{urn:cbc}ID[1]",
       "/Invoice/InvoiceLine[2]/ID"},
      {"attribute_without_namespace", "/Q{urn:inv}Invoice[1]/Q{urn:cbc}Amount[1]/@currencyID",
       "/Invoice/Amount/@currencyID"},
      {"attribute_with_namespace", "/Q{urn:inv}Invoice[1]/@Q{urn:x}schemeID", "/Invoice/@schemeID"},
      {"attribute_named_with_q", "/Q{}a[1]/@Qualifier", "/a/@Qualifier"},
      {"element_without_namespace", "/Q{}Qty[1]/Q{}b[10]", "/Qty/b[10]"},
      {"first_positions_only", "/Q{}a[11]/Q{}b[1]/Q{}c[21]/Q{}d[1]", "/a[11]/b/c[21]/d"},
      {"text_node", "/Q{urn:a}a[1]/text()[2]", "/a/text()[2]"},
      {"document", "/", "/"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(readable_node_path(c.path), c.readable) << c.name;
}

TEST(SchematronRun, ContextQueryBody) {
  struct Case {
    const char* name;
    const char* context;
    const char* query;
  };
  // A context is split at its top-level bars, and each piece is trimmed and treated by itself: a
  // relative one is wrapped as //(...) to match at any depth, an absolute one stays as written. So
  // "a | /b|c" gives "//(a) | /b | //(c)". Bars inside parentheses, brackets or string literals
  // must not split. Trimming also covers the no-break space and the em space, and blank pieces are
  // dropped.
  const Case cases[] = {
      {"relative", "cac:InvoiceLine", "//(cac:InvoiceLine)"},
      {"absolute", "/ubl:Invoice", "/ubl:Invoice"},
      {"alternatives", "a | /b|c", "//(a) | /b | //(c)"},
      {"bar_in_brackets", "(a|b)/c[d|e]", "//((a|b)/c[d|e])"},
      {"bar_in_literals", "a[@x='|'][@y=\"|\"]", "//(a[@x='|'][@y=\"|\"])"},
      {"white_space_around", "\n  a \t|\u00a0/b\u2003", "//(a) | /b"},
      {"empty_alternatives", " | a | ", "//(a)"},
  };
  for (const Case& c : cases) EXPECT_EQ(context_query_body(c.context), c.query) << c.name;
}

TEST(SchematronRun, LoadRuleSet) {
  for (const RuleSet rule_set : kRuleSets) {
    // Without a source argument the sets come from the default rule files, so this loop fails as
    // soon as one of them no longer loads.
    auto set = load_rule_set(rule_set);
    ASSERT_TRUE(set.ok()) << rule_set_key(rule_set) << ": " << set.error();
    EXPECT_FALSE((*set)->patterns.empty()) << rule_set_key(rule_set);
  }
  // A source of rule files serves the sets it has a file for; the others are unknown.
  RuleFileSource source = [](RuleSet set) -> std::optional<std::string_view> {
    // nullopt means that the source has no file for this set, which is reported as an unknown rule
    // set and kept apart from a file that exists but cannot be used.
    if (set == RuleSet::xrechnung_cii) return std::nullopt;
    return "<schema xmlns='http://purl.oclc.org/dsdl/schematron'><include href='x'/></schema>";
  };
  // The file is well-formed XML, but its include cannot be resolved. Loading has to fail and name
  // the href, since going on would leave rules out without a word.
  auto bad = load_rule_set(RuleSet::en16931_ubl, source);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "include x nicht gefunden");
  EXPECT_EQ(load_rule_set(RuleSet::xrechnung_cii, source).error(),
            "unbekanntes Regelwerk xrechnung-cii");
}

TEST(SchematronRun, WorkerAnswersOncePerSetInOrder) {
  auto [tx, rx] = base::make_channel<RuleSetAnswer>();
  // The first set is listed again at the end, so the answer must hold one entry per requested
  // position and not one per distinct set.
  RuleWorkerJob job{{RuleSet::en16931_ubl, RuleSet::xrechnung_ubl, RuleSet::en16931_ubl},
                    "<Invoice/>",
                    std::move(tx)};
  // The source makes the sets fail in two ways: a file that does not parse and a file that does
  // not exist. Neither may keep the worker from answering for the sets after it.
  job.rule_files = [](RuleSet set) -> std::optional<std::string_view> {
    if (set == RuleSet::en16931_ubl) return "<broken";
    return std::nullopt;
  };
  rule_worker_main(std::move(job));
  auto got = rx.recv();
  ASSERT_EQ(got.status, base::RecvStatus::message);
  const RuleSetAnswer& answer = *got.message;
  // The entries are indexed below, so a wrong size has to end the test here.
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[0].rule_set, RuleSet::en16931_ubl);
  EXPECT_EQ(answer[1].rule_set, RuleSet::xrechnung_ubl);
  EXPECT_EQ(std::get<std::string>(answer[1].result), "unbekanntes Regelwerk xrechnung-ubl");
  EXPECT_EQ(answer[2].rule_set, RuleSet::en16931_ubl);
  EXPECT_TRUE(std::holds_alternative<std::string>(answer[0].result));
  EXPECT_EQ(rx.recv().status, base::RecvStatus::closed);  // exactly one message

  // A job without rule sets still sends one message, with an empty answer, so a receiver can wait
  // for it without treating this as a special case.
  auto [tx2, rx2] = base::make_channel<RuleSetAnswer>();
  rule_worker_main(RuleWorkerJob{{}, "", std::move(tx2)});
  auto empty = rx2.recv();
  ASSERT_EQ(empty.status, base::RecvStatus::message);
  EXPECT_TRUE(empty.message->empty());
}

// A rule file around the given patterns, with the prefix "i" bound to the invoice namespace.
std::string rule_file(std::string_view body) {
  // The closing tag is added here, so a body holds only what stands inside the schema: variables,
  // functions and patterns. The xsl prefix is bound for tests that define functions.
  return "<schema xmlns='http://purl.oclc.org/dsdl/schematron' "
         "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'><ns prefix='i' uri='urn:i'/>" +
         std::string(body) + "</schema>";
}

// The invoice of these tests: two lines, the second with an amount.
constexpr std::string_view kInvoice =
    "<inv xmlns='urn:i'><line n='1'/><line n='2'><amount>5</amount></line><total>7</total>"
    "</inv>";

// Load and evaluation errors are recorded with EXPECT and an empty run is returned, because ASSERT
// can only be used in functions returning void. Callers that index into failed or errors therefore
// check the size first.
RuleSetRun run_rules(std::string_view body, std::string_view xml = kInvoice) {
  // The source lambda hands out a view of this string, so it has to be a named local that lives
  // through loading and evaluation; a view of a temporary would dangle.
  const std::string text = rule_file(body);
  auto set = load_rule_set(RuleSet::en16931_ubl,
                           [&](RuleSet) -> std::optional<std::string_view> { return text; });
  EXPECT_TRUE(set.ok()) << (set.ok() ? "" : set.error());
  if (!set.ok()) return {};
  auto run = evaluate_rule_set(**set, xml);
  EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error());
  return run.ok() ? std::move(*run) : RuleSetRun{};
}

// The findings keep their order, so comparing the result with an expected list also pins the order
// in which they are reported.
std::vector<std::string> failed_ids(const RuleSetRun& run) {
  std::vector<std::string> ids;
  for (const FailedAssert& f : run.failed) ids.push_back(f.id + "@" + f.location);
  return ids;
}

// The worker parses the invoice once for all its rule sets: each outcome must be the one of a
// run of that rule set alone, an unreadable invoice the same error for every set.
TEST(SchematronRun, WorkerRunsAsSeparateRuns) {
  struct Case {
    const char* name;
    std::string xml;
  };
  std::ifstream in(std::string(FAKTURO_SAMPLES_DIR) +
                   "/xml/ubl/kosit-xrechnung-testsuite/business-cases/standard/"
                   "01.01a-INVOICE_ubl.xml");
  std::stringstream sample;
  sample << in.rdbuf();
  const Case cases[] = {{"readable", sample.str()}, {"unreadable", "<Invoice><a></Invoice>"}};
  // The first set comes again after a different one. Anything a run left behind in the shared
  // parsed invoice would show as a difference in a later entry.
  const std::vector<RuleSet> sets{RuleSet::xrechnung_ubl, RuleSet::en16931_ubl,
                                  RuleSet::xrechnung_ubl};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = base::make_channel<RuleSetAnswer>();
    // Only the sender is moved; the sets and the XML are needed again below for the separate runs.
    rule_worker_main(RuleWorkerJob(sets, c.xml, std::move(tx)));
    auto got = rx.recv();
    ASSERT_EQ(got.status, base::RecvStatus::message);
    ASSERT_EQ(got.message->size(), sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
      auto set = load_rule_set(sets[i]);
      ASSERT_TRUE(set.ok());
      // This overload takes the text and parses it itself, which makes it the independent
      // reference for the worker's shared parse.
      auto alone = evaluate_rule_set(**set, c.xml);
      const auto& result = (*got.message)[i].result;
      // For the unreadable invoice the separate run has no result to compare, so the worker's
      // entry must hold the very same error text. The kind of entry is asserted before std::get,
      // which throws on the wrong alternative.
      if (!alone) {
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << rule_set_key(sets[i]);
        EXPECT_EQ(std::get<std::string>(result), alone.error()) << rule_set_key(sets[i]);
        continue;
      }
      ASSERT_TRUE(std::holds_alternative<RuleSetRun>(result)) << rule_set_key(sets[i]);
      const RuleSetRun& run = std::get<RuleSetRun>(result);
      EXPECT_EQ(run.checks, alone->checks) << rule_set_key(sets[i]);
      EXPECT_EQ(failed_ids(run), failed_ids(*alone)) << rule_set_key(sets[i]);
      EXPECT_EQ(run.errors.size(), alone->errors.size()) << rule_set_key(sets[i]);
    }
  }
}

TEST(SchematronEvaluation, FirstMatchingRulePerPattern) {
  const RuleSetRun run = run_rules(R"xml(
    <pattern>
      <rule context='i:line[@n = 2]'><assert id='second' test='false()'/></rule>
      <rule context='i:line'><assert id='any' test='false()'/></rule>
      <rule context='i:line[1]'><assert id='never' test='this is not XPath'/></rule>
    </pattern>
    <pattern>
      <rule context='i:line | i:total'><assert id='again' test='@n = 1'/></rule>
    </pattern>)xml");
  EXPECT_EQ(failed_ids(run), (std::vector<std::string>{"second@/inv/line[2]", "any@/inv/line",
                                                       "again@/inv/line[2]", "again@/inv/total"}));
  EXPECT_TRUE(run.errors.empty());  // the rule that took no node never compiled its test
  EXPECT_EQ(run.checks, 1u + 1u + 3u);
  // This counts the asserts of the rule set, including the one whose rule took no node, whereas
  // checks counts evaluations at nodes.
  EXPECT_EQ(run.asserts, 4u);
}

TEST(SchematronEvaluation, ContextAlternatives) {
  struct Case {
    const char* name;
    const char* context;
    std::size_t checks;
  };
  // The assert in these rules holds everywhere, so the number of checks equals the number of nodes
  // selected. "absolute_union" finds the root by its absolute path and the amount at any depth,
  // which makes 2. The numbers from "/(1, 2)" are not nodes and are passed over without an error.
  const Case cases[] = {
      {"union_of_two", "i:line | i:total", 3},
      {"bar_in_literal", "i:line[@n != '|']", 2},
      {"bar_in_brackets", "i:line[(@n = 1) or (@n | @x)]", 2},
      {"bar_in_parentheses", "(i:line | i:total)", 3},
      {"absolute_not_wrapped", "/i:inv/i:total", 1},
      {"absolute_union", "/i:inv | i:amount", 2},
      {"atomic_results_ignored", "/(1, 2)", 0},
      {"nothing_matches", "i:missing", 0},
  };
  for (const Case& c : cases) {
    const RuleSetRun run = run_rules(std::string("<pattern><rule context=\"") + c.context +
                                     "\"><assert id='a' test='true()'/></rule></pattern>");
    EXPECT_EQ(run.checks, c.checks) << c.name;
    EXPECT_TRUE(run.errors.empty()) << c.name;
  }
}

TEST(SchematronEvaluation, ErrorsAndTheirIds) {
  const RuleSetRun run = run_rules(R"xml(
    <pattern>
      <rule context=' | '><assert id='blank' test='true()'/></rule>
      <rule context='i:line['><assert id='broken' test='true()'/></rule>
      <rule context='i:line'>
        <assert id='no-compile' test='1 +'/>
        <assert id='per-node' test='xs:integer(@n) div (xs:integer(@n) - 2) = 1'/>
        <assert id='after' test='@n = 1'/>
      </rule>
    </pattern>)xml");
  // Each error stays with its own rule or assert. The two contexts that cannot be used cost only
  // their own rules, and the third rule still runs with the asserts that do compile.
  ASSERT_EQ(run.errors.size(), 4u);
  // The context is quoted exactly as written, hence two spaces before the bar: one from the
  // message and one from the context.
  EXPECT_EQ(run.errors[0].rule, "Kontext  | ");
  EXPECT_TRUE(run.errors[0].text.starts_with("Kontext  | : err:")) << run.errors[0].text;
  EXPECT_EQ(run.errors[1].rule, "Kontext i:line[");
  EXPECT_TRUE(run.errors[1].text.starts_with("Kontext i:line[: err:XPST0003"))
      << run.errors[1].text;
  EXPECT_EQ(run.errors[2].rule, "no-compile");
  EXPECT_TRUE(run.errors[2].text.starts_with("no-compile: err:XPST0003")) << run.errors[2].text;
  // Tests are wrapped in boolean(...) before they are compiled, and the message shows the wrapped
  // query.
  EXPECT_TRUE(run.errors[2].text.ends_with(" in boolean(1 +)")) << run.errors[2].text;
  // A compile error belongs to the assert and not to a node, so it is reported once and without a
  // location.
  EXPECT_EQ(run.errors[2].location, "");
  // Division by zero on the second line only; the first line and the next assert go on.
  EXPECT_EQ(run.errors[3].rule, "per-node");
  EXPECT_EQ(run.errors[3].location, "/inv/line[2]");
  EXPECT_TRUE(run.errors[3].text.starts_with("per-node: err:FOAR0001")) << run.errors[3].text;
  EXPECT_NE(run.errors[3].text.find(" @ /inv/line[2] in boolean("), std::string::npos);
  EXPECT_EQ(failed_ids(run),
            (std::vector<std::string>{"per-node@/inv/line", "after@/inv/line[2]"}));
  EXPECT_EQ(run.checks, 4u);  // two asserts on two lines; the one that did not compile counts none
}

TEST(SchematronEvaluation, FailuresListedPerAssertUpToTheLimit) {
  // Sixty lines: every one fails the first assert and cannot evaluate the second.
  std::string invoice = "<inv xmlns='urn:i'>";
  for (int i = 1; i <= 60; ++i) invoice += "<line n='" + std::to_string(i) + "'/>";
  invoice += "</inv>";
  const RuleSetRun run = run_rules(R"xml(
    <pattern><rule context='i:line'>
      <assert id='all' test='false()'/>
      <assert id='broken' test='xs:integer(@n) div 0 = 1'/>
      <assert id='one' test='@n != 7'/>
    </rule></pattern>)xml",
                                   invoice);
  // 60 lines times 3 asserts: checks counts evaluations that raise an error and findings beyond
  // the listing limit as well.
  EXPECT_EQ(run.checks, 180u);
  ASSERT_EQ(run.failed.size(), kMaxListedFailuresPerAssert + 1);
  EXPECT_EQ(run.failed[0].location, "/inv/line");
  EXPECT_EQ(run.failed[49].location, "/inv/line[50]");
  // The last finding listed for an assert carries the number of those left out, here 60 - 50 = 10;
  // the one before it carries none.
  EXPECT_EQ(run.failed[49].unlisted, 10u);
  EXPECT_EQ(run.failed[48].unlisted, 0u);
  // The limit applies to each assert separately, so "one" is still listed although "all" has used
  // up its own 50 places.
  EXPECT_EQ(run.failed[50].id, "one");
  EXPECT_EQ(run.failed[50].location, "/inv/line[7]");
  EXPECT_EQ(run.failed[50].unlisted, 0u);
  // Errors are held to the same limit, otherwise one faulty assert could flood the result of a
  // long invoice.
  ASSERT_EQ(run.errors.size(), kMaxListedFailuresPerAssert);
  EXPECT_EQ(run.errors.back().location, "/inv/line[50]");
}

// Asserts whose outcome is the same at every context node (they read the node through paths
// that are empty there, or not at all): every node still counts, findings and errors are
// listed up to the limit with their locations, the rest counted as each node would be.
TEST(SchematronEvaluation, SameOutcomeAtEveryContext) {
  // The n on the root is what the header cases read: comparing it with 1 holds and with 2 fails,
  // whichever line is the context node.
  std::string invoice = "<inv xmlns='urn:i' n='1'>";
  for (int i = 1; i <= 60; ++i) invoice += "<line n='" + std::to_string(i) + "'/>";
  invoice += "</inv>";
  struct Case {
    const char* name;
    const char* test;
    std::size_t failed;
    std::uint64_t unlisted;  // of the last finding listed
    std::size_t errors;
  };
  // The outcome does not depend on the line, so evaluating once would give the right verdict; the
  // expected numbers are still those of 60 separate evaluations. "i:nothing" is relative to the
  // line but empty at each one. The last case has a single context node, so nothing may be
  // multiplied.
  const Case cases[] = {
      {"holds", "true()", 0, 0, 0},
      {"holds_by_the_header", "/i:inv/@n = 1", 0, 0, 0},
      {"fails", "exists(/i:inv/i:nothing)", kMaxListedFailuresPerAssert, 10, 0},
      {"fails_through_an_empty_path", "exists(i:nothing) or /i:inv/@n = 2",
       kMaxListedFailuresPerAssert, 10, 0},
      {"raises", "xs:integer('x') = 1", 0, 0, kMaxListedFailuresPerAssert},
      {"one_context_node_only", "false()", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string context =
        std::string(c.name) == "one_context_node_only" ? "i:line[1]" : "i:line";
    const RuleSetRun run =
        run_rules("<pattern><rule context='" + context + "'><assert id='a' test=\"" + c.test +
                      "\"/></rule></pattern>",
                  invoice);
    EXPECT_EQ(run.checks, context == "i:line" ? 60u : 1u);
    ASSERT_EQ(run.failed.size(), c.failed);
    if (c.failed != 0) {
      EXPECT_EQ(run.failed.front().location, "/inv/line");
      EXPECT_EQ(run.failed.back().location, c.failed == 1 ? "/inv/line" : "/inv/line[50]");
      EXPECT_EQ(run.failed.back().unlisted, c.unlisted);
    }
    ASSERT_EQ(run.errors.size(), c.errors);
    if (c.errors != 0) {
      EXPECT_EQ(run.errors.front().location, "/inv/line");
      EXPECT_EQ(run.errors.back().location, "/inv/line[50]");
      EXPECT_TRUE(run.errors.back().text.starts_with("a: err:FORG0001")) << run.errors.back().text;
    }
  }
}

TEST(SchematronEvaluation, QueryTextsCutInCharacters) {
  const std::string long_literal(1000, 'x');
  const RuleSetRun run = run_rules("<pattern><rule context='i:line[1]'><assert id='c' test=\"'ä" +
                                   long_literal + "' +\"/><assert id='r' test=\"xs:integer('ä" +
                                   long_literal + "')\"/></rule></pattern>");
  ASSERT_EQ(run.errors.size(), 2u);
  const std::string compile_query = "boolean('ä" + long_literal + "' +)";
  // The limit is 600 characters. The ä takes two bytes in UTF-8, so the text kept is 601 bytes
  // long; a cut counted in bytes would end one x earlier.
  EXPECT_TRUE(run.errors[0].text.ends_with(" in " + compile_query.substr(0, 601)));  // ä: 2 bytes
  const std::string run_query = "boolean(xs:integer('ä" + long_literal + "'))";
  // An error raised while running keeps more of its query than a compile error: 900 characters,
  // which are 901 bytes here.
  EXPECT_TRUE(run.errors[1].text.ends_with(" in " + run_query.substr(0, 901)));
}

TEST(SchematronEvaluation, VariablesAndFunctions) {
  // "lines" and "isTwoLines" use paths that start at the document node. Evaluated at an i:line
  // context they would be empty and the count 0, so "global-relative-path" holds only if both are
  // computed at the document.
  const RuleSetRun run = run_rules(R"xml(
    <let name='lines' value='i:inv/i:line'/>
    <let name='word' value="concat('a', 'b')"/>
    <xsl:function name='u:count-down'>
      <xsl:param name='n' as='xs:integer'/>
      <xsl:sequence select='if ($n = 0) then 0 else 1 + u:count-down($n - 1)'/>
    </xsl:function>
    <xsl:function name='u:letters-only'>
      <xsl:param name='s' as='xs:string?'/>
      <xsl:variable name='letters'>abcdefghijklmnopqrstuvwxyz</xsl:variable>
      <xsl:sequence select="string-length(translate($s, $letters, '')) = 0"/>
    </xsl:function>
    <pattern>
      <let name='isTwoLines' value='count(i:inv/i:line) = 2'/>
      <rule context='i:line'>
        <let name='n' value='xs:integer(@n)'/>
        <assert id='global-relative-path' test='count($lines) = 2 and $isTwoLines'/>
        <assert id='recursion' test='u:count-down(200) = 200 and u:count-down($n) = $n'/>
        <assert id='content-variable' test="u:letters-only('abc') and not(u:letters-only('a1'))"/>
        <report id='report' test='$n = 2'/>
        <assert id='literal-variable' test='xs:integer($word)'/>
      </rule>
    </pattern>)xml");
  EXPECT_EQ(failed_ids(run), (std::vector<std::string>{"report@/inv/line[2]"}));
  // "ab" is not an integer, so "literal-variable" raises an error at each of the two lines.
  ASSERT_EQ(run.errors.size(), 2u);
  // The global variable was computed once, at the document node, and bound as its value.
  EXPECT_NE(run.errors[0].text.find("let $word := ('ab') return"), std::string::npos)
      << run.errors[0].text;
}

// A rule's own variables stand before each of its asserts, in order, a later one seeing the
// earlier ones and a repeated name hiding the first; an error shows the query as it ran.
TEST(SchematronEvaluation, RuleVariablesInTheirOrder) {
  struct Case {
    std::string lets;
    std::string holds;  // a test that must hold with them
    std::string query;  // of the assert "xs:integer('x') + 1"
  };
  // The second test of each case raises an error on purpose, because its message is where the
  // complete query can be seen. The variables appear there even though that test uses none of
  // them. With "a" declared twice, the second value reads the first, 1 + 10 = 11, and then hides
  // it. The doubled quote in 'it''s' stands for one, so the length is 4.
  const Case cases[] = {
      {"", "true()", "boolean(xs:integer('x') + 1)"},
      {"<let name='n' value='@n'/>", "$n = 1",
       "let $n := (@n) return boolean(xs:integer('x') + 1)"},
      {"<let name='a' value='2'/><let name='b' value='$a * 3'/>", "$b = 6 and $a = 2",
       "let $a := (2), $b := ($a * 3) return boolean(xs:integer('x') + 1)"},
      {"<let name='a' value='1'/><let name='a' value='$a + 10'/>", "$a = 11",
       "let $a := (1), $a := ($a + 10) return boolean(xs:integer('x') + 1)"},
      {"<let name='s' value=\"'it''s'\"/>", "string-length($s) = 4",
       "let $s := ('it''s') return boolean(xs:integer('x') + 1)"},
  };
  for (const Case& c : cases) {
    // The context is a single line, so the failing conversion gives exactly one error.
    const RuleSetRun run = run_rules(
        "<pattern><rule context='i:line[1]'>" + c.lets + "<assert id='holds' test=\"" + c.holds +
        "\"/><assert id='error' test=\"xs:integer('x') + 1\"/></rule></pattern>");
    EXPECT_TRUE(run.failed.empty()) << c.lets;
    ASSERT_EQ(run.errors.size(), 1u) << c.lets;
    EXPECT_TRUE(run.errors[0].text.ends_with(" in " + c.query)) << run.errors[0].text;
  }
}

// A set compiled from its rule file keeps the texts its rules point into: a copy runs as the
// set did after the set, the rule file and its parsed tree are gone (the sanitizer build sees a
// text read after its release).
TEST(SchematronEvaluation, CopiedSetKeepsItsTexts) {
  // Declared outside the block so that the copy outlives everything it was made from; optional
  // allows it to stay empty until the set exists.
  std::optional<CompiledRuleSet> copy;
  RuleSetRun original;
  {
    const std::string text = rule_file(R"xml(
      <let name='word' value="concat('a', 'b')"/>
      <pattern>
        <rule context='i:line'>
          <let name='n' value='xs:integer(@n)'/>
          <report id='second-line' test='$n = 2 and $word = "ab"'>line <value-of select='$n'/></report>
        </rule>
      </pattern>)xml");
    auto set = compile_rule_set(RuleSet::en16931_ubl,
                                [&](RuleSet) -> std::optional<std::string_view> { return text; });
    ASSERT_TRUE(set.ok()) << set.error();
    auto run = evaluate_rule_set(**set, kInvoice);
    ASSERT_TRUE(run.ok()) << run.error();
    original = std::move(*run);
    // This copies the rule set itself and not the pointer to it. A second pointer would keep the
    // original alive and prove nothing about the copy.
    copy.emplace(**set);
  }
  // The rule file's text and the first set ended with the block above, so this run can rely only
  // on what the copy holds.
  auto run = evaluate_rule_set(*copy, kInvoice);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(failed_ids(*run), (std::vector<std::string>{"second-line@/inv/line[2]"}));
  EXPECT_EQ(failed_ids(*run), failed_ids(original));
  ASSERT_EQ(run->failed.size(), 1u);
  EXPECT_EQ(run->failed[0].test, original.failed[0].test);
  // The message contains a value-of, so equal texts also show that the copy can still evaluate the
  // expressions inside messages.
  EXPECT_EQ(run->failed[0].text, original.failed[0].text);
}

TEST(SchematronEvaluation, UnreadableInvoice) {
  auto set = load_rule_set(RuleSet::en16931_cii);
  ASSERT_TRUE(set.ok());
  auto run = evaluate_rule_set(**set, "<a><b></a>");
  ASSERT_FALSE(run.ok());
  // The message must say where the parse failed; the rest of it is left open here.
  EXPECT_TRUE(run.error().starts_with("XML für Regelprüfung nicht lesbar: line 1")) << run.error();
}

TEST(SchematronEvaluation, CancelFlagStopsARunawayRule) {
  // No product of two positive numbers is below 0, so "some" never finds an early answer and would
  // have to try 10 billion pairs. The run can therefore only end soon through the flag.
  const std::string text = rule_file(
      "<pattern><rule context='/'><assert id='slow' test='not(some $a in 1 to 100000 satisfies "
      "some $b in 1 to 100000 satisfies $a * $b &lt; 0)'/></rule></pattern>");
  auto set = load_rule_set(RuleSet::en16931_ubl,
                           [&](RuleSet) -> std::optional<std::string_view> { return text; });
  ASSERT_TRUE(set.ok());
  std::atomic<bool> cancel{false};
  // The flag has to be set from a second thread, since this one is busy in the evaluation until it
  // returns.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.store(true);
  });
  auto run = evaluate_rule_set(**set, kInvoice, &cancel);
  // Join before the first ASSERT: a failing ASSERT leaves the function, and destroying a thread
  // that is still joinable terminates the program. The thread also refers to the local flag.
  stopper.join();
  // A cancelled run is an error and not a partial result, so it cannot be mistaken for an invoice
  // with few findings.
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "Regelprüfung abgebrochen");
}

}  // namespace
}  // namespace fakturo
