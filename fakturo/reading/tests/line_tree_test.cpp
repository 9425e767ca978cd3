// Large line trees as the readers read them, pinned by digest: CII lines arranged by their
// ParentLineIDs (chains past the deepest nesting, wide levels, repeated ids, forward and own
// references) and UBL sub-lines (deep, wide, mixed), with their field lists. The digests were
// taken from the readers that first passed the unit tests of the parent search; a reader that
// builds the tree or the field paths another way must give the same text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/sha256.hpp"
#include "fakturo/reading/cii_reader.hpp"
#include "fakturo/reading/ubl_reader.hpp"
#include "fakturo/reading/xml_parse.hpp"

namespace fakturo {
namespace {

constexpr const char* kCiiOpen =
    "<rsm:CrossIndustryInvoice"
    " xmlns:rsm='urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100'"
    " xmlns:ram='urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:"
    "100'><rsm:SupplyChainTradeTransaction>";
constexpr const char* kCiiClose =
    "<ram:ApplicableHeaderTradeAgreement/></rsm:SupplyChainTradeTransaction>"
    "</rsm:CrossIndustryInvoice>";

// One CII line item with its id, its parent's id (none when empty) and a few terms.
std::string cii_item(const std::string& id, const std::string& parent) {
  std::string s = "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument>";
  s += "<ram:LineID>" + id + "</ram:LineID>";
  if (!parent.empty()) s += "<ram:ParentLineID>" + parent + "</ram:ParentLineID>";
  s += "</ram:AssociatedDocumentLineDocument><ram:SpecifiedTradeProduct><ram:Name>N" + id +
       "</ram:Name></ram:SpecifiedTradeProduct><ram:SpecifiedLineTradeSettlement>"
       "<ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>1"
       "</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation>"
       "</ram:SpecifiedLineTradeSettlement></ram:IncludedSupplyChainTradeLineItem>";
  return s;
}

// A CII invoice of `count` line items; `spec` gives the id and the parent id of item i.
std::string cii_lines(std::size_t count,
                      const std::function<std::pair<std::string, std::string>(std::size_t)>& spec) {
  std::string xml = kCiiOpen;
  for (std::size_t i = 0; i < count; ++i) {
    const auto [id, parent] = spec(i);
    xml += cii_item(id, parent);
  }
  return xml + kCiiClose;
}

// A UBL line with its sub-lines: each node of the shape is "(" sub-lines ")".
std::string ubl_line(const std::string& shape, std::size_t& at, std::size_t& number, bool top) {
  const std::string tag = top ? "cac:InvoiceLine" : "cac:SubInvoiceLine";
  const std::string n = std::to_string(++number);
  std::string s = "<" + tag + "><cbc:ID>L" + n +
                  "</cbc:ID><cbc:InvoicedQuantity unitCode='C62'>1</cbc:InvoicedQuantity>"
                  "<cac:Item><cbc:Name>N" +
                  n + "</cbc:Name></cac:Item>";
  ++at;  // "("
  while (at < shape.size() && shape[at] == '(') s += ubl_line(shape, at, number, false);
  ++at;  // ")"
  return s + "</" + tag + ">";
}

std::string ubl_lines(const std::string& shape) {
  std::string xml =
      "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'"
      " xmlns:cac='urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2'"
      " xmlns:cbc='urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2'>"
      "<cbc:ID>R1</cbc:ID>";
  std::size_t at = 0;
  std::size_t number = 0;
  while (at < shape.size()) xml += ubl_line(shape, at, number, true);
  return xml + "</Invoice>";
}

std::string repeated(const std::string& part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// Everything read that the lines and the fields carry, as text.
std::string read_text(const std::string& xml) {
  auto doc = parse_xml(xml);
  if (!doc) return "parse: " + doc.error();
  InvoiceModel model;
  FieldCollector fc;
  const xpath::Node root = (*doc)->document_element();
  if (root.local_name() == "Invoice") {
    read_ubl(root, fc, model);
  } else {
    read_cii(root, fc, model);
  }
  model.fields = std::move(fc.fields);
  std::string out;
  // Pre-order with the depth of each line.
  std::vector<std::pair<const InvoiceLine*, std::size_t>> stack;
  for (auto it = model.lines.rbegin(); it != model.lines.rend(); ++it) stack.push_back({&*it, 1});
  while (!stack.empty()) {
    const auto [line, depth] = stack.back();
    stack.pop_back();
    out += std::to_string(depth) + " " + line->place.value_or("-") + " " + line->id.value_or("-") +
           " " + line->parent_line_id.value_or("-") + " " + line->name.value_or("-") + " " +
           line->net_amount.value_or("-") + "\n";
    for (auto it = line->sub_lines.rbegin(); it != line->sub_lines.rend(); ++it) {
      stack.push_back({&*it, depth + 1});
    }
  }
  for (const InvoiceField& f : model.fields) {
    out += std::string(f.bt) + "|" + std::string(f.label) + "|" + f.value + "|" +
           std::string(f.path) + "|" + f.context.value_or("-") + "\n";
  }
  for (const std::string& w : model.parse_warnings) out += "warning " + w + "\n";
  return out;
}

TEST(LineTrees, ReadAsPinned) {
  struct Case {
    const char* name;
    std::string xml;
    const char* digest;
  };
  const Case cases[] = {
      {"cii chain past the deepest nesting",
       cii_lines(1000,
                 [](std::size_t i) {
                   return std::pair{std::to_string(i), i ? std::to_string(i - 1) : ""};
                 }),
       "2003de67283cba155a75d72deb4d417c755e1054bd7db10992b3799ba03a2258"},
      {"cii wide level",
       cii_lines(5001,
                 [](std::size_t i) {
                   return std::pair{std::to_string(i), i ? std::string("0") : ""};
                 }),
       "d4ee70fec43770ed69d66655096dcc0c8061ea59f6739769a15430179501b44a"},
      {"cii deep and wide",
       cii_lines(
           3000,
           [](std::size_t i) {
             return std::pair{std::to_string(i), i ? std::to_string(i * 2654435761u % i) : ""};
           }),
       "97f5a6b98c019de90c6e06476156403d662e5df6867e21022fbf1da07acb690d"},
      {"cii repeated ids",
       cii_lines(2000,
                 [](std::size_t i) {
                   return std::pair{std::to_string(i % 7), i % 3 ? std::to_string(i % 5) : ""};
                 }),
       "0c990a253332ad33b6741bd44380ec2deb3fa24993f5258d4e1cdd10204d2848"},
      {"cii forward and own references",
       cii_lines(500,
                 [](std::size_t i) {
                   return std::pair{std::to_string(i), std::to_string(i % 2 ? i + 1 : i)};
                 }),
       "26010d3f692159be4f5462954577030f9fe9380cea2b7ed9a0885c54b171cb01"},
      {"cii ids with white space and empty ids",
       cii_lines(300,
                 [](std::size_t i) {
                   return std::pair{i % 4 == 3 ? std::string(" ")
                                               : std::string(" ") + std::to_string(i / 2) + "\n",
                                    i % 2 ? std::to_string(i / 4) : ""};
                 }),
       "62184a161d6d9bf7760186b95c8fb75337d8a0b676aaa0c9240e2309c349c332"},
      {"ubl sub-lines past the deepest nesting",
       ubl_lines(repeated("(", 40) + repeated(")", 40) + "()"),
       "c2122c7e480623d35d9fee35e71e2c3078314ae2168864de886ac989e4978c20"},
      {"ubl wide sub-lines", ubl_lines(std::string("(") + repeated("()", 3000) + ")()"),
       "44b44d61ac0fb5c2da9bef46fb91cc9d12cbc0fb7920713a85da94f7247b1093"},
      {"ubl deep and wide",
       ubl_lines(repeated(
           std::string("(") + repeated(std::string("(") + repeated("(()())", 5) + ")", 10) + ")",
           20)),
       "30678ffa7c446d61d8da1091ba3b0c3053162e09da59278aeb430a3d95b13864"},
  };
  for (const Case& c : cases) {
    const std::string text = read_text(c.xml);
    EXPECT_EQ(base::sha256_hex(text), c.digest) << c.name << "\n" << text.substr(0, 2000);
  }
}

}  // namespace
}  // namespace fakturo
