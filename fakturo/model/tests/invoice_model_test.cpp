#include "fakturo/model/invoice_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakturo/model/invoice_json.hpp"

namespace fakturo {
namespace {

using nlohmann::json;

// The JSON form of a new model, written out from the record definitions: every optional text
// null, every list empty, nested records as objects, optional records null.
TEST(InvoiceJson, EmptyModelHasEveryKey) {
  const json address = json::parse(R"({"line1":null,"line2":null,"line3":null,"city":null,
      "postcode":null,"subdivision":null,"country":null})");
  const json contact = json::parse(R"({"name":null,"phone":null,"email":null})");
  json party = json::parse(R"({"name":null,"tradingName":null,"ids":[],"legalId":null,
      "vatId":null,"taxRegId":null,"legalInfo":null,"endpoint":null})");
  party["address"] = address;
  party["contact"] = contact;
  json expected = json::parse(R"({
    "format":{"syntax":"","document":"","standard":"","version":null,"profile":null,
              "customizationId":null,"businessProcess":null,"rootNamespace":"","label":"",
              "einvoiceCapable":false,"extension":false},
    "number":null,"issueDate":null,"typeCode":null,"currency":null,"taxCurrency":null,
    "taxPointDate":null,"taxPointCode":null,"buyerReference":null,"projectRef":null,
    "contractRef":null,"orderRef":null,"salesOrderRef":null,"receivingAdviceRef":null,
    "despatchAdviceRef":null,"tenderRef":null,"invoicedObject":null,"buyerAccountingRef":null,
    "notes":[],"preceding":[],"payee":null,"taxRepresentative":null,
    "delivery":{"name":null,"locationId":null,"date":null},
    "invoicingPeriod":{"start":null,"end":null},
    "payment":{"means":[],"remittanceInfo":null,"creditorId":null,"terms":[],"dueDate":null},
    "allowancesCharges":[],
    "totals":{"lineTotal":null,"allowanceTotal":null,"chargeTotal":null,"taxExclusive":null,
              "taxTotal":null,"taxTotalTaxCurrency":null,"taxInclusive":null,"prepaid":null,
              "rounding":null,"payable":null},
    "vat":[],"attachments":[],"lines":[],"fields":[],"parseWarnings":[]})");
  expected["seller"] = party;
  expected["buyer"] = party;
  expected["delivery"]["address"] = address;
  EXPECT_EQ(json(InvoiceModel{}), expected);
}

TEST(InvoiceJson, RecordsWithOptionalKeysAndHiddenFields) {
  InvoiceModel m;
  m.format.customization_id = "urn:cen.eu:en16931:2017";
  m.format.customization_id_raw = " urn:cen.eu:en16931:2017 ";
  m.seller.ids = {{"4711", std::nullopt}, {"0088:123", "0088"}};
  m.payee = Party{};
  m.payee->name = "Zahlstelle";
  InvoiceAttachment by_uri;
  by_uri.uri = "https://example.org/a.pdf";
  m.attachments.push_back(by_uri);
  InvoiceAttachment embedded;
  embedded.filename = "a.pdf";
  embedded.size = 3;
  embedded.sha256 = "ab";
  embedded.has_content = true;
  m.attachments.push_back(embedded);
  InvoiceLine line;
  line.id = "1";
  line.parent_line_id = "0";
  line.standard_id = Identifier{"4000001000005", "0160"};
  line.classifications = {{"123", std::nullopt}};
  line.attributes = {{"Farbe", ""}};
  line.allowances_charges.push_back(AllowanceCharge{true, "5.00", {}, {}, {}, {}, {}, {}});
  m.lines.push_back(line);
  m.fields.push_back({"BT-1", "Rechnungsnummer", "R-1", "/Invoice/cbc:ID", std::nullopt});
  m.fields.push_back(
      {"BT-126", "Position – Nummer", "1", "/Invoice/cac:InvoiceLine/cbc:ID", "Position 1"});

  const json j = m;
  EXPECT_EQ(j["format"]["customizationId"], "urn:cen.eu:en16931:2017");
  EXPECT_FALSE(j["format"].contains("customizationIdRaw"));
  EXPECT_EQ(j["seller"]["ids"], json::parse(R"([{"value":"4711"},
                                               {"value":"0088:123","scheme":"0088"}])"));
  EXPECT_EQ(j["payee"]["name"], "Zahlstelle");
  EXPECT_TRUE(j["payee"]["ids"].is_array());
  EXPECT_EQ(j["attachments"][0], json::parse(R"({"id":null,"description":null,
      "uri":"https://example.org/a.pdf","filename":null,"mime":null,"size":null,"sha256":null,
      "hasContent":false})"));
  EXPECT_EQ(j["attachments"][1]["size"], 3);
  EXPECT_EQ(j["attachments"][1]["hasContent"], true);

  const json& l = j["lines"][0];
  EXPECT_FALSE(l.contains("parentLineId"));
  EXPECT_EQ(l["subLines"], json::array());
  EXPECT_EQ(l["period"], json::parse(R"({"start":null,"end":null})"));
  EXPECT_EQ(l["standardId"], json::parse(R"({"value":"4000001000005","scheme":"0160"})"));
  EXPECT_EQ(l["classifications"], json::parse(R"([{"value":"123"}])"));
  EXPECT_EQ(l["attributes"], json::parse(R"([{"name":"Farbe","value":""}])"));
  EXPECT_EQ(l["allowancesCharges"][0]["isCharge"], true);
  EXPECT_EQ(l["allowancesCharges"][0]["amount"], "5.00");
  EXPECT_EQ(l["statusReason"], nullptr);
  EXPECT_EQ(l.size(), 27u);  // 28 fields less parentLineId

  EXPECT_EQ(j["fields"][0], json::parse(R"({"bt":"BT-1","label":"Rechnungsnummer",
                                           "value":"R-1","path":"/Invoice/cbc:ID"})"));
  EXPECT_EQ(j["fields"][1]["context"], "Position 1");
}

// A field's context compares by its text, whether the text is shared or not, and an absent one
// only equals an absent one.
TEST(FieldContext, ComparesByText) {
  const FieldContext shared("Position 3");
  struct Case {
    const char* name;
    FieldContext a, b;
    bool equal;
  };
  const Case cases[] = {
      {"both_absent", {}, std::nullopt, true},
      {"absent_and_empty", {}, FieldContext(""), false},
      {"one_text_shared", shared, shared, true},
      {"same_text_apart", shared, FieldContext("Position 3"), true},
      {"other_text", shared, FieldContext("Position 3.1"), false},
      {"present_and_absent", shared, {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    EXPECT_EQ(c.b == c.a, c.equal) << c.name;
    if (c.b) {
      EXPECT_EQ(c.a == *c.b, c.equal) << c.name;
      EXPECT_EQ(c.a == c.b->c_str(), c.equal) << c.name;
      EXPECT_EQ(c.a == std::string_view(*c.b), c.equal) << c.name;
    }
  }
  EXPECT_EQ(FieldContext().value_or("-"), "-");
  EXPECT_EQ(shared.value_or("-"), "Position 3");
  FieldContext copy = shared;
  EXPECT_EQ(&*copy, &*shared);  // a copy shares the text
  copy.reset();
  EXPECT_FALSE(copy);
  EXPECT_EQ(*shared, "Position 3");
}

InvoiceLine line_with_id(const std::string& id) {
  InvoiceLine l;
  l.id = id;
  return l;
}

std::vector<std::string> flattened_ids(const std::vector<InvoiceLine>& lines) {
  std::vector<const InvoiceLine*> flat;
  flatten_lines(lines, flat);
  std::vector<std::string> ids;
  for (const InvoiceLine* l : flat) ids.push_back(l->id.value_or("?"));
  return ids;
}

TEST(FlattenLines, PreOrderEachLineBeforeItsSubLines) {
  std::vector<InvoiceLine> lines{line_with_id("1"), line_with_id("2")};
  lines[0].sub_lines = {line_with_id("1.1"), line_with_id("1.2")};
  lines[0].sub_lines[0].sub_lines = {line_with_id("1.1.1")};
  EXPECT_EQ(flattened_ids(lines), (std::vector<std::string>{"1", "1.1", "1.1.1", "1.2", "2"}));
  EXPECT_TRUE(flattened_ids({}).empty());

  // Appends behind what the caller's list already holds.
  InvoiceLine before = line_with_id("x");
  std::vector<const InvoiceLine*> out{&before};
  flatten_lines(lines, out);
  EXPECT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0], &before);
  EXPECT_EQ(out[1], &lines[0]);
}

TEST(FlattenLines, ChainOfNestedSubLines) {
  std::vector<InvoiceLine> lines{line_with_id("a")};
  lines[0].sub_lines = {line_with_id("b")};
  lines[0].sub_lines[0].sub_lines = {line_with_id("c")};
  lines[0].sub_lines[0].sub_lines[0].sub_lines = {line_with_id("d")};
  EXPECT_EQ(flattened_ids(lines), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(SyntaxCode, Texts) {
  EXPECT_EQ(syntax_code_text(SyntaxCode::ubl), "UBL");
  EXPECT_EQ(syntax_code_text(SyntaxCode::ubl_credit_note), "UBL-CN");
  EXPECT_EQ(syntax_code_text(SyntaxCode::cii), "CII");
  EXPECT_EQ(syntax_code_text(SyntaxCode::zf1), "ZF1");
}

}  // namespace
}  // namespace fakturo
