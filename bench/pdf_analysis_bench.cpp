// Loading and analysing a hybrid invoice of about 20 MB: a sample Factur-X PDF grown by 400
// more pages and a scanned-document-like attachment of 18 MB, written with object streams.
#define POINTERHOLDER_TRANSITION 4
#include <benchmark/benchmark.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <random>

#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/pdf/reader.hpp"
#include "read_file.hpp"

namespace {

const char* kSample =
    FAKTURO_SAMPLES_DIR "/pdf/hybrid/zugferd-corpus/XML-Rechnung/FX/EN16931_Einfach.pdf";

using bench_io::read_file;

const std::string& large_pdf() {
  static const std::string pdf = [] {
    std::string sample = read_file(kSample);
    QPDF q;
    q.setSuppressWarnings(true);
    q.processMemoryFile("sample", sample.data(), sample.size());
    QPDFPageDocumentHelper pages(q);
    QPDFPageObjectHelper first = pages.getAllPages().front();
    for (int i = 0; i < 400; ++i) pages.addPage(first.shallowCopyPage(), false);
    std::string scan(18u << 20, '\0');
    std::mt19937 random(7);
    for (char& c : scan) c = static_cast<char>(random());
    auto stream = QPDFEFStreamObjectHelper::createEFStream(q, scan);
    stream.setSubtype("application/pdf");
    QPDFEmbeddedFileDocumentHelper files(q);
    files.replaceEmbeddedFile("anlage.pdf",
                              QPDFFileSpecObjectHelper::createFileSpec(q, "anlage.pdf", stream));
    QPDFWriter w(q);
    w.setOutputMemory();
    w.setObjectStreamMode(qpdf_o_generate);
    w.write();
    auto b = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
  }();
  return pdf;
}

void BM_AnalyzePdf20MB(benchmark::State& state) {
  const std::string& pdf = large_pdf();
  for (auto _ : state) {
    auto a = fakturo::analyze_pdf(pdf);
    if (!a || a->attachments.size() != 2 || !a->invoice_attachment) state.SkipWithError("analysis");
    benchmark::DoNotOptimize(a);
  }
  state.counters["file_MB"] = static_cast<double>(pdf.size()) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pdf.size()));
}
BENCHMARK(BM_AnalyzePdf20MB)->Unit(benchmark::kMillisecond);

void BM_LoadPdf20MB(benchmark::State& state) {
  const std::string& pdf = large_pdf();
  for (auto _ : state) {
    auto doc = fakturo::pdf::Document::load(pdf);
    if (!doc) state.SkipWithError("load");
    benchmark::DoNotOptimize(doc->pages().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pdf.size()));
}
BENCHMARK(BM_LoadPdf20MB)->Unit(benchmark::kMillisecond);

void BM_AnalyzeSample(benchmark::State& state) {
  const std::string pdf = read_file(kSample);
  for (auto _ : state) benchmark::DoNotOptimize(fakturo::analyze_pdf(pdf));
}
BENCHMARK(BM_AnalyzeSample)->Unit(benchmark::kMicrosecond);

}  // namespace
