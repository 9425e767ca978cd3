// The schema check on every sample the reference lists (expected/xsd.json, the outcomes of a
// standard schema validator): the XML samples, the invoices inside the hybrid PDFs and the
// documents of the CEN unit-test sets must be found valid or invalid as the reference says,
// and get no schema check where it names no schema. Accepted differences stand in
// data/xsd_known_differences.txt with their reasons.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/reading/text_decoding.hpp"
#include "fakturo/schema_check/xsd_check.hpp"
#include "fakturo/testing/read_file.hpp"
#include "fakturo/testing/test_documents.hpp"

namespace fakturo {
namespace {

using fakturo::test_io::read_file;

const std::string kSamples = std::string(FAKTURO_SAMPLES_DIR) + "/";

// "key<TAB>reason" per line; '#' starts a comment line.
std::map<std::string, std::string> known_differences() {
  std::map<std::string, std::string> known;
  std::istringstream in(
      read_file(std::string(FAKTURO_TEST_DATA_DIR) + "/xsd_known_differences.txt"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    known[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
  }
  return known;
}

const nlohmann::json& reference() {
  static const nlohmann::json r = nlohmann::json::parse(read_file(kSamples + "expected/xsd.json"));
  return r;
}

// What the check says of one document: none, valid, invalid, or the error text.
std::string outcome_of(std::string_view text) {
  const std::optional<SchemaCheck> check = validate_invoice_schema(text);
  if (!check) return "none";
  if (const auto* error = std::get_if<std::string>(&check->result)) return "error: " + *error;
  const auto& list = std::get<std::vector<SchemaViolation>>(check->result);
  if (list.empty()) return "valid";
  return "invalid: " + list.front().text;
}

std::string expected_outcome(const nlohmann::json& entry) {
  if (entry["valid"].is_null()) return "none";
  return entry["valid"].get<bool>() ? "valid" : "invalid";
}

bool agrees(const std::string& got, const std::string& want) {
  return got == want || (want == "invalid" && got.starts_with("invalid: "));
}

class XsdSamples : public testing::TestWithParam<const char*> {};

TEST_P(XsdSamples, SameValidityAsTheReference) {
  const bool from_pdf = std::string_view(GetParam()) == "pdf";
  const std::map<std::string, std::string> known = known_differences();
  std::size_t compared = 0;
  for (const auto& [key, entry] : reference().items()) {
    if (key.find('#') != std::string::npos) continue;  // documents inside CEN unit-test sets
    const std::size_t bang = key.find('!');
    if ((bang != std::string::npos) != from_pdf) continue;
    std::string bytes = read_file(kSamples + key.substr(0, bang));
    if (from_pdf) {
      auto pdf = analyze_pdf(bytes);
      ASSERT_TRUE(pdf.ok()) << key << ": " << pdf.error();
      const std::string name = key.substr(bang + 1);
      auto it = std::find_if(pdf->attachments.begin(), pdf->attachments.end(),
                             [&](const EmbeddedFile& f) { return f.name == name; });
      ASSERT_NE(it, pdf->attachments.end()) << key;
      bytes = it->data;
    }
    auto text = decode_xml_text(bytes);
    const std::string got = text.ok() ? outcome_of(*text) : "none";
    const std::string want = expected_outcome(entry);
    ++compared;
    const bool same = agrees(got, want);
    if (known.count(key)) {
      EXPECT_FALSE(same) << key << " is listed as a known difference but agrees now";
      continue;
    }
    EXPECT_TRUE(same) << key << "\n  reference: " << want << "\n  check:     " << got;
  }
  EXPECT_GT(compared, from_pdf ? 80u : 300u);
}

// Each test of a set holds its document as the first element after its assert.
TEST(XsdUnitTestDocuments, SameValidityAsTheReference) {
  const std::map<std::string, std::string> known = known_differences();
  std::size_t compared = 0;
  for (const auto& [key, entry] : reference().items()) {
    if (!entry.value("note", std::string()).starts_with("CEN unit-test set")) continue;
    auto set = xpath::Document::parse(read_file(kSamples + key));
    ASSERT_TRUE(set.ok()) << key << ": " << set.error().description();
    const std::vector<std::string> documents = test_docs::unit_test_documents(**set);
    for (std::size_t k = 0; k < documents.size(); ++k) {
      if (documents[k].empty()) continue;
      const std::string test_key = key + '#' + std::to_string(k + 1);
      ASSERT_TRUE(reference().contains(test_key)) << test_key;
      const std::string got = outcome_of(documents[k]);
      const std::string want = expected_outcome(reference()[test_key]);
      ++compared;
      if (known.count(test_key)) {
        EXPECT_FALSE(agrees(got, want)) << test_key << " is listed but agrees now";
      } else {
        EXPECT_TRUE(agrees(got, want))
            << test_key << "\n  reference: " << want << "\n  check:     " << got;
      }
    }
  }
  EXPECT_GT(compared, 700u);
}

INSTANTIATE_TEST_SUITE_P(Samples, XsdSamples, testing::Values("xml", "pdf"),
                         [](const auto& info) { return std::string(info.param); });

TEST(XsdSamplesList, KnownDifferencesAreReal) {
  for (const auto& [key, reason] : known_differences()) {
    EXPECT_TRUE(reference().contains(key)) << key;
    EXPECT_FALSE(reason.empty()) << key;
  }
}

}  // namespace
}  // namespace fakturo
