// The published example invoices that the official rules pass raise no error of the
// profile, mandatory-term, date, code-list and electronic-address rules.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fakturo/cii_reader.hpp"
#include "fakturo/text_decoding.hpp"
#include "fakturo/ubl_reader.hpp"
#include "fakturo/xml_check.hpp"
#include "fakturo/xml_parse.hpp"
#include "plausibility_fixture.hpp"

namespace fakturo {
namespace {

const std::set<std::string> kRulesUnderTest = {"PARSE",          "PROFIL",
                                               "BR-DE-21",       "ZF1",
                                               "BR-01",          "BR-02",
                                               "BR-03",          "BR-04",
                                               "BR-05",          "BR-06",
                                               "BR-07",          "BR-08",
                                               "BR-09",          "BR-10",
                                               "BR-11",          "BR-12",
                                               "BR-13",          "BR-14",
                                               "BR-15",          "BR-16",
                                               "FORMAT-DATE",    "BR-29",
                                               "BR-CO-3",        "BR-CL-04",
                                               "BR-CL-05",       "BR-53",
                                               "BR-CL-14",       "BR-CL-01",
                                               "BR-CL-17",       "BR-62/63",
                                               "BR-CL-25",       "EAS-EM",
                                               "LEITWEG-FORMAT", "LEITWEG-PRÜFZIFFER"};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Invoices of the CEN artefacts and the KoSIT test suite whose reference outcome lists no
// failed assert of any rule set.
std::vector<std::string> clean_examples() {
  const std::string samples = FAKTURO_SAMPLES_DIR;
  const auto outcomes = nlohmann::json::parse(read_file(samples + "/expected/rules.json"));
  std::vector<std::string> paths;
  for (const auto& [path, outcome] : outcomes.items()) {
    if (!path.starts_with("xml/") || path.find("/unit-tests/") != std::string::npos) continue;
    if (path.find("/cen-en16931/") == std::string::npos &&
        path.find("/kosit-xrechnung-testsuite/") == std::string::npos)
      continue;
    const std::string syntax = outcome.value("syntax", "");
    if (syntax != "ubl-invoice" && syntax != "ubl-creditnote" && syntax != "cii-d16b") continue;
    bool clean = true;
    for (const auto& [rule_set, failed] : outcome.at("failed").items()) clean &= failed.empty();
    if (clean) paths.push_back(samples + "/" + path);
  }
  return paths;
}

// The model as the XML check entry hands it to the rules: read, then the format classified.
base::Result<InvoiceModel, std::string> read_invoice(const std::string& bytes) {
  auto text = decode_xml_text(bytes);
  if (!text) return base::Err(text.error());
  auto doc = parse_xml(*text);
  if (!doc) return base::Err(doc.error());
  const xpath::Node root = (*doc)->document_element();
  InvoiceModel model;
  model.format.root_namespace = std::string(root.namespace_uri());
  FieldCollector fc;
  if (root.local_name() == "Invoice" || root.local_name() == "CreditNote") {
    model.format.syntax = "UBL";
    model.format.document = std::string(root.local_name());
    read_ubl(root, fc, model);
  } else if (root.local_name() == "CrossIndustryInvoice") {
    model.format.syntax = "CII";
    model.format.document = "Invoice";
    read_cii(root, fc, model);
  } else {
    return base::Err(std::string("not an invoice root"));
  }
  model.fields = std::move(fc.fields);
  classify_format(model.format);
  return model;
}

TEST(PlausibilitySamplesTest, CleanExamplesRaiseNoError) {
  const std::vector<std::string> paths = clean_examples();
  ASSERT_GE(paths.size(), 60u);
  for (const std::string& path : paths) {
    const auto model = read_invoice(read_file(path));
    ASSERT_TRUE(model.ok()) << path << ": " << model.error();
    std::vector<Finding> errors;
    for (const Finding& f : testing::run_rules(*model))
      if (f.severity == "error" && kRulesUnderTest.count(f.rule)) errors.push_back(f);
    EXPECT_TRUE(errors.empty()) << path << testing::describe(errors);
  }
}

}  // namespace
}  // namespace fakturo
