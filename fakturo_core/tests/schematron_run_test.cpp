// The Schematron runner: locations, loading rule sets, the worker's answer.
#include "fakturo/schematron_run.hpp"

#include <gtest/gtest.h>

namespace fakturo {
namespace {

// The rows pin how a path in Q{uri}name[n] form is shortened: the namespace goes, a position of 1
// goes, and other positions stay, so /Q{}Qty[1]/Q{}b[10] gives /Qty/b[10]. The 10 catches code
// that takes a leading 1 for the whole position, and @Qualifier catches code that takes a bare Q
// for the start of a namespace.
TEST(SchematronRun, ReadableNodePath) {
  struct Case {
    const char* name;
    const char* path;
    const char* readable;
  };
  const Case cases[] = {
      {"elements", "/Q{urn:inv}Invoice[1]/Q{urn:cac}InvoiceLine[2]/Q{urn:cbc}ID[1]",
       "/Invoice/InvoiceLine[2]/ID"},
      {"attribute_without_namespace", "/Q{urn:inv}Invoice[1]/Q{urn:cbc}Amount[1]/@currencyID",
       "/Invoice/Amount/@currencyID"},
      {"attribute_with_namespace", "/Q{urn:inv}Invoice[1]/@Q{urn:x}schemeID", "/Invoice/@schemeID"},
      {"attribute_named_with_q", "/Q{}a[1]/@Qualifier", "/a/@Qualifier"},
      {"element_without_namespace", "/Q{}Qty[1]/Q{}b[10]", "/Qty/b[10]"},
      {"text_node", "/Q{urn:a}a[1]/text()[2]", "/a/text()[2]"},
      {"document", "/", "/"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(readable_node_path(c.path), c.readable) << c.name;
}

TEST(SchematronRun, LoadRuleSet) {
  auto unknown = load_rule_set("peppol-ubl");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "unbekanntes Regelwerk peppol-ubl");
  for (std::string_view key : {RULE_SET_EN16931_UBL, RULE_SET_EN16931_CII, RULE_SET_XRECHNUNG_UBL,
                               RULE_SET_XRECHNUNG_CII}) {
    auto set = load_rule_set(key);
    ASSERT_TRUE(set.ok()) << key << ": " << set.error();
    EXPECT_FALSE((*set)->patterns.empty()) << key;
  }
  // A source of rule files serves the known keys only.
  RuleFileSource source = [](std::string_view) -> std::optional<std::string_view> {
    // The source hands out this schema whatever key it is asked for, so the check with "other"
    // shows that the key itself is refused, not that its text was lacking.
    return "<schema xmlns='http://purl.oclc.org/dsdl/schematron'><include href='x'/></schema>";
  };
  auto bad = load_rule_set(RULE_SET_EN16931_UBL, source);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "include x nicht gefunden");
  EXPECT_EQ(load_rule_set("other", source).error(), "unbekanntes Regelwerk other");
}

TEST(SchematronRun, WorkerAnswersOncePerKeyInOrder) {
  auto [tx, rx] = base::make_channel<RuleSetAnswer>();
  // The sender moves into the job, so the test keeps no sending end that could hold the channel
  // open; the second recv relies on that to see closed.
  RuleWorkerJob job{{"en16931-ubl", "nope", "en16931-ubl"}, "<Invoice/>", std::move(tx)};
  // One key gets malformed XML and the other no text at all: two ways to fail, and both must
  // arrive as an error string in the key's own answer instead of ending the worker early.
  job.rule_files = [](std::string_view key) -> std::optional<std::string_view> {
    if (key == "en16931-ubl") return "<broken";
    return std::nullopt;
  };
  // Runs on the test's own thread, so the worker has returned before the first recv and its
  // message must already be waiting.
  rule_worker_main(std::move(job));
  auto got = rx.recv();
  ASSERT_EQ(got.status, base::RecvStatus::message);
  const RuleSetAnswer& answer = *got.message;
  // A repeated key is answered again, not merged: three keys give three entries. The check is an
  // ASSERT because the lines below index up to 2.
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[0].key, "en16931-ubl");
  EXPECT_EQ(answer[1].key, "nope");
  EXPECT_EQ(std::get<std::string>(answer[1].result), "unbekanntes Regelwerk nope");
  EXPECT_EQ(answer[2].key, "en16931-ubl");
  EXPECT_TRUE(std::holds_alternative<std::string>(answer[0].result));
  EXPECT_EQ(rx.recv().status, base::RecvStatus::closed);  // exactly one message

  auto [tx2, rx2] = base::make_channel<RuleSetAnswer>();
  // With no keys the worker still sends one message, an empty list, so that a receiver can tell
  // "nothing asked" from a worker that closed without an answer.
  rule_worker_main(RuleWorkerJob{{}, "", std::move(tx2)});
  auto empty = rx2.recv();
  ASSERT_EQ(empty.status, base::RecvStatus::message);
  EXPECT_TRUE(empty.message->empty());
}

}  // namespace
}  // namespace fakturo
