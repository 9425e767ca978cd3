// Build step: compiles the embedded rule files and the queries their runs make, and writes one
// rule image per rule set (rule_image.hpp) into the folder given, as <key>.rules.
//
//   fakturo_prepare_rules <folder>
//
// The queries are those of runs on small invoices of each syntax: an empty one and one with
// the elements that global variables bind as nodes (currency codes), so that their prologs
// are those of typical invoices. Values computed per invoice (countries, the profile, flags)
// stay open in the stored queries; a run on an invoice whose variables are of another kind
// compiles the few queries it lacks itself.
//
// The program reads its embedded images checking their bounds, not their checksums: each image
// is checked whole here, every query loaded once, before it is written.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fakturo/official/rule_image.hpp"
#include "fakturo/official/schematron_run.hpp"
#include "xpath/query_image.hpp"

namespace {

constexpr const char* kUbl[] = {
    "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'/>",
    "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2' "
    "xmlns:cbc='urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2'>"
    "<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode></Invoice>",
};
constexpr const char* kCii[] = {
    "<rsm:CrossIndustryInvoice "
    "xmlns:rsm='urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100'/>",
    "<rsm:CrossIndustryInvoice "
    "xmlns:rsm='urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100' "
    "xmlns:ram='urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:"
    "100'><rsm:SupplyChainTradeTransaction><ram:ApplicableHeaderTradeSettlement>"
    "<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>"
    "</ram:ApplicableHeaderTradeSettlement></rsm:SupplyChainTradeTransaction>"
    "</rsm:CrossIndustryInvoice>",
    "<rsm:CrossIndustryInvoice "
    "xmlns:rsm='urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100' "
    "xmlns:ram='urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:"
    "100'><rsm:SupplyChainTradeTransaction><ram:ApplicableHeaderTradeSettlement>"
    "<ram:TaxCurrencyCode>EUR</ram:TaxCurrencyCode>"
    "<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>"
    "</ram:ApplicableHeaderTradeSettlement></rsm:SupplyChainTradeTransaction>"
    "</rsm:CrossIndustryInvoice>",
};

// The rule sets of CII are prepared on CII invoices, those of UBL on UBL invoices.
bool reads_cii(fakturo::RuleSet rule_set) {
  switch (rule_set) {
    case fakturo::RuleSet::en16931_cii:
    case fakturo::RuleSet::xrechnung_cii:
      return true;
    case fakturo::RuleSet::en16931_ubl:
    case fakturo::RuleSet::xrechnung_ubl:
      return false;
  }
  return false;
}

bool prepare(fakturo::RuleSet rule_set, const std::string& folder) {
  const std::string key(fakturo::rule_set_key(rule_set));
  auto set = fakturo::compile_rule_set(rule_set);
  if (!set) {
    std::fprintf(stderr, "%s: %s\n", key.c_str(), set.error().c_str());
    return false;
  }
  const bool cii = reads_cii(rule_set);
  std::vector<fakturo::RuleQueryText> texts;
  for (const char* xml : cii ? std::vector<const char*>(std::begin(kCii), std::end(kCii))
                             : std::vector<const char*>(std::begin(kUbl), std::end(kUbl))) {
    auto tree = fakturo::parse_rule_document(xml);
    if (!tree) {
      std::fprintf(stderr, "%s: %s\n", key.c_str(), tree.error().c_str());
      return false;
    }
    for (fakturo::RuleQueryText& t : fakturo::rule_set_query_texts(**set, **tree))
      texts.push_back(std::move(t));
  }
  auto queries = fakturo::prepare_rule_set_queries(**set, texts);
  if (!queries) {
    std::fprintf(stderr, "%s: %s\n", key.c_str(), queries.error().c_str());
    return false;
  }
  const std::string image = fakturo::write_rule_image(**set, *queries);
  auto read = fakturo::read_rule_image(image);
  if (!read || !(*read)->queries) {
    std::fprintf(stderr, "%s: the image does not read back\n", key.c_str());
    return false;
  }
  xpath::QueryLoader loader(*(*read)->queries, std::make_shared<xpath::NameTable>());
  for (std::size_t i = 0; i < (*read)->queries->size(); ++i) {
    if (!loader.load(i)) {
      std::fprintf(stderr, "%s: query %zu does not load back\n", key.c_str(), i);
      return false;
    }
  }
  const std::string path = folder + "/" + key + ".rules";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fakturo_prepare_rules <folder>\n");
    return 2;
  }
  for (const fakturo::RuleSet rule_set : fakturo::kRuleSets) {
    if (!prepare(rule_set, argv[1])) return 1;
  }
  return 0;
}
