// The JSON forms of the report's parts and the words of its typed values.
#include "fakturo/report/report_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fakturo/report/report_words.hpp"

namespace fakturo {
namespace {

using nlohmann::json;

// Builds findings and a summary through the report's own helpers and checks their JSON forms, then
// checks the word that json_word gives for each severity, layer and summary status listed. Most
// JSON checks compare whole objects or count the keys, so an extra or renamed key fails just as a
// wrong value does. The tests share no state; each fills its own vector or table and reads the
// result once.
TEST(FindingJson, OptionalKeysOnlyWhenPresent) {
  std::vector<Finding> f;
  push_finding(f, Severity::error, "BR-01", Layer::mandatory_terms, "BT-1", "Rechnungsnummer fehlt",
               "Tipp");
  // Both optionals are empty here, and the whole-object comparison below accepts neither a null
  // "bt" nor a null "hint": the keys have to be absent.
  push_fixed_finding(f, Severity::warning, "BR-CO-26", Layer::mandatory_terms, std::nullopt, "fest",
                     std::nullopt);
  push_finding_without_bt(f, Severity::info, "PDFA-01", Layer::pdfa, "ohne BT", "Hinweis");
  EXPECT_EQ(finding_json(f[0]), json::parse(R"({"severity":"error","rule":"BR-01",
      "layer":"Pflichtangaben","bt":"BT-1","message":"Rechnungsnummer fehlt","hint":"Tipp"})"));
  EXPECT_EQ(finding_json(f[1]), json::parse(R"({"severity":"warning","rule":"BR-CO-26",
      "layer":"Pflichtangaben","message":"fest"})"));
  EXPECT_FALSE(finding_json(f[2]).contains("bt"));
  EXPECT_EQ(finding_json(f[2])["hint"], "Hinweis");
}

// The count of a summary of unlisted findings stays out of the JSON form.
TEST(FindingJson, UnlistedCountStaysOut) {
  std::vector<Finding> findings;
  // The 10 may appear only inside the message text. A separate numeric key would make the object
  // comparison fail.
  push_unlisted_findings(findings, Severity::error, "BR-25", Layer::mandatory_terms, 10);
  EXPECT_EQ(finding_json(findings[0]), json({{"severity", "error"},
                                             {"rule", "BR-25"},
                                             {"layer", "Pflichtangaben"},
                                             {"message",
                                              "Weitere 10 Befunde zu BR-25 nicht einzeln "
                                              "aufgeführt."}}));
}

TEST(SummaryJson, Keys) {
  // One warning and nothing else must give the counts 0, 1, 0 and the status "warning". The
  // constant json cannot gain keys while it is read, so the size check at the end counts just what
  // summary_json wrote.
  const json j = summary_json(summarize_findings(
      {Finding{Severity::warning, "R", Layer::format, std::nullopt, "m", std::nullopt}}));
  EXPECT_EQ(j["errors"], 0);
  EXPECT_EQ(j["warnings"], 1);
  EXPECT_EQ(j["infos"], 0);
  EXPECT_EQ(j["status"], "warning");
  EXPECT_EQ(j["ruleSet"], std::string(check_method_description()));
  EXPECT_EQ(j.size(), 5u);
}

TEST(ReportWords, EveryValueHasItsWord) {
  struct Case {
    const char* name;
    // The view is read in the loop, after the initialiser has ended, so json_word must return text
    // that outlives its call.
    std::string_view word;
    const char* want;
  } cases[] = {
      {"error", json_word(Severity::error), "error"},
      {"warning", json_word(Severity::warning), "warning"},
      {"info", json_word(Severity::info), "info"},
      {"mandatory_terms", json_word(Layer::mandatory_terms), "Pflichtangaben"},
      {"code_lists", json_word(Layer::code_lists), "Codelisten"},
      {"vat", json_word(Layer::vat), "Umsatzsteuer"},
      {"arithmetic", json_word(Layer::arithmetic), "Rechenregeln"},
      {"xrechnung", json_word(Layer::xrechnung), "XRechnung"},
      {"format", json_word(Layer::format), "Format"},
      {"profile", json_word(Layer::profile), "Profil"},
      {"leitweg_id", json_word(Layer::leitweg_id), "Leitweg-ID"},
      {"plausibility", json_word(Layer::plausibility), "Plausibilität"},
      {"schema", json_word(Layer::schema), "XML-Schema (XSD)"},
      {"cen_rules", json_word(Layer::cen_rules), "EN 16931 (CEN)"},
      {"kosit_rules", json_word(Layer::kosit_rules), "XRechnung (KoSIT)"},
      {"pdfa", json_word(Layer::pdfa), "PDF/A-3"},
      {"hybrid", json_word(Layer::hybrid), "Hybrid"},
      {"summary_ok", json_word(SummaryStatus::ok), "ok"},
      {"summary_warning", json_word(SummaryStatus::warning), "warning"},
      {"summary_error", json_word(SummaryStatus::error), "error"},
  };
  // A string_view compared with a C string compares characters, not addresses. The name tells
  // which row failed.
  for (const Case& c : cases) EXPECT_EQ(c.word, c.want) << c.name;
}

}  // namespace
}  // namespace fakturo
