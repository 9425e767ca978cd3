// The official checks on the reader's tree instead of the text: the same runs and results as
// when every step parses the text itself, and a tree that stays alive as long as the rule worker
// needs it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "fakturo/checking/xml_check.hpp"
#include "fakturo/official/official.hpp"
#include "fakturo/reading/cii_reader.hpp"
#include "fakturo/reading/ubl_reader.hpp"
#include "fakturo/reading/xml_parse.hpp"
#include "fakturo/testing/read_file.hpp"

namespace fakturo {
namespace {

using fakturo::test_io::read_file;

std::string sample(const std::string& path) {
  return read_file(std::string(FAKTURO_SAMPLES_DIR) + "/xml/" + path);
}

// The text with its first `from` replaced.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Invoice {
  const char* name;
  std::string xml;
};

// Valid invoices of both syntaxes and invoices that fail rules (also on many lines).
std::vector<Invoice> invoices() {
  const std::string ubl =
      sample("ubl/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml");
  const std::string cii =
      sample("cii/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_uncefact.xml");
  return {
      {"ubl xrechnung", ubl},
      {"ubl without buyer reference, wrong total",
       replaced(replaced(ubl, "<cbc:BuyerReference>", "<cbc:Note>"), "</cbc:BuyerReference>",
                "</cbc:Note>")},
      {"cii xrechnung", cii},
      {"cii wrong totals", replaced(cii, "<ram:LineTotalAmount>", "<ram:LineTotalAmount>9")},
      {"cen credit note", sample("ubl/cen-en16931/examples/ubl-tc434-creditnote1.xml")},
      {"cen cii example", sample("cii/cen-en16931/examples/CII_example1.xml")},
  };
}

std::string run_text(const base::Result<RuleSetRun, std::string>& run) {
  if (!run) return "error: " + run.error();
  std::string out =
      std::to_string(run->checks) + " checks, " + std::to_string(run->asserts) + " asserts\n";
  for (const FailedAssert& f : run->failed) {
    out += f.id + "|" + f.flag + "|" + f.text + "|" + f.location + "|" + f.test + "|" +
           std::to_string(f.unlisted) + "\n";
  }
  for (const RuleError& e : run->errors) out += e.rule + "|" + e.location + "|" + e.text + "\n";
  return out;
}

// Every rule set in turn on one tree (so each later set finds the names of the earlier ones in
// the tree's name table) gives the run of the set on its own parse of the text.
TEST(SharedTree, RuleSetsRunAsOnTheText) {
  std::vector<std::shared_ptr<const CompiledRuleSet>> sets;
  for (std::string_view key : {RULE_SET_EN16931_UBL, RULE_SET_XRECHNUNG_UBL, RULE_SET_EN16931_CII,
                               RULE_SET_XRECHNUNG_CII}) {
    auto set = load_rule_set(key);
    ASSERT_TRUE(set) << key;
    sets.push_back(*set);
  }
  for (const Invoice& c : invoices()) {
    auto tree = parse_xml(c.xml);
    ASSERT_TRUE(tree) << c.name;
    std::size_t failed = 0;
    for (std::size_t i = 0; i < sets.size(); ++i) {
      const auto from_text = evaluate_rule_set(*sets[i], c.xml);
      const auto on_tree = evaluate_rule_set(*sets[i], **tree, nullptr, nullptr);
      EXPECT_EQ(run_text(on_tree), run_text(from_text)) << c.name << ", set " << i;
      if (from_text) failed += from_text->failed.size();
    }
    EXPECT_GT(failed, 0u) << c.name;  // the rules of the other syntax fail at least
  }
}

// The model as the XML check reads it.
InvoiceModel read_model(const xpath::Document& tree) {
  InvoiceModel model;
  const xpath::Node root = tree.document_element();
  model.format.root_namespace = root.namespace_uri();
  FieldCollector fc;
  if (root.local_name() == "CrossIndustryInvoice") {
    model.format.syntax = "CII";
    model.format.document = "Invoice";
    read_cii(root, fc, model);
  } else {
    model.format.syntax = "UBL";
    model.format.document = std::string(root.local_name());
    read_ubl(root, fc, model);
  }
  classify_format(model.format);
  return model;
}

TEST(SharedTree, OfficialChecksAsOnTheText) {
  for (const Invoice& c : invoices()) {
    auto parsed = parse_xml(c.xml);
    ASSERT_TRUE(parsed) << c.name;
    std::shared_ptr<const xpath::Document> tree = std::move(*parsed);
    const InvoiceModel model = read_model(*tree);
    const OfficialResult from_text = run_official_checks(model, c.xml);
    const OfficialResult on_tree = run_official_checks(model, c.xml, std::move(tree));
    EXPECT_EQ(on_tree.findings, from_text.findings) << c.name;
    EXPECT_TRUE(on_tree == from_text) << c.name;
    EXPECT_TRUE(on_tree.applied) << c.name;
  }
}

struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return open; });
  }
  bool wait_for(std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, limit, [&] { return open; });
  }
  bool is_open() {
    std::lock_guard lock(mutex);
    return open;
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
};

constexpr std::string_view kUblInvoice =
    "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'><ID>1</ID></Invoice>";

// A rule set whose one test runs until the worker is told to stop, on the tree.
constexpr std::string_view kSlowRules =
    "<schema xmlns='http://purl.oclc.org/dsdl/schematron'><pattern><rule context='/*'>"
    "<assert id='slow' test='not(some $a in 1 to 100000 satisfies some $b in 1 to 100000 "
    "satisfies $a * $b &lt; count(//*) - 10)'/></rule></pattern></schema>";

// The caller hands the tree over and returns at the time limit; the worker still holds the
// tree, goes on with it, and frees it when it ends.
TEST(SharedTree, OutlivesTheCheckWhileTheWorkerRuns) {
  struct Case {
    const char* name;
    bool held_in_lookup;  // the worker waits in its rule-file lookup until released
  };
  const Case cases[] = {{"worker held before its run", true}, {"worker stopped in its run", false}};
  for (const Case& c : cases) {
    auto parsed = parse_xml(std::string(kUblInvoice));
    ASSERT_TRUE(parsed);
    auto freed = std::make_shared<Gate>();
    std::shared_ptr<const xpath::Document> tree(parsed->release(),
                                                [freed](const xpath::Document* d) {
                                                  delete d;
                                                  freed->release();
                                                });
    std::weak_ptr<const xpath::Document> watch = tree;
    auto held = std::make_shared<Gate>();
    OfficialCheckOptions options;
    options.time_limit = std::chrono::milliseconds(100);
    options.rule_files = [held, lookup = c.held_in_lookup](std::string_view) {
      if (lookup) held->wait();
      return std::optional<std::string_view>(kSlowRules);
    };
    const InvoiceModel model = read_model(*tree);
    const OfficialResult r =
        run_official_checks(model, std::string(kUblInvoice), std::move(tree), options);
    EXPECT_TRUE(r.timed_out) << c.name;
    options.rule_files = nullptr;
    if (c.held_in_lookup) {
      EXPECT_FALSE(freed->is_open()) << c.name << ": the worker's tree was freed";
      EXPECT_TRUE(watch.lock()) << c.name;
      held->release();
    }
    EXPECT_TRUE(freed->wait_for(std::chrono::seconds(60))) << c.name << ": never freed";
  }
}

}  // namespace
}  // namespace fakturo
