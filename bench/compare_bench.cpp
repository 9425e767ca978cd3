// Speed of the page-text comparison: a whole invoice against its pages, and single values
// against large or hostile page texts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fakturo/compare/compare.hpp"
#include "fakturo/report/compare_output.hpp"
#include "fakturo/report/report_json.hpp"
#include "fakturo/report/text_report.hpp"

namespace {

using fakturo::InvoiceLine;
using fakturo::InvoiceModel;

// An invoice of `lines` lines and the pages that print it, 40 lines a page.
struct Printed {
  InvoiceModel model;
  std::vector<std::string> pages;
};

Printed printed_invoice(int lines) {
  Printed p;
  InvoiceModel& m = p.model;
  m.number = "RE-2024-0815";
  m.issue_date = "2024-03-05";
  m.seller.name = "Muster Handels GmbH";
  m.seller.address.line1 = "Musterstraße 12";
  m.seller.address.postcode = "10115";
  m.seller.address.city = "Berlin";
  m.seller.vat_id = "DE123456789";
  m.buyer.name = "Stadtverwaltung Beispielstadt";
  m.totals.tax_exclusive = "12345.67";
  m.totals.tax_total = "2345.68";
  m.totals.tax_inclusive = "14691.35";
  m.vat.push_back({"12345.67", "2345.68", "S", "19.00", std::nullopt, std::nullopt});
  std::string page =
      "Muster Handels GmbH · Musterstraße 12 · 10115 Berlin · USt-IdNr. DE123456789\n"
      "Rechnung RE-2024-0815 vom 05.03.2024\nAn: Stadtverwaltung Beispielstadt\n";
  for (int i = 1; i <= lines; ++i) {
    InvoiceLine l;
    l.id = std::to_string(i);
    l.name = "Artikel Nummer " + std::to_string(i) + " in Ausführung Standard";
    l.quantity = std::to_string(i % 7 + 1);
    l.net_price = std::to_string(i) + ".50";
    l.net_amount = std::to_string(i * 3) + ".25";
    m.lines.push_back(l);
    page += std::to_string(i) + "  " + *l.name + "  " + *l.quantity + " Stück  " +
            std::to_string(i) + ",50 €  " + std::to_string(i * 3) + ",25 €\n";
    if (i % 40 == 0) {
      p.pages.push_back(page);
      page.clear();
    }
  }
  page += "Netto 12.345,67 € · USt 19 % 2.345,68 € · Gesamt 14.691,35 €\n";
  p.pages.push_back(page);
  return p;
}

void BM_CompareInvoice(benchmark::State& state) {
  const Printed p = printed_invoice(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(fakturo::compare_with_page_texts(p.model, p.pages));
  state.SetLabel(std::to_string(p.pages.size()) + " pages");
}
BENCHMARK(BM_CompareInvoice)->Arg(3)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_PreparePage(benchmark::State& state) {
  const std::string page = printed_invoice(40).pages.front();
  for (auto _ : state) benchmark::DoNotOptimize(fakturo::PageText::of(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PreparePage);

// An amount that is nowhere on a large page of other numbers: every candidate is searched in
// both forms.
void BM_MissingAmountOnLargePage(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < static_cast<std::size_t>(state.range(0)); ++i)
    text += std::to_string(i * 7 % 1000) + "," + std::to_string(i % 100) + " € ";
  const std::vector<fakturo::PageText> pages = {fakturo::PageText::of(text)};
  for (auto _ : state)
    benchmark::DoNotOptimize(
        fakturo::match_value_in_pages(pages, "98765.43", fakturo::ValueKind::amount));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MissingAmountOnLargePage)->Arg(1 << 16)->Arg(1 << 20);

// A page full of the first word of a text value whose other words stand far away: the word
// window must not look at the whole page for every occurrence.
void BM_TextWordsOnHostilePage(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0))) text += "anna ";
  text += "beispiel schmidt";
  const std::vector<fakturo::PageText> pages = {fakturo::PageText::of(text)};
  for (auto _ : state)
    benchmark::DoNotOptimize(
        fakturo::match_value_in_pages(pages, "Anna Beispiel Schmidt", fakturo::ValueKind::text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextWordsOnHostilePage)->Arg(1 << 16)->Arg(1 << 20);

// A digit-only identifier on a page of digits: every occurrence is rejected by the bound.
void BM_IdentifierOnDigitPage(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), '1');
  const std::vector<fakturo::PageText> pages = {fakturo::PageText::of(text)};
  for (auto _ : state)
    benchmark::DoNotOptimize(
        fakturo::match_value_in_pages(pages, "111111", fakturo::ValueKind::identifier));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IdentifierOnDigitPage)->Arg(1 << 16)->Arg(1 << 20);

void BM_CompareJsonViewAndTextReport(benchmark::State& state) {
  const Printed p = printed_invoice(50);
  const fakturo::CompareResult compare = fakturo::compare_with_page_texts(p.model, p.pages);
  for (auto _ : state) {
    fakturo::Report report;
    report.compare = fakturo::Comparison{compare, fakturo::build_compare_view(compare)};
    benchmark::DoNotOptimize(fakturo::report_json(report));
    benchmark::DoNotOptimize(fakturo::render_text_report(report));
  }
}
BENCHMARK(BM_CompareJsonViewAndTextReport);

}  // namespace
