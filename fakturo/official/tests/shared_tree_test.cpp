// The official checks on the reader's tree instead of the text: the same runs and results as
// when every step parses the text itself, a tree that stays alive as long as the rule worker
// needs it, and a rule worker that runs while the schema check does.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "fakturo/artefacts/embedded.hpp"
#include "fakturo/checking/xml_check.hpp"
#include "fakturo/official/official.hpp"
#include "fakturo/reading/cii_reader.hpp"
#include "fakturo/reading/ubl_reader.hpp"
#include "fakturo/reading/xml_parse.hpp"
#include "fakturo/schema_check/xsd_check.hpp"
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
  for (const RuleSet rule_set : {RuleSet::en16931_ubl, RuleSet::xrechnung_ubl, RuleSet::en16931_cii,
                                 RuleSet::xrechnung_cii}) {
    auto set = load_rule_set(rule_set);
    ASSERT_TRUE(set) << rule_set_key(rule_set);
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
    model.format.syntax = Syntax::cii;
    model.format.document = DocumentKind::invoice;
    read_cii(root, fc, model);
  } else {
    model.format.syntax = Syntax::ubl;
    model.format.document =
        root.local_name() == "CreditNote" ? DocumentKind::credit_note : DocumentKind::invoice;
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
    auto parsed_again = parse_xml(c.xml);
    ASSERT_TRUE(parsed_again) << c.name;
    std::shared_ptr<const xpath::Document> tree_again = std::move(*parsed_again);
    SchemaCheckAhead ahead(c.xml, *tree_again);
    const OfficialResult from_text = run_official_checks(model, c.xml);
    const OfficialResult on_tree = run_official_checks(model, c.xml, std::move(tree));
    const OfficialResult checked_ahead =
        run_official_checks(model, c.xml, std::move(tree_again), ahead);
    EXPECT_EQ(on_tree.findings, from_text.findings) << c.name;
    EXPECT_TRUE(on_tree == from_text) << c.name;
    EXPECT_TRUE(on_tree.applied) << c.name;
    EXPECT_EQ(checked_ahead.findings, from_text.findings) << c.name;
    EXPECT_TRUE(checked_ahead == from_text) << c.name;
  }
}

// A check started on the text's guess is kept when the parse confirms it, and one without a
// guess (the root's namespace written with a reference) starts on the tree's kind.
TEST(SharedTree, SchemaCheckAheadFollowsTheTree) {
  const std::string ubl =
      sample("ubl/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml");
  const std::string cii =
      sample("cii/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_uncefact.xml");
  struct Case {
    const char* name;
    std::string xml;
    bool guessed;
  };
  const Case cases[] = {
      {"guess confirmed", ubl, true},
      {"bad ubl, guess confirmed", replaced(ubl, "<cbc:IssueDate>", "<cbc:Bogus/><cbc:IssueDate>"),
       true},
      {"no guess", replaced(cii, "CrossIndustryInvoice:100", "CrossIndustryInvoice&#58;100"),
       false},
  };
  for (const Case& c : cases) {
    auto tree = parse_xml(c.xml);
    ASSERT_TRUE(tree) << c.name;
    EXPECT_EQ(schema_kind_of_text(c.xml).has_value(), c.guessed) << c.name;
    SchemaCheckAhead ahead(c.xml);
    ahead.confirm(**tree);
    std::optional<SchemaCheck> taken = ahead.take();
    std::optional<SchemaCheck> direct = validate_invoice_schema(c.xml, **tree);
    ASSERT_TRUE(taken && direct) << c.name;
    EXPECT_EQ(taken->name, direct->name) << c.name;
    ASSERT_EQ(taken->result.index(), direct->result.index()) << c.name;
    if (const auto* list = std::get_if<std::vector<SchemaViolation>>(&taken->result)) {
      const auto& expected = std::get<std::vector<SchemaViolation>>(direct->result);
      ASSERT_EQ(list->size(), expected.size()) << c.name;
      for (std::size_t i = 0; i < list->size(); ++i) {
        EXPECT_EQ((*list)[i].text, expected[i].text) << c.name;
        EXPECT_EQ((*list)[i].location, expected[i].location) << c.name;
      }
    }
  }
}

// A schema check started ahead and never taken (the model could not be read) is waited for
// when it goes.
TEST(SharedTree, SchemaCheckAheadNotTakenEndsWithItsOwner) {
  for (const Invoice& c : invoices()) {
    auto tree = parse_xml(c.xml);
    ASSERT_TRUE(tree) << c.name;
    std::string text = c.xml;
    { SchemaCheckAhead ahead(text, **tree); }
    { SchemaCheckAhead ahead(text); }
    text.assign(text.size(), 'x');  // the thread has stopped reading it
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
    options.rule_files = [held, lookup = c.held_in_lookup](RuleSet) {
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

// The tree as the XML check hands it over, or none for the form on the text.
std::shared_ptr<const xpath::Document> tree_of(const std::string& xml, bool with_tree) {
  if (!with_tree) return nullptr;
  auto parsed = parse_xml(xml);
  EXPECT_TRUE(parsed);
  return parsed ? std::shared_ptr<const xpath::Document>(std::move(*parsed)) : nullptr;
}

// Invoices with rule findings, one with schema findings too, so that their order shows.
std::vector<Invoice> faulty_invoices() {
  std::vector<Invoice> all = invoices();
  std::vector<Invoice> picked;
  for (Invoice& c : all) {
    if (std::string_view(c.name).find("wrong") != std::string_view::npos)
      picked.push_back(std::move(c));
  }
  return picked;
}

// The schema check waits until the worker is in its rule-file lookup, and the worker waits
// there until the schema check is about to run: run one after the other, each would wait for
// the other in vain. The result is the one of a check that nobody holds.
TEST(SharedTree, RuleWorkerRunsDuringTheSchemaCheck) {
  std::uint64_t schema_errors = 0;
  for (const Invoice& c : faulty_invoices()) {
    for (const bool with_tree : {true, false}) {
      const std::string name =
          std::string(c.name) + (with_tree ? ", on the tree" : ", on the text");
      auto tree = tree_of(c.xml, with_tree);
      ASSERT_TRUE(tree || !with_tree) << name;
      const InvoiceModel model = read_model(tree ? *tree : **parse_xml(c.xml));
      const OfficialResult unheld = run_official_checks(model, c.xml, tree_of(c.xml, with_tree));

      auto worker_in = std::make_shared<Gate>();
      auto schema_in = std::make_shared<Gate>();
      auto worker_saw_schema = std::make_shared<std::atomic<bool>>(false);
      OfficialCheckOptions options;
      options.rule_files = [=](RuleSet set) {
        if (!worker_in->is_open()) {
          worker_in->release();
          worker_saw_schema->store(schema_in->wait_for(std::chrono::seconds(60)));
        }
        return find_rule_file(rule_set_key(set));
      };
      bool schema_saw_worker = false;
      options.before_schema_check = [&] {
        schema_saw_worker = worker_in->wait_for(std::chrono::seconds(60));
        schema_in->release();
      };
      const OfficialResult held = tree ? run_official_checks(model, c.xml, std::move(tree), options)
                                       : run_official_checks(model, c.xml, options);
      EXPECT_TRUE(schema_saw_worker) << name << ": the worker had not started";
      EXPECT_TRUE(worker_saw_schema->load()) << name << ": the schema check had not begun";
      EXPECT_TRUE(held.applied) << name;
      EXPECT_GT(held.fatal, 0u) << name;
      schema_errors += held.xsd_errors;
      EXPECT_EQ(held.findings, unheld.findings) << name;
      EXPECT_TRUE(held == unheld) << name;
    }
  }
  EXPECT_GT(schema_errors, 0u);
}

// The work left beside the rules runs once, after the schema check, while the worker still
// runs: the worker waits in its rule-file lookup until that work has run. The result is the
// one of a check with nothing beside it.
TEST(SharedTree, WorkBesideTheRulesRunsWhileTheWorkerRuns) {
  for (const Invoice& c : faulty_invoices()) {
    for (const bool with_tree : {true, false}) {
      const std::string name =
          std::string(c.name) + (with_tree ? ", on the tree" : ", on the text");
      auto tree = tree_of(c.xml, with_tree);
      const InvoiceModel model = read_model(tree ? *tree : **parse_xml(c.xml));
      const OfficialResult alone = run_official_checks(model, c.xml, tree_of(c.xml, with_tree));

      auto beside_done = std::make_shared<Gate>();
      auto worker_saw_it = std::make_shared<std::atomic<bool>>(false);
      OfficialCheckOptions options;
      options.rule_files = [=](RuleSet set) {
        if (!worker_saw_it->load()) {
          worker_saw_it->store(beside_done->wait_for(std::chrono::seconds(60)));
        }
        return find_rule_file(rule_set_key(set));
      };
      bool schema_checked = false;
      options.before_schema_check = [&] { schema_checked = true; };
      int calls = 0;
      bool after_the_schema_check = false;
      options.beside_rules = [&] {
        ++calls;
        after_the_schema_check = schema_checked;
        beside_done->release();
      };
      const OfficialResult held = tree ? run_official_checks(model, c.xml, std::move(tree), options)
                                       : run_official_checks(model, c.xml, options);
      EXPECT_EQ(calls, 1) << name;
      EXPECT_TRUE(after_the_schema_check) << name;
      EXPECT_TRUE(worker_saw_it->load()) << name << ": the worker ran on without it";
      EXPECT_TRUE(held == alone) << name;
    }
  }
}

// The time limit counts from the worker's start; an answer that is in when a schema check
// longer than the limit ends counts all the same.
TEST(SharedTree, AnswerInDuringALongSchemaCheckCounts) {
  for (const Invoice& c : faulty_invoices()) {
    auto parsed = parse_xml(c.xml);
    ASSERT_TRUE(parsed) << c.name;
    auto freed = std::make_shared<Gate>();
    std::shared_ptr<const xpath::Document> tree(parsed->release(),
                                                [freed](const xpath::Document* d) {
                                                  delete d;
                                                  freed->release();
                                                });
    const InvoiceModel model = read_model(*tree);
    const OfficialResult unlimited = run_official_checks(model, c.xml, tree_of(c.xml, true));
    OfficialCheckOptions options;
    options.time_limit = std::chrono::milliseconds(1);
    bool worker_ended = false;
    // The worker frees its tree after its answer has gone out.
    options.before_schema_check = [&] { worker_ended = freed->wait_for(std::chrono::seconds(60)); };
    const OfficialResult r = run_official_checks(model, c.xml, std::move(tree), options);
    EXPECT_TRUE(worker_ended) << c.name;
    EXPECT_FALSE(r.timed_out) << c.name;
    EXPECT_TRUE(r == unlimited) << c.name;
  }
}

// Rules whose queries, compiled on the worker, name elements, attributes, namespaces and
// instruction targets that the invoice lacks, beside names it has.
constexpr std::string_view kRulesOfNewNames =
    "<schema xmlns='http://purl.oclc.org/dsdl/schematron'>"
    "<ns prefix='cbc' uri='urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2'/>"
    "<ns prefix='nn' uri='urn:never:seen'/><pattern>"
    "<rule context='/*'>"
    "<assert id='N-1' flag='fatal' test='not(cbc:NeverSeen) and empty(//@neverSeen)'>[N-1] "
    "a</assert>"
    "<assert id='N-2' flag='fatal' test='count(//nn:*) = 0 and not(//*:AlsoNeverSeen)'>b</assert>"
    "<assert id='N-3' flag='warning' test='not(*:ID or */*:ID)'>[N-3] it has an ID</assert>"
    "<assert id='N-4' flag='fatal' "
    "test=\"empty(//processing-instruction('never-seen'))\">c</assert>"
    "</rule>"
    "<rule context='cbc:NeverSeenEither'><assert id='N-5' test='false()'>d</assert></rule>"
    "<rule context='//cbc:IssueDate'><assert id='N-6' flag='warning' test='nn:x or false()'>"
    "[N-6] BT-2 the issue date</assert></rule>"
    "</pattern></schema>";

// The check thread reads the model from the tree while the worker compiles and runs queries of
// names that the tree lacks: the worker only looks names up in the tree's table, which stays
// as it is (run it under the thread sanitizer to see that nothing races), and the result is
// the one of the checks begun after the model was read.
TEST(SharedTree, ModelReadWhileTheWorkerCompilesQueries) {
  for (const Invoice& c : invoices()) {
    auto parsed = parse_xml(c.xml);
    ASSERT_TRUE(parsed) << c.name;
    std::shared_ptr<const xpath::Document> tree = std::move(*parsed);
    const std::size_t names = tree->names().name_count();
    const std::size_t strings = tree->names().string_count();
    auto lookups = std::make_shared<std::atomic<int>>(0);
    OfficialCheckOptions options;
    options.rule_files = [lookups](RuleSet) {
      lookups->fetch_add(1);
      return std::optional<std::string_view>(kRulesOfNewNames);
    };
    const auto format = format_of_tree(*tree);
    ASSERT_TRUE(format) << c.name;
    OfficialChecks checks(*format, c.xml, tree, options);
    // Read until the worker asks for its last rule set, the earlier ones run meanwhile.
    const int sets = format->standard == Standard::xrechnung ? 2 : 1;
    InvoiceModel model;
    int reads = 0;
    do {
      model = read_model(*tree);
      ++reads;
    } while (lookups->load() < sets && reads < 100000);
    const OfficialResult during = checks.finish(model);
    EXPECT_EQ(lookups->load(), sets) << c.name;
    EXPECT_EQ(tree->names().name_count(), names) << c.name;
    EXPECT_EQ(tree->names().string_count(), strings) << c.name;

    const OfficialResult after = run_official_checks(model, c.xml, tree_of(c.xml, true), options);
    EXPECT_TRUE(during.applied) << c.name;
    EXPECT_GT(during.fatal + during.warnings, 0u) << c.name;
    EXPECT_EQ(during.findings, after.findings) << c.name;
    EXPECT_TRUE(during == after) << c.name;
  }
}

// A schema check that fails unexpectedly leaves nobody waiting for the worker, which stops then.
TEST(SharedTree, FailingSchemaCheckStopsTheWorker) {
  auto parsed = parse_xml(std::string(kUblInvoice));
  ASSERT_TRUE(parsed);
  auto freed = std::make_shared<Gate>();
  std::shared_ptr<const xpath::Document> tree(parsed->release(), [freed](const xpath::Document* d) {
    delete d;
    freed->release();
  });
  const InvoiceModel model = read_model(*tree);
  OfficialCheckOptions options;
  options.rule_files = [](RuleSet) { return std::optional<std::string_view>(kSlowRules); };
  options.before_schema_check = [] { throw std::runtime_error("schema check broke"); };
  EXPECT_THROW(run_official_checks(model, std::string(kUblInvoice), std::move(tree), options),
               std::runtime_error);
  // Without the stop the slow rule would run for hours.
  EXPECT_TRUE(freed->wait_for(std::chrono::seconds(60))) << "the worker runs on";
}

}  // namespace
}  // namespace fakturo
