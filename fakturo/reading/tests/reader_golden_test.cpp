// Golden tests of the readers: official sample invoices of each syntax, read into the model,
// compared with the JSON form written by hand from the sample (fakturo/reading/tests/data/golden).
//
// The golden files leave out what is absent: every null member and every empty list is pruned
// from the model's JSON before the comparison (empty objects stay, so an absent payee and an
// empty one differ). The full key set of every record is checked by the invoice JSON tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fakturo/model/invoice_json.hpp"
#include "fakturo/reading/cii_reader.hpp"
#include "fakturo/reading/text_decoding.hpp"
#include "fakturo/reading/ubl_reader.hpp"
#include "fakturo/reading/xml_parse.hpp"
#include "fakturo/testing/read_file.hpp"

namespace fakturo {
namespace {

using fakturo::test_io::read_file;

namespace fs = std::filesystem;
using nlohmann::json;

json pruned(const json& j) {
  if (j.is_object()) {
    json out = json::object();
    for (const auto& [k, v] : j.items()) {
      if (v.is_null() || (v.is_array() && v.empty())) continue;
      out[k] = pruned(v);
    }
    return out;
  }
  if (j.is_array()) {
    json out = json::array();
    for (const json& v : j) out.push_back(pruned(v));
    return out;
  }
  return j;
}

// What the XML check entry does before and after the reader: the format's syntax, document and
// root namespace from the root element, then the fields moved into the model.
InvoiceModel read_invoice(const std::string& bytes) {
  auto text = decode_xml_text(bytes);
  EXPECT_TRUE(text.ok());
  auto doc = parse_xml(*text);
  EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error());
  InvoiceModel model;
  if (!doc.ok()) return model;
  const xpath::Node root = (*doc)->document_element();
  model.format.root_namespace = std::string(root.namespace_uri());
  FieldCollector fc;
  const std::string_view local = root.local_name();
  if (local == "Invoice" || local == "CreditNote") {
    model.format.syntax = Syntax::ubl;
    model.format.document =
        local == "CreditNote" ? DocumentKind::credit_note : DocumentKind::invoice;
    read_ubl(root, fc, model);
  } else {
    model.format.syntax = local == "CrossIndustryDocument" ? Syntax::zugferd1 : Syntax::cii;
    model.format.document = DocumentKind::invoice;
    read_cii(root, fc, model);
  }
  EXPECT_FALSE(fc.context.has_value());
  model.fields = std::move(fc.fields);
  return model;
}

class ReaderGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(ReaderGolden, WholeModelAndFieldList) {
  const fs::path golden_path = fs::path(FAKTURO_TEST_DATA_DIR) / "golden" / GetParam();
  const json golden = json::parse(read_file(golden_path));
  const std::string source = golden["source"].get<std::string>();
  const InvoiceModel model = read_invoice(read_file(fs::path(FAKTURO_SAMPLES_DIR) / source));
  const json actual = pruned(json(model));
  const json& expected = golden["invoice"];

  // Field by field first, so that a difference names the field.
  const json& fields = actual["fields"];
  const json& want = expected["fields"];
  for (std::size_t i = 0; i < std::min(fields.size(), want.size()); ++i) {
    EXPECT_EQ(fields[i], want[i]) << "field " << i;
  }
  EXPECT_EQ(fields.size(), want.size());
  for (const auto& [key, value] : expected.items()) {
    if (key != "fields") {
      EXPECT_EQ(actual.value(key, json()), value) << key;
    }
  }
  EXPECT_TRUE(actual == expected) << json::diff(expected, actual).dump(1);
}

INSTANTIATE_TEST_SUITE_P(Samples, ReaderGolden,
                         ::testing::Values("cen-ubl-creditnote1.json", "kosit-ubl-01.04a.json",
                                           "cen-cii-example6.json", "kosit-cii-01.04a.json",
                                           "zugferd1-konik-acme42.json",
                                           "kosit-ubl-04.02a-sublines.json",
                                           "zugferd1-intarsys-sepa.json"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.size() - 5);  // ".json"
                           for (char& c : name) {
                             if (c == '-' || c == '.') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace fakturo
