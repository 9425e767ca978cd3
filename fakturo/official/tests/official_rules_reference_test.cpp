// The embedded rule sets on every sample invoice, compared with what the published rule files
// report on them (expected/rules.json, computed with a standard XSLT processor): per document
// and rule set the failed assert ids, and where each failed, must be the same, and no rule may
// be unevaluable. Documents are the XML samples, the invoices inside the hybrid PDFs and the
// documents of the CEN unit-test sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/official/schematron_run.hpp"
#include "fakturo/reading/text_decoding.hpp"
#include "fakturo/testing/read_file.hpp"
#include "fakturo/testing/test_documents.hpp"

namespace fakturo {
namespace {

using fakturo::test_io::read_file;

const std::string kSamples = std::string(FAKTURO_SAMPLES_DIR) + "/";

// The reference file is 3.7 MB and every test process lists the tests, so it is not parsed as a
// whole: its top-level entries stand on lines of their own with one blank of indentation, and
// each test parses only the entries it compares.
struct ReferenceIndex {
  std::string text;
  std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> entries;  // at, size
};

const ReferenceIndex& reference_index() {
  static const ReferenceIndex index = [] {
    ReferenceIndex r;
    r.text = read_file(kSamples + "expected/rules.json");
    std::string key;
    std::size_t begin = 0;
    for (std::size_t at = 0; at < r.text.size();) {
      std::size_t end = r.text.find('\n', at);
      if (end == std::string::npos) end = r.text.size();
      const std::string_view line(r.text.data() + at, end - at);
      if (line.starts_with(" \"") && line.ends_with("\": {")) {
        key = std::string(line.substr(2, line.size() - 6));
        begin = at + line.size() - 1;
      } else if (!key.empty() && (line == " }," || line == " }")) {
        r.entries[key] = {begin, at + 2 - begin};
        key.clear();
      }
      at = end + 1;
    }
    return r;
  }();
  return index;
}

std::vector<std::string> reference_keys() {
  std::vector<std::string> keys;
  for (const auto& [key, place] : reference_index().entries) keys.push_back(key);
  return keys;
}

bool has_reference(const std::string& key) { return reference_index().entries.contains(key); }

nlohmann::json reference(const std::string& key) {
  const ReferenceIndex& r = reference_index();
  const auto& [at, size] = r.entries.at(key);
  return nlohmann::json::parse(std::string_view(r.text).substr(at, size));
}

// Reference rule-set names ("en16931-1.3.15-ubl", ...) to the embedded sets.
std::optional<RuleSet> rule_set_of(const std::string& reference_set) {
  const bool cii = reference_set.ends_with("-cii");
  if (!cii && !reference_set.ends_with("-ubl")) return std::nullopt;
  if (reference_set.starts_with("en16931-"))
    return cii ? RuleSet::en16931_cii : RuleSet::en16931_ubl;
  if (reference_set.starts_with("xrechnung-"))
    return cii ? RuleSet::xrechnung_cii : RuleSet::xrechnung_ubl;
  return std::nullopt;
}

// A reference location reduced to local names and positions other than 1, as the runner
// writes it: "/*:Invoice[namespace-uri()='…'][1]/*:TaxTotal[…][2]" reads "/Invoice/TaxTotal[2]".
std::string plain_location(std::string text) {
  for (std::size_t at; (at = text.find("[namespace-uri()=")) != std::string::npos;)
    text.erase(at, text.find(']', at) - at + 1);
  for (std::size_t at; (at = text.find("*:")) != std::string::npos;) text.erase(at, 2);
  for (std::size_t at; (at = text.find("Q{")) != std::string::npos;)
    text.erase(at, text.find('}', at) - at + 1);
  for (std::size_t at; (at = text.find("[1]")) != std::string::npos;) text.erase(at, 3);
  return text;
}

// One failed assert as compared: the id and where.
using Failure = std::pair<std::string, std::string>;

struct Differences {
  // Known differences with their reasons: document, rule set, assert id.
  std::map<std::tuple<std::string, std::string, std::string>, std::string> known;
};

// The committed list of accepted differences (tab-separated: document, rule set, id, reason).
const Differences& known_differences() {
  static const Differences d = [] {
    Differences out;
    std::istringstream lines(
        read_file(std::string(FAKTURO_TEST_DATA_DIR) + "/official_rule_differences.tsv"));
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> f;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
      if (f.size() == 4) out.known[{f[0], f[1], f[2]}] = f[3];
    }
    return out;
  }();
  return d;
}

std::shared_ptr<const CompiledRuleSet> prepared_rule_set(RuleSet which) {
  static std::map<RuleSet, std::shared_ptr<const CompiledRuleSet>> cache;
  auto it = cache.find(which);
  if (it == cache.end()) {
    auto loaded = load_rule_set(which);
    if (!loaded) return nullptr;
    it = cache.emplace(which, *loaded).first;
  }
  return it->second;
}

// The rule set compiled from its rule file, its queries compiled on first use.
std::shared_ptr<const CompiledRuleSet> compiled_rule_set(RuleSet which) {
  static std::map<RuleSet, std::shared_ptr<const CompiledRuleSet>> cache;
  auto it = cache.find(which);
  if (it == cache.end()) {
    auto compiled = compile_rule_set(which);
    if (!compiled) return nullptr;
    it = cache.emplace(which, *compiled).first;
  }
  return it->second;
}

// A whole run as text, for comparing two runs.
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

// Runs the reference's rule sets on one document and compares; the prepared rule sets (the
// program's) must also give exactly the run of the sets compiled from their rule files, and
// bring every query such a run needs: those of EN 16931 on every document, those of XRechnung
// on the KoSIT test suite's invoices, whose global variables (countries, profile, currency,
// flags) differ from those the queries were prepared with.
void compare_document(const std::string& entry, const nlohmann::json& expected,
                      std::string_view xml) {
  for (const auto& set_name : expected["ruleSets"]) {
    const std::string reference_set = set_name.get<std::string>();
    const std::optional<RuleSet> which = rule_set_of(reference_set);
    ASSERT_TRUE(which) << reference_set;
    const std::string key(rule_set_key(*which));
    const auto set = prepared_rule_set(*which);
    ASSERT_TRUE(set) << key;
    auto run = evaluate_rule_set(*set, xml);
    ASSERT_TRUE(run.ok()) << entry << " " << key << ": " << run.error();
    const auto compiled = compiled_rule_set(*which);
    ASSERT_TRUE(compiled) << key;
    ASSERT_TRUE(set->queries) << key;
    EXPECT_EQ(run_text(run), run_text(evaluate_rule_set(*compiled, xml))) << entry << " " << key;
    if (*which == RuleSet::en16931_ubl || *which == RuleSet::en16931_cii ||
        entry.find("kosit-xrechnung-testsuite/") != std::string::npos) {
      EXPECT_EQ(run->compiled_queries, 0u) << entry << " " << key;
    }
    for (const RuleError& e : run->errors) ADD_FAILURE() << entry << " " << key << ": " << e.text;

    std::multiset<Failure> want;
    for (const auto& f : expected["failed"][reference_set])
      want.emplace(f["id"].get<std::string>(), plain_location(f["location"].get<std::string>()));
    std::multiset<Failure> got;
    for (const FailedAssert& f : run->failed) got.emplace(f.id, f.location);

    std::set<std::string> differing;
    for (const Failure& f : want)
      if (got.count(f) != want.count(f)) differing.insert(f.first);
    for (const Failure& f : got)
      if (got.count(f) != want.count(f)) differing.insert(f.first);
    for (const std::string& id : differing) {
      if (known_differences().known.contains({entry, key, id})) continue;
      std::string detail;
      for (const Failure& f : want)
        if (f.first == id) detail.append("\n  reference: ").append(f.second);
      for (const Failure& f : got)
        if (f.first == id) detail.append("\n  runner:    ").append(f.second);
      ADD_FAILURE() << entry << " " << key << ": " << id << detail;
    }
  }
}

struct Case {
  std::string name;   // test name
  std::string entry;  // key of the reference (a set file for unit tests)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.entry; }

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const std::string& key : reference_keys()) {
    if (key.find('#') != std::string::npos) continue;  // run with their set file
    std::string name;
    for (char c : key) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    out.push_back({name, key});
  }
  return out;
}

class OfficialRulesReference : public testing::TestWithParam<Case> {};

TEST_P(OfficialRulesReference, SameFailedAsserts) {
  const std::string& entry = GetParam().entry;
  const nlohmann::json expected = reference(entry);
  const std::string syntax = expected["syntax"];
  const std::size_t bang = entry.find('!');
  const std::string file = read_file(kSamples + entry.substr(0, bang));

  if (syntax == "cen-unit-test-set") {
    // Each test's document: the first element of the test after its assert.
    auto set = xpath::Document::parse(file);
    ASSERT_TRUE(set.ok()) << set.error().description();
    const std::vector<std::string> documents = test_docs::unit_test_documents(**set);
    for (std::size_t k = 0; k < documents.size(); ++k) {
      if (documents[k].empty()) continue;
      const std::string test_entry = entry + '#' + std::to_string(k + 1);
      ASSERT_TRUE(has_reference(test_entry)) << test_entry;
      compare_document(test_entry, reference(test_entry), documents[k]);
    }
    EXPECT_EQ(documents.size(), expected["tests"].get<std::size_t>());
    return;
  }

  if (expected["ruleSets"].empty()) return;  // no rule set applies to this document
  std::string bytes = file;
  if (bang != std::string::npos) {
    auto pdf = analyze_pdf(file);
    ASSERT_TRUE(pdf.ok()) << pdf.error();
    const std::string attachment = entry.substr(bang + 1);
    auto it = std::find_if(pdf->attachments.begin(), pdf->attachments.end(),
                           [&](const EmbeddedFile& f) { return f.name == attachment; });
    ASSERT_NE(it, pdf->attachments.end()) << attachment;
    bytes = it->data;
  }
  auto text = decode_xml_text(bytes);
  ASSERT_TRUE(text.ok()) << text.error();
  compare_document(entry, expected, *text);
}

INSTANTIATE_TEST_SUITE_P(Samples, OfficialRulesReference, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// Every accepted difference names a document and rule of the reference and a reason.
TEST(OfficialRulesReferenceList, KnownDifferencesAreReal) {
  for (const auto& [where, reason] : known_differences().known) {
    const auto& [entry, key, id] = where;
    EXPECT_TRUE(has_reference(entry)) << entry;
    EXPECT_FALSE(reason.empty()) << entry << " " << id;
  }
}

}  // namespace
}  // namespace fakturo
