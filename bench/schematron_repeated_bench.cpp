// The published rules on repeated elements that they compare with each other, at four sizes
// each, so that a cost that grows faster than the input shows (the complexity fit at the end of
// each family): VAT breakdowns that each sum the lines of their rate (UBL and CII), attachments
// that each compare their file name with all before them (UBL and CII), payment means codes
// against all codes before them, and invoice lines nested in each other. Evaluation only, on
// the calling thread: the invoice parsed, then both rule sets of its syntax evaluated.
//
//   schematron_repeated_bench --benchmark_filter=VatRates
//   schematron_repeated_bench --benchmark_filter=NestedLines
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "fakturo/official/schematron_run.hpp"

namespace {

// Text builders make one invoice of a chosen size, and evaluate() times the parsing and rule
// evaluation of that text. The line builders feed the family builders, which put a fixed head, the
// repeated elements and the closing tags together by plain concatenation, so the order of the
// pieces in the code is the order in the document. Each benchmark function pairs one family
// builder with the rule sets of the same syntax. The registrations at the end supply the sizes,
// which reach the builders through the benchmark state.
constexpr const char* kUblHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ubl:Invoice xmlns:ubl=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
    "xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\" "
    "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">"
    "<cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0"
    "</cbc:CustomizationID><cbc:ID>R-1</cbc:ID><cbc:IssueDate>2024-03-05</cbc:IssueDate>"
    "<cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>"
    "<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>"
    "<cbc:BuyerReference>04011000-12345-03</cbc:BuyerReference>";

constexpr const char* kCiiHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rsm:CrossIndustryInvoice "
    "xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\" "
    "xmlns:ram=\"urn:un:unece:uncefact:data:standard:"
    "ReusableAggregateBusinessInformationEntity:100\" "
    "xmlns:udt=\"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100\">"
    "<rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>"
    "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0</ram:ID>"
    "</ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext>"
    "<rsm:ExchangedDocument><ram:ID>R-2</ram:ID><ram:TypeCode>380</ram:TypeCode>"
    "<ram:IssueDateTime><udt:DateTimeString format=\"102\">20240305</udt:DateTimeString>"
    "</ram:IssueDateTime></rsm:ExchangedDocument><rsm:SupplyChainTradeTransaction>";

// A rate of its own per number: 0.001, 0.002, ...
std::string rate(std::size_t i) {
  // The remainder has at most three digits, so the zero count below cannot go under zero. For
  // example, 7 gives "0.007", 1000 gives "1.000" and 2500 gives "2.500". The fixed three decimals
  // keep the text of each number different from that of every other.
  std::string fraction = std::to_string(i % 1000);
  return std::to_string(i / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction;
}

// With close false the line element stays open after its price, so that the next line can be
// placed inside it. The caller then owes one end tag per open line. Quantity, price and amount are
// fixed, and only the number and the VAT rate vary.
std::string ubl_line(std::size_t i, const std::string& percent, bool close = true) {
  std::string s = "<cac:InvoiceLine><cbc:ID>" + std::to_string(i) +
                  "</cbc:ID><cbc:InvoicedQuantity unitCode=\"C62\">1</cbc:InvoicedQuantity>"
                  "<cbc:LineExtensionAmount currencyID=\"EUR\">1.00</cbc:LineExtensionAmount>"
                  "<cac:Item><cbc:Name>A</cbc:Name><cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID>"
                  "<cbc:Percent>" +
                  percent +
                  "</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>"
                  "</cac:ClassifiedTaxCategory></cac:Item><cac:Price><cbc:PriceAmount "
                  "currencyID=\"EUR\">1.00</cbc:PriceAmount></cac:Price>";
  return close ? s + "</cac:InvoiceLine>" : s;
}

// The head goes before the monetary total and the body after it, as UBL orders its elements:
// references, payment means and tax totals come first, invoice lines last. The payable amount
// stays 1.00 whatever the number of lines, since evaluate() looks at whether a run completes and
// how many checks it made, not at what the rules find.
std::string ubl_invoice(const std::string& head, const std::string& body) {
  return std::string(kUblHead) + head +
         "<cac:LegalMonetaryTotal><cbc:PayableAmount currencyID=\"EUR\">1.00"
         "</cbc:PayableAmount></cac:LegalMonetaryTotal>" +
         body + "</ubl:Invoice>";
}

std::string cii_line(std::size_t i, const std::string& percent) {
  return "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>" +
         std::to_string(i) +
         "</ram:LineID></ram:AssociatedDocumentLineDocument><ram:SpecifiedTradeProduct><ram:Name>"
         "A</ram:Name></ram:SpecifiedTradeProduct><ram:SpecifiedLineTradeSettlement>"
         "<ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode><ram:CategoryCode>S"
         "</ram:CategoryCode><ram:RateApplicablePercent>" +
         percent +
         "</ram:RateApplicablePercent></ram:ApplicableTradeTax>"
         "<ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>1"
         "</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation>"
         "</ram:SpecifiedLineTradeSettlement></ram:IncludedSupplyChainTradeLineItem>";
}

// In CII the lines come first, then agreement, delivery and settlement, so attachments are passed
// as agreement and VAT breakdowns as settlement. Either may be empty, which leaves just the fixed
// elements of that section.
std::string cii_invoice(const std::string& lines, const std::string& agreement,
                        const std::string& settlement) {
  return std::string(kCiiHead) + lines +
         "<ram:ApplicableHeaderTradeAgreement><ram:SellerTradeParty><ram:Name>V</ram:Name>"
         "</ram:SellerTradeParty><ram:BuyerTradeParty><ram:Name>E</ram:Name>"
         "</ram:BuyerTradeParty>" +
         agreement +
         "</ram:ApplicableHeaderTradeAgreement><ram:ApplicableHeaderTradeDelivery/>"
         "<ram:ApplicableHeaderTradeSettlement><ram:InvoiceCurrencyCode>EUR"
         "</ram:InvoiceCurrencyCode>" +
         settlement +
         "<ram:SpecifiedTradeSettlementHeaderMonetarySummation><ram:DuePayableAmount>1"
         "</ram:DuePayableAmount></ram:SpecifiedTradeSettlementHeaderMonetarySummation>"
         "</ram:ApplicableHeaderTradeSettlement></rsm:SupplyChainTradeTransaction>"
         "</rsm:CrossIndustryInvoice>";
}

// Breakdown i and line i get the same rate, so each breakdown has exactly one matching line, and n
// breakdowns face n lines. At 2,500 that is 6,250,000 pairs if each breakdown looks at each line.
// Counting from 1 leaves out the rate 0.000.
std::string ubl_vat_rates(std::size_t n) {
  std::string breakdowns = "<cac:TaxTotal><cbc:TaxAmount currencyID=\"EUR\">0</cbc:TaxAmount>";
  // Kept apart from the breakdowns because the two blocks stand on different sides of the monetary
  // total.
  std::string lines;
  for (std::size_t i = 1; i <= n; ++i) {
    breakdowns +=
        "<cac:TaxSubtotal><cbc:TaxableAmount currencyID=\"EUR\">1.00</cbc:TaxableAmount>"
        "<cbc:TaxAmount currencyID=\"EUR\">0.00</cbc:TaxAmount><cac:TaxCategory><cbc:ID>S"
        "</cbc:ID><cbc:Percent>" +
        rate(i) + "</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>" +
        "</cac:TaxCategory></cac:TaxSubtotal>";
    lines += ubl_line(i, rate(i));
  }
  return ubl_invoice(breakdowns + "</cac:TaxTotal>", lines);
}

std::string cii_vat_rates(std::size_t n) {
  std::string lines, taxes;
  for (std::size_t i = 1; i <= n; ++i) {
    lines += cii_line(i, rate(i));
    taxes +=
        "<ram:ApplicableTradeTax><ram:CalculatedAmount>0</ram:CalculatedAmount><ram:TypeCode>"
        "VAT</ram:TypeCode><ram:BasisAmount>1</ram:BasisAmount><ram:CategoryCode>S"
        "</ram:CategoryCode><ram:RateApplicablePercent>" +
        rate(i) + "</ram:RateApplicablePercent></ram:ApplicableTradeTax>";
  }
  return cii_invoice(lines, "", taxes);
}

// All attachments carry the same file name, so from the second one on each has an equal name
// before it. The CII family is the opposite case, with a different name for each.
std::string ubl_attachments(std::size_t n) {
  std::string refs;
  for (std::size_t i = 0; i < n; ++i) {
    refs += "<cac:AdditionalDocumentReference><cbc:ID>" + std::to_string(i) +
            "</cbc:ID><cac:Attachment><cbc:EmbeddedDocumentBinaryObject mimeCode="
            "\"application/pdf\" filename=\"a.pdf\">QQ==</cbc:EmbeddedDocumentBinaryObject>"
            "</cac:Attachment></cac:AdditionalDocumentReference>";
  }
  return ubl_invoice(refs, ubl_line(1, "19"));
}

// The number in the file name makes every name unique: a0.pdf, a1.pdf and so on. A search for an
// equal earlier name therefore finds none and has to go through all of them.
std::string cii_attachments(std::size_t n) {
  std::string refs;
  for (std::size_t i = 0; i < n; ++i) {
    refs += "<ram:AdditionalReferencedDocument><ram:IssuerAssignedID>" + std::to_string(i) +
            "</ram:IssuerAssignedID><ram:TypeCode>916</ram:TypeCode><ram:AttachmentBinaryObject "
            "mimeCode=\"application/pdf\" filename=\"a" +
            std::to_string(i) +
            ".pdf\">QQ==</ram:AttachmentBinaryObject></ram:AdditionalReferencedDocument>";
  }
  return cii_invoice(cii_line(1, "19"), refs, "");
}

// Every entry repeats the same code and account, so the codes compared are all equal and only
// their number grows.
std::string payment_means(std::size_t n) {
  std::string means;
  for (std::size_t i = 0; i < n; ++i) {
    means +=
        "<cac:PaymentMeans><cbc:PaymentMeansCode>58</cbc:PaymentMeansCode>"
        "<cac:PayeeFinancialAccount><cbc:ID>DE75512108001245126199</cbc:ID>"
        "</cac:PayeeFinancialAccount></cac:PaymentMeans>";
  }
  return ubl_invoice(means, ubl_line(1, "19"));
}

std::string nested_lines(std::size_t depth) {
  std::string lines;
  for (std::size_t i = 1; i <= depth; ++i) lines += ubl_line(i, "19", false);
  for (std::size_t i = 1; i <= depth; ++i) lines += "</cac:InvoiceLine>";
  return ubl_invoice("", lines);
}

void evaluate(benchmark::State& state, const std::function<std::string(std::size_t)>& make,
              std::vector<fakturo::RuleSet> keys) {
  const auto n = static_cast<std::size_t>(state.range(0));
  // The text is built and the rule sets are loaded before the timed loop, so neither counts
  // towards the measured time.
  const std::string xml = make(n);
  std::vector<std::shared_ptr<const fakturo::CompiledRuleSet>> sets;
  for (const fakturo::RuleSet key : keys) {
    auto set = fakturo::load_rule_set(key);
    if (!set) {
      state.SkipWithError(set.error().c_str());
      return;
    }
    sets.push_back(*set);
  }
  std::size_t checks = 0;
  for (auto _ : state) {
    // Parsed anew in every iteration, so parsing is part of the time and no iteration works on a
    // document that an earlier one has evaluated.
    auto document = fakturo::parse_rule_document(xml);
    if (!document) {
      state.SkipWithError(document.error().c_str());
      // SkipWithError does not leave a range-based loop by itself, so the return is needed;
      // without it the failed result would be dereferenced below.
      return;
    }
    // Reset for each iteration, so the counter reports the checks of one pass over both rule sets,
    // however many iterations were run.
    checks = 0;
    for (const auto& set : sets) {
      auto run = fakturo::evaluate_rule_set(*set, **document, nullptr, nullptr);
      if (!run) {
        state.SkipWithError(run.error().c_str());
        return;
      }
      checks += run->checks;
    }
  }
  state.counters["checks"] = static_cast<double>(checks);
  state.counters["bytes"] = static_cast<double>(xml.size());
  // The complexity fit takes its N from here; it must be the same size that make() was given.
  state.SetComplexityN(state.range(0));
}

// The rule sets must fit the syntax that the builder writes. evaluate() takes its list by value,
// so these shared lists stay unchanged between benchmarks.
const std::vector<fakturo::RuleSet> kUblSets{fakturo::RuleSet::en16931_ubl,
                                             fakturo::RuleSet::xrechnung_ubl};
const std::vector<fakturo::RuleSet> kCiiSets{fakturo::RuleSet::en16931_cii,
                                             fakturo::RuleSet::xrechnung_cii};

void BM_VatRatesUbl(benchmark::State& state) { evaluate(state, ubl_vat_rates, kUblSets); }
void BM_VatRatesCii(benchmark::State& state) { evaluate(state, cii_vat_rates, kCiiSets); }
void BM_AttachmentsUbl(benchmark::State& state) { evaluate(state, ubl_attachments, kUblSets); }
void BM_AttachmentsCii(benchmark::State& state) { evaluate(state, cii_attachments, kCiiSets); }
void BM_PaymentMeansUbl(benchmark::State& state) { evaluate(state, payment_means, kUblSets); }
void BM_NestedLinesUbl(benchmark::State& state) { evaluate(state, nested_lines, kUblSets); }

// From `from` to eight times as many, doubling.
void four_sizes(benchmark::internal::Benchmark* b, std::int64_t from) {
  // The bound is inclusive, which gives the fourth size: 2,500, 5,000, 10,000 and 20,000. The
  // start must be above zero, because doubling zero would never end the loop.
  for (std::int64_t n = from; n <= from * 8; n *= 2) b->Arg(n);
  // The times are fitted to a straight line through N. Growth faster than linear shows as a large
  // RMS error beside the coefficient.
  b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

// Apply hands over only the benchmark, so the lambda adds the starting size.
BENCHMARK(BM_VatRatesUbl)->Apply([](auto* b) { four_sizes(b, 2'500); });
BENCHMARK(BM_VatRatesCii)->Apply([](auto* b) { four_sizes(b, 2'500); });
// Starts ten times higher than the CII attachments and ends at 200,000, so the times of the two
// attachment families are not for the same sizes.
BENCHMARK(BM_AttachmentsUbl)->Apply([](auto* b) { four_sizes(b, 25'000); });
BENCHMARK(BM_AttachmentsCii)->Apply([](auto* b) { four_sizes(b, 2'500); });
BENCHMARK(BM_PaymentMeansUbl)->Apply([](auto* b) { four_sizes(b, 2'500); });
// Here the size is a nesting depth, up to 100,000 levels, handled on the calling thread with the
// stack it has.
BENCHMARK(BM_NestedLinesUbl)->Apply([](auto* b) { four_sizes(b, 12'500); });

}  // namespace
