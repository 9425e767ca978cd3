// The PDF/A-3 rows on a sample hybrid invoice, and on a file built to make them work hard: 200
// pages whose /Contents name one stream a thousand times each and that share one /Annots array
// of 2,000 annotations.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fakturo/pdf/reader.hpp"
#include "fakturo/pdfa/pdfa.hpp"
#include "read_file.hpp"

namespace {

const char* kSample =
    FAKTURO_SAMPLES_DIR "/pdf/hybrid/zugferd-corpus/XML-Rechnung/FX/EN16931_Einfach.pdf";

using bench_io::read_file;

// Objects in the file body and a classic cross-reference table; object 1 is the catalog.
std::string pdf_file(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    std::string n = std::to_string(off);
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /ID [<00> <00>] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string hostile_pdf() {
  constexpr int kPages = 200, kRepeats = 1000, kAnnots = 2000;
  const int content = 2 + kPages + 1;  // object numbers after the catalog, the tree, the pages
  const int annots = content + 1;
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < kPages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) +
                    " >>");
  std::string contents;
  for (int i = 0; i < kRepeats; ++i) contents += std::to_string(content) + " 0 R ";
  for (int i = 0; i < kPages; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /Contents [" + contents + "] /Annots " +
                      std::to_string(annots) + " 0 R >>");
  }
  // 16 KiB of blanks, hex-encoded: each page's thousand copies stay within its budgets.
  std::string hex;
  for (int i = 0; i < 16384; ++i) hex += "20";
  objects.push_back("<< /Filter /ASCIIHexDecode /Length " + std::to_string(hex.size() + 1) +
                    " >>\nstream\n" + hex + ">\nendstream");
  std::string list;
  for (int i = 0; i < kAnnots; ++i) list += std::to_string(annots + 1 + i) + " 0 R ";
  objects.push_back("[" + list + "]");
  for (int i = 0; i < kAnnots; ++i) {
    objects.push_back("<< /Type /Annot /Subtype /Text /F 4 /Rect [0 0 0 0] >>");
  }
  return pdf_file(objects);
}

// The document is loaded afresh for each run, outside the timing: the reader's decoding budget
// belongs to one loaded document.
void run_checks(benchmark::State& state, const std::string& pdf) {
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = fakturo::pdf::Document::load(pdf);
    state.ResumeTiming();
    if (!doc) {
      state.SkipWithError("the file does not load");
      return;
    }
    auto rows = fakturo::check_pdfa3(pdf, *doc, std::nullopt);
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pdf.size()));
}

void BM_PdfaChecksSampleInvoice(benchmark::State& state) {
  static const std::string pdf = read_file(kSample);
  run_checks(state, pdf);
}
BENCHMARK(BM_PdfaChecksSampleInvoice)->Unit(benchmark::kMillisecond);

void BM_PdfaChecksRepeatedContentAndAnnotations(benchmark::State& state) {
  static const std::string pdf = hostile_pdf();
  run_checks(state, pdf);
}
BENCHMARK(BM_PdfaChecksRepeatedContentAndAnnotations)->Unit(benchmark::kMillisecond);

}  // namespace
