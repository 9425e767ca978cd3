// Building and writing the report of a large invoice: from the finished check of an XML-only
// run to the printed JSON with its German text report. The check result is generated (a CII
// invoice of n short lines with their field list, the XML text and a bounded list of findings)
// and made once; each iteration builds the report, writes it and frees it again: as the program
// writes it (text, straight from the report) and through the nlohmann tree (tree).
//
// Counters: the heap the iteration needs beyond the check result (peak_MiB; every allocation
// of the process is counted by the operator new below), and the size of the printed JSON.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "app/output.hpp"
#include "fakturo/report/analysis.hpp"
#include "fakturo/report/report.hpp"
#include "fakturo/report/report_json.hpp"

namespace {

std::atomic<std::size_t> g_heap{0};
std::atomic<std::size_t> g_heap_peak{0};

void* counted_alloc(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  const std::size_t now = g_heap.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_heap_peak.load();
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void counted_free(void* p) {
  if (!p) return;
  g_heap.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

using namespace fakturo;

constexpr std::string_view kLineItem =
    "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>{}"
    "</ram:LineID></ram:AssociatedDocumentLineDocument><ram:SpecifiedTradeProduct><ram:Name>"
    "Artikel</ram:Name></ram:SpecifiedTradeProduct><ram:SpecifiedLineTradeAgreement>"
    "<ram:NetPriceProductTradePrice><ram:ChargeAmount>1.00</ram:ChargeAmount>"
    "</ram:NetPriceProductTradePrice></ram:SpecifiedLineTradeAgreement>"
    "<ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode=\"C62\">1</ram:BilledQuantity>"
    "</ram:SpecifiedLineTradeDelivery><ram:SpecifiedLineTradeSettlement><ram:ApplicableTradeTax>"
    "<ram:TypeCode>VAT</ram:TypeCode><ram:CategoryCode>S</ram:CategoryCode>"
    "<ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:ApplicableTradeTax>"
    "<ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>1.00"
    "</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation>"
    "</ram:SpecifiedLineTradeSettlement></ram:IncludedSupplyChainTradeLineItem>\n";

constexpr std::string_view kLinePath =
    "/rsm:CrossIndustryInvoice/rsm:SupplyChainTradeTransaction/"
    "ram:IncludedSupplyChainTradeLineItem[";

void add_field(InvoiceModel& m, std::string bt, std::string label, std::string value,
               const std::string& line_path, std::string_view step, const std::string& context) {
  m.fields.push_back(
      {std::move(bt), std::move(label), std::move(value), line_path + std::string(step), context});
}

// The finished check of a valid XRechnung CII invoice of `lines` lines.
XmlCheckResult large_check_result(std::size_t lines) {
  XmlCheckResult r;
  InvoiceModel& m = r.invoice;
  InvoiceFormat& f = m.format;
  f.syntax = Syntax::cii;
  f.document = DocumentKind::invoice;
  f.standard = Standard::xrechnung;
  f.version = "3.0";
  f.profile = Profile::xrechnung_cius;
  f.customization_id = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
  f.customization_id_raw = f.customization_id;
  f.label = "XRechnung 3.0 · CII";
  f.einvoice_capable = true;
  m.number = "RE-2024-300000";
  m.issue_date = "2024-03-05";
  m.type_code = "380";
  m.currency = "EUR";
  m.buyer_reference = "04011000-12345-03";
  m.seller.name = "Stadtwerke Musterstadt GmbH";
  m.seller.vat_id = "DE123456789";
  m.seller.address.country = "DE";
  m.seller.address.postcode = "10115";
  m.buyer.name = "Wohnbau Beispiel eG";
  m.buyer.address.country = "DE";
  const std::string total = std::to_string(lines) + ".00";
  m.totals.line_total = total;
  m.totals.tax_exclusive = total;
  m.totals.payable = total;
  m.lines.reserve(lines);
  m.fields.reserve(8 * lines);
  std::string text = "<rsm:CrossIndustryInvoice>";
  text.reserve(lines * (kLineItem.size() + 8));
  for (std::size_t i = 1; i <= lines; ++i) {
    const std::string n = std::to_string(i);
    InvoiceLine l;
    l.id = n;
    l.name = "Artikel";
    l.quantity = "1";
    l.unit = "C62";
    l.net_price = "1.00";
    l.net_amount = "1.00";
    l.vat_category = "S";
    l.vat_rate = "19";
    l.place = n;
    m.lines.push_back(std::move(l));
    const std::string path = std::string(kLinePath) + n + "]";
    const std::string context = "Position " + n;
    add_field(m, "BT-126", "Positionsnummer", n, path,
              "/ram:AssociatedDocumentLineDocument/ram:LineID", context);
    add_field(m, "BT-153", "Artikelname", "Artikel", path, "/ram:SpecifiedTradeProduct/ram:Name",
              context);
    add_field(m, "BT-146", "Nettopreis", "1.00", path,
              "/ram:SpecifiedLineTradeAgreement/ram:NetPriceProductTradePrice/ram:ChargeAmount",
              context);
    add_field(m, "BT-129", "Menge", "1", path, "/ram:SpecifiedLineTradeDelivery/ram:BilledQuantity",
              context);
    add_field(m, "BT-130", "Einheit", "C62", path,
              "/ram:SpecifiedLineTradeDelivery/ram:BilledQuantity/@unitCode", context);
    add_field(m, "BT-151", "USt-Kategorie", "S", path,
              "/ram:SpecifiedLineTradeSettlement/ram:ApplicableTradeTax/ram:CategoryCode", context);
    add_field(m, "BT-152", "USt-Satz", "19", path,
              "/ram:SpecifiedLineTradeSettlement/ram:ApplicableTradeTax/ram:RateApplicablePercent",
              context);
    add_field(m, "BT-131", "Nettobetrag", "1.00", path,
              "/ram:SpecifiedLineTradeSettlement/ram:SpecifiedTradeSettlementLineMonetarySummation/"
              "ram:LineTotalAmount",
              context);
    const std::size_t at = kLineItem.find("{}");
    text.append(kLineItem.substr(0, at)).append(n).append(kLineItem.substr(at + 2));
  }
  text += "</rsm:CrossIndustryInvoice>";
  r.text = XmlText::holding(std::move(text));
  // Findings arrive bounded: at most 50 of a rule and one summary of the rest.
  for (std::size_t i = 1; i <= kMaxListedFindingsPerRule; ++i) {
    push_finding(r.findings, Severity::warning, "BR-CL-23", Layer::cen_rules, "BT-130",
                 "Einheit nicht in der Codeliste.",
                 std::string(kLinePath) + std::to_string(i) + "]");
  }
  push_unlisted_findings(r.findings, Severity::warning, "BR-CL-23", Layer::cen_rules,
                         lines - kMaxListedFindingsPerRule);
  r.summary = summarize_findings(r.findings);
  r.official.applied = true;
  r.official.rule_sets = {"EN 16931 Validation Artefacts 1.3.15 (CEN/TC 434)",
                          "XRechnung-Schematron 2.5.0 für XRechnung 3.0.2 (KoSIT)"};
  r.official.evaluated = 40 * lines;
  r.official.xsd = "UN/CEFACT CII D16B";
  return r;
}

// The printed report of an XML-only run, as the program writes it.
std::string printed_report(const AnalysisInput& in) {
  return report_json_text(build_report(in, ReportOptions{}));
}

// The same text through the nlohmann tree, as the program wrote it before.
std::string printed_through_tree(const AnalysisInput& in) {
  return framed_json(report_json(build_report(in, ReportOptions{})));
}

void BM_LargeInvoiceReport(benchmark::State& state, std::string (*print)(const AnalysisInput&)) {
  const XmlCheckResult result = large_check_result(static_cast<std::size_t>(state.range(0)));
  const AnalysisFile file{"rechnung.xml", "rechnung.xml", result.text.view().size(),
                          std::string(64, 'a'), result.text.view()};
  AnalysisInput in;
  in.xml_file = &file;
  in.xml_result = &result;
  std::size_t peak = 0;
  std::size_t printed = 0;
  for (auto _ : state) {
    const std::size_t before = g_heap.load();
    g_heap_peak.store(before);
    {
      const std::string out = print(in);
      printed = out.size();
      benchmark::DoNotOptimize(out.data());
    }
    peak = std::max(peak, g_heap_peak.load() - before);
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["json_KiB"] = static_cast<double>(printed) / (1 << 10);
}
BENCHMARK_CAPTURE(BM_LargeInvoiceReport, text, printed_report)
    ->Arg(10)
    ->Arg(30'000)
    ->Arg(300'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LargeInvoiceReport, tree, printed_through_tree)
    ->Arg(10)
    ->Arg(30'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
