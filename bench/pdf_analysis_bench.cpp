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
#include "fakturo/pdfa/pdfa.hpp"
#include "large_invoices.hpp"
#include "read_file.hpp"

namespace {

// Measures PDF reading on two kinds of input. The size tests share one enlarged copy of this
// sample, built on first use and kept for the process, with the plain sample as the small case.
// The object-count tests write a bare PDF by hand and run a single stage on it in a forked child,
// which sends its time and memory back to the parent.
const char* kSample =
    FAKTURO_SAMPLES_DIR "/pdf/hybrid/zugferd-corpus/XML-Rechnung/FX/EN16931_Einfach.pdf";

using bench_io::read_file;

const std::string& large_pdf() {
  static const std::string pdf = [] {
    std::string sample = read_file(kSample);
    QPDF q;
    q.setSuppressWarnings(true);
    // qpdf reads from this buffer without copying it, so sample must outlive q; being declared
    // first, it is destroyed last.
    q.processMemoryFile("sample", sample.data(), sample.size());
    QPDFPageDocumentHelper pages(q);
    QPDFPageObjectHelper first = pages.getAllPages().front();
    // Shallow copies share the first page's content and resources, so they add page objects but
    // few bytes; false appends them at the end.
    for (int i = 0; i < 400; ++i) pages.addPage(first.shallowCopyPage(), false);
    std::string scan(18u << 20, '\0');
    // The fixed seed gives the same bytes on every run, and random bytes do not compress, so the
    // attachment keeps its 18 MiB in the written file.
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
    // Two attachments are the one the sample brings and anlage.pdf added above; the invoice must
    // still be found beside it.
    if (!a || a->attachments.size() != 2 || !a->invoice_attachment) state.SkipWithError("analysis");
    benchmark::DoNotOptimize(a);
  }
  state.counters["file_MB"] = static_cast<double>(pdf.size()) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pdf.size()));
}
BENCHMARK(BM_AnalyzePdf20MB)->Unit(benchmark::kMillisecond);

// Takes the same bytes as BM_AnalyzePdf20MB, so the two times can be compared directly.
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

// A one-page PDF whose catalog is followed by `count` empty dictionaries, behind a classic
// cross-reference table: near the reader's object limit at the largest size.
std::string many_objects_pdf(std::size_t count) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  auto add = [&](std::string_view body) {
    // The offset is taken before the object is written, and its position in the list gives the
    // object number: the first object is number 1 at offset 15, right after the header.
    offsets.push_back(out.size());
    out += std::to_string(offsets.size());
    out += " 0 obj\n";
    out += body;
    out += "\nendobj\n";
  };
  // These three must stay first and in this order, because their references name objects 1, 2 and
  // 3 literally.
  add("<</Type /Catalog /Pages 2 0 R>>");
  add("<</Type /Pages /Kids [3 0 R] /Count 1>>");
  add("<</Type /Page /Parent 2 0 R /MediaBox [0 0 595 842]>>");
  for (std::size_t i = 0; i < count; ++i) add("<<>>");
  const std::size_t xref = out.size();
  // The table also counts the free entry for object 0, hence the + 1: 125,000 empty dictionaries
  // make 125,003 objects and a size of 125,004.
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    const std::string n = std::to_string(off);
    // Each entry must be exactly 20 bytes, with the offset padded to ten digits: 15 becomes
    // 0000000015. A longer offset would make the unsigned padding length wrap.
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += "trailer\n<</Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

enum class Stage { load, pdfa, analysis };

// One stage on a file of many objects, in a fresh child process each time, so that time and
// the counter peak_MiB (rise of the peak resident set size) belong to that stage alone. The
// growth from size to size shows whether the cost per object stays the same.
void BM_ManyObjects(benchmark::State& state, Stage stage) {
  const std::string pdf = many_objects_pdf(static_cast<std::size_t>(state.range(0)));
  large_invoices::Run last;
  for (auto _ : state) {
    last = large_invoices::in_child([&](large_invoices::Run& run) {
      std::optional<fakturo::pdf::Document> loaded;
      // The PDF/A check needs a loaded document, so loading happens before the meter and the clock
      // start. Returning early leaves run.ok false.
      if (stage == Stage::pdfa) {
        auto doc = fakturo::pdf::Document::load(pdf);
        if (!doc) return;
        loaded.emplace(std::move(*doc));
      }
      const large_invoices::PeakMeter meter;
      const auto start = std::chrono::steady_clock::now();
      bool ok = false;
      switch (stage) {
        case Stage::load:
          // The temporary document is freed within this statement, so its release is timed too.
          ok = fakturo::pdf::Document::load(pdf).ok();
          break;
        case Stage::pdfa:
          // Success here means the check returned a non-empty result, not that the file conforms.
          ok = !fakturo::check_pdfa3(pdf, *loaded, std::nullopt).empty();
          break;
        case Stage::analysis:
          ok = fakturo::analyze_pdf(pdf).ok();
          break;
      }
      // The clock is read before the meter, which has to open a file under /proc.
      run.seconds = large_invoices::seconds_since(start);
      run.peak_bytes = meter.rise();
      run.ok = ok;
    });
    // Also false when the child could not be started or ended abnormally, since in_child then
    // returns a default Run.
    if (!last.ok) {
      state.SkipWithError("the file was refused");
      return;
    }
    // Reports the child's own time; the parent's clock would include the fork and the wait.
    state.SetIterationTime(last.seconds);
  }
  state.counters["peak_MiB"] = last.peak_bytes / 1048576.0;
  // For example, 0.125 s for 125,000 objects gives 1000 ns per object.
  state.counters["ns_per_object"] = last.seconds * 1e9 / static_cast<double>(state.range(0));
}

void object_counts(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : {125'000, 250'000, 500'000, 999'990}) b->Arg(n);
  // UseManualTime is what makes SetIterationTime count. With one iteration per size, the counters
  // describe the same run as the reported time.
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}
BENCHMARK_CAPTURE(BM_ManyObjects, load, Stage::load)->Apply(object_counts);
BENCHMARK_CAPTURE(BM_ManyObjects, pdfa, Stage::pdfa)->Apply(object_counts);
BENCHMARK_CAPTURE(BM_ManyObjects, analysis, Stage::analysis)->Apply(object_counts);

}  // namespace
