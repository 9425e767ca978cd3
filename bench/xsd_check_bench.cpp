// The schema check: building each embedded schema set (once per process in the program), the
// check of one typical XRechnung invoice per syntax against a set already built, and the check
// of large and hostile invoices made from the samples, with the peak memory of the check.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <fstream>

#include "corvel/compiler/content_automaton.hpp"
#include "fakturo/schema_check/embedded_schemas.hpp"
#include "fakturo/schema_check/xsd_check.hpp"
#include "read_file.hpp"

namespace {

using bench_io::read_file;

const std::string kUbl = FAKTURO_SAMPLES_DIR
    "/xml/ubl/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml";
const std::string kCii = FAKTURO_SAMPLES_DIR
    "/xml/cii/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_uncefact.xml";

void BM_BuildSchemaSet(benchmark::State& state) {
  const auto kind = static_cast<fakturo::SchemaKind>(state.range(0));
  state.SetLabel(std::string(fakturo::schema_kind_name(kind)));
  for (auto _ : state) {
    fakturo::SchemaSetOrError built = fakturo::build_embedded_schema_set(kind);
    if (!std::holds_alternative<std::unique_ptr<corvel::SchemaSet>>(built)) {
      state.SkipWithError(std::get<std::string>(built).c_str());
      return;
    }
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_BuildSchemaSet)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Preparing the content models of a set, which the schema images carry ready.
void BM_PrepareContentModels(benchmark::State& state) {
  const auto kind = static_cast<fakturo::SchemaKind>(state.range(0));
  state.SetLabel(std::string(fakturo::schema_kind_name(kind)));
  fakturo::EmbeddedSchemaSlot::Access slot = fakturo::embedded_schema_slot(kind).lock();
  if (!slot.set) {
    state.SkipWithError(slot.error->c_str());
    return;
  }
  for (auto _ : state) {
    corvel::PreparedContentModels models = corvel::prepare_content_models(*slot.set);
    benchmark::DoNotOptimize(models);
  }
}
BENCHMARK(BM_PrepareContentModels)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Resident memory of the process in KiB, as /proc/self/status gives it ("VmRSS", "VmHWM").
std::int64_t status_kib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stoll(line.substr(field.size() + 1));
    }
  }
  return 0;
}

// The peak of resident memory over one check, above what the process held before it: the
// kernel's high-water mark is reset first (clear_refs "5"), freed heap handed back.
class PeakMemory {
 public:
  PeakMemory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    before_ = status_kib("VmRSS");
  }
  double growth_mib() const { return static_cast<double>(status_kib("VmHWM") - before_) / 1024; }

 private:
  std::int64_t before_ = 0;
};

// The schema check of the text, timed; the counter "check_MiB" is the largest growth of
// resident memory during one check.
void check_text(benchmark::State& state, const std::string& text) {
  fakturo::validate_invoice_schema(text);  // the set is built outside the timing
  double growth = 0;
  std::uint64_t violations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const PeakMemory peak;
    state.ResumeTiming();
    std::optional<fakturo::SchemaCheck> c = fakturo::validate_invoice_schema(text);
    if (!c || !std::holds_alternative<std::vector<fakturo::SchemaViolation>>(c->result)) {
      state.SkipWithError(c ? std::get<std::string>(c->result).c_str() : "no schema check");
      return;
    }
    fakturo::OfficialResult result;
    fakturo::add_schema_findings(c, result);
    violations = result.xsd_errors;
    c.reset();
    state.PauseTiming();
    growth = std::max(growth, peak.growth_mib());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["check_MiB"] = growth;
  state.counters["input_MiB"] = static_cast<double>(text.size()) / (1024 * 1024);
  state.counters["violations"] = static_cast<double>(violations);
}

void check(benchmark::State& state, const std::string& path) { check_text(state, read_file(path)); }

void BM_CheckUblInvoice(benchmark::State& state) { check(state, kUbl); }
void BM_CheckCiiInvoice(benchmark::State& state) { check(state, kCii); }

// The sample with its last invoice line, white space between tags removed, standing `count`
// times in place of all its lines. The schema does not look at totals, so they stay.
std::string with_repeated_line(const std::string& sample, std::string_view line_tag, int count) {
  std::string open = "<", close = "</";
  open.append(line_tag).append(">");
  close.append(line_tag).append(">");
  const std::size_t first = sample.find(open);
  const std::size_t last = sample.rfind(open);
  const std::size_t end = sample.find(close, last) + close.size();
  std::string line;
  bool between_tags = false;
  for (std::size_t i = last; i < end; ++i) {
    const char c = sample[i];
    if (c == '>') between_tags = true;
    if (c == '<') between_tags = false;
    if (between_tags && c != '>' && (c == ' ' || c == '\n' || c == '\t' || c == '\r')) continue;
    line += c;
  }
  std::string out = sample.substr(0, first);
  out.reserve(sample.size() + line.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out += line;
  out += sample.substr(end);
  return out;
}

// KoSIT 01.01a with 100,000 lines (49 MB, schema-valid).
void BM_CheckUblLines(benchmark::State& state) {
  check_text(state, with_repeated_line(read_file(kUbl), "cac:InvoiceLine",
                                       static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CheckUblLines)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// KoSIT 01.01a CII with 50,000 lines (48 MB, schema-valid).
void BM_CheckCiiLines(benchmark::State& state) {
  check_text(state, with_repeated_line(read_file(kCii), "ram:IncludedSupplyChainTradeLineItem",
                                       static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CheckCiiLines)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// The UBL sample with xsi:schemaLocation on three elements below the root, each with 40,000
// pairs for the invoice namespace (7.7 MB): every location is new and comes after an element
// of that namespace, so each pair is one "sch-late-component" violation.
void BM_CheckManySchemaLocations(benchmark::State& state) {
  const int pairs = static_cast<int>(state.range(0));
  std::string text = read_file(kUbl);
  const std::string root = "<ubl:Invoice ";
  text.insert(text.find(root) + root.size(),
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" ");
  const char* elements[] = {"<cbc:CustomizationID", "<cac:AccountingSupplierParty",
                            "<cac:InvoiceLine"};
  for (int e = 0; e < 3; ++e) {
    std::string hints = " xsi:schemaLocation=\"";
    for (int i = 0; i < pairs; ++i) {
      hints += "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2 e";
      hints += std::to_string(e) + "-" + std::to_string(i) + ".xsd ";
    }
    hints += '"';
    const std::size_t at = text.find(elements[e]) + std::string_view(elements[e]).size();
    text.insert(at, hints);
  }
  check_text(state, text);
}
BENCHMARK(BM_CheckManySchemaLocations)->Arg(40'000)->Unit(benchmark::kMillisecond);

// The UBL sample with 10,000 lines after an element of the root that the schema does not
// know, with children of `names` different names: the lines' children are counted at the
// same depth as those children.
void BM_CheckAfterManySiblingNames(benchmark::State& state) {
  std::string text = with_repeated_line(read_file(kUbl), "cac:InvoiceLine", 10'000);
  std::string unknown = "<x:Unknown xmlns:x=\"urn:x\">";
  for (int i = 0; i < state.range(0); ++i) unknown += "<x:c" + std::to_string(i) + "/>";
  unknown += "</x:Unknown>";
  text.insert(text.find("<cac:InvoiceLine>"), unknown);
  check_text(state, text);
}
BENCHMARK(BM_CheckAfterManySiblingNames)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

// The same lines after an element with `names` attributes that the schema does not allow.
void BM_CheckAfterManyAttributes(benchmark::State& state) {
  std::string text = with_repeated_line(read_file(kUbl), "cac:InvoiceLine", 10'000);
  std::string note = "<cbc:Note";
  for (int i = 0; i < state.range(0); ++i) note += " a" + std::to_string(i) + "=\"\"";
  note += "/>";
  text.insert(text.find("<cbc:DocumentCurrencyCode"), note);
  check_text(state, text);
}
BENCHMARK(BM_CheckAfterManyAttributes)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
// A hostile invoice: 100,000 elements each with an attribute the schema does not allow, all
// counted, 50 listed.
void BM_CheckManyViolations(benchmark::State& state) {
  std::string text = read_file(kUbl);
  std::string notes;
  for (int i = 0; i < 100'000; ++i) notes += "<cbc:Note a=\"\"/>";
  text.insert(text.find("<cbc:DocumentCurrencyCode"), notes);
  fakturo::validate_invoice_schema(text);
  for (auto _ : state) {
    fakturo::OfficialResult result;
    fakturo::add_schema_findings(fakturo::validate_invoice_schema(text), result);
    if (result.xsd_errors < 100'000) {
      state.SkipWithError("violations missing");
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Hostile invoices with one schema violation per element, at four sizes up to about 50 MB:
// elements the root does not allow (each also undeclared below a location already counted), or
// notes with an attribute the schema does not know (each at its own location). The time and the
// counter check_MiB should grow in step with the count.
std::string with_violations(std::string_view shape, std::int64_t count) {
  std::string text = read_file(kUbl);
  std::string_view element = shape == "elements" ? "<xy/>" : "<cbc:Note a=\"\"/>";
  std::string added;
  added.reserve(element.size() * static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) added += element;
  const std::string_view before =
      shape == "elements" ? "</ubl:Invoice>" : "<cbc:DocumentCurrencyCode";
  text.insert(text.rfind(before), added);
  return text;
}

// As the program runs it: the set of the root's kind (the program takes it from its parse),
// no tree of the text in the timing.
void BM_CheckViolationGrowth(benchmark::State& state, std::string_view shape) {
  const std::string text = with_violations(shape, state.range(0));
  const std::optional<fakturo::SchemaKind> kind = fakturo::SchemaKind::UblInvoice;
  fakturo::validate_invoice_schema(read_file(kUbl), kind);  // the set is built outside the timing
  double growth = 0;
  double seconds = 0;
  std::uint64_t violations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const PeakMemory peak;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    fakturo::OfficialResult result;
    fakturo::add_schema_findings(fakturo::validate_invoice_schema(text, kind), result);
    violations = result.xsd_errors;
    state.PauseTiming();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    growth = std::max(growth, peak.growth_mib());
    state.ResumeTiming();
  }
  state.counters["check_MiB"] = growth;
  state.counters["input_MiB"] = static_cast<double>(text.size()) / (1024 * 1024);
  state.counters["violations"] = static_cast<double>(violations);
  state.counters["ns_per_violation"] = seconds * 1e9 / static_cast<double>(violations);
}
BENCHMARK_CAPTURE(BM_CheckViolationGrowth, elements, "elements")
    ->Arg(1'250'000)
    ->Arg(2'500'000)
    ->Arg(5'000'000)
    ->Arg(9'900'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_CheckViolationGrowth, attributes, "attributes")
    ->Arg(400'000)
    ->Arg(800'000)
    ->Arg(1'600'000)
    ->Arg(3'200'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_CheckUblInvoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckManyViolations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckCiiInvoice)->Unit(benchmark::kMillisecond);

}  // namespace
