// The whole program on invoices with large attachments, as a user starts it: one fresh process
// of fakturo_check per iteration on KoSIT 02.02a (UBL and CII) with its attachment replaced by
// 1, 5, 20 and 45 MB (45 MB are 60 MB of Base64, as much as the XML limit of 64 MiB leaves room
// for), in one line and wrapped at 76 columns. The inputs are made at run time in a temporary
// folder and removed afterwards.
//
// The time is the process's wall time. Counters: cpu_ms (user and system of all its threads),
// peak_MiB (its peak resident set size), decode_ms (wall time of `base64 -d` on the same Base64
// text, the yardstick), x_decode (wall time over decode_ms) and ns_per_byte (wall time per byte
// of the file).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "attachments.hpp"

namespace {

namespace fs = std::filesystem;

struct Files {
  fs::path dir;
  std::string xml;     // the invoice
  std::string base64;  // the attachment's Base64 text alone
  std::size_t size = 0;
};

Files write_inputs(attachments::Syntax syntax, std::size_t bytes, bool wrapped) {
  Files f;
  f.dir = fs::temp_directory_path() / ("fakturo_attachments_" + std::to_string(::getpid()));
  fs::create_directories(f.dir);
  const std::string xml = attachments::invoice(syntax, bytes, wrapped);
  f.size = xml.size();
  f.xml = (f.dir / "rechnung.xml").string();
  f.base64 = (f.dir / "anlage.b64").string();
  std::ofstream(f.xml, std::ios::binary) << xml;
  std::ofstream(f.base64, std::ios::binary) << attachments::content(bytes, wrapped);
  return f;
}

void BM_AttachmentCheck(benchmark::State& state, attachments::Syntax syntax, bool wrapped) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) * 1'000'000;
  const Files files = write_inputs(syntax, bytes, wrapped);
  const std::vector<std::string> check = {FAKTURO_CHECK_BINARY, "--json", files.xml};
  const std::vector<std::string> decode = {"/usr/bin/base64", "-d", files.base64};
  attachments::run(check);  // the file in the page cache, the program loaded
  attachments::Process last, yardstick;
  double wall = 0, cpu = 0, decode_seconds = 0;
  for (auto _ : state) {
    last = attachments::run(check);
    if (!last.ok) {
      state.SkipWithError("the check failed");
      break;
    }
    yardstick = attachments::run(decode);
    state.SetIterationTime(last.wall_seconds);
    wall += last.wall_seconds;
    cpu += last.cpu_seconds;
    decode_seconds += yardstick.wall_seconds;
  }
  fs::remove_all(files.dir);
  const auto n = static_cast<double>(state.iterations());
  if (n == 0) return;
  state.counters["cpu_ms"] = cpu / n * 1e3;
  state.counters["peak_MiB"] = last.peak_bytes / 1048576.0;
  if (yardstick.ok && decode_seconds > 0) {
    state.counters["decode_ms"] = decode_seconds / n * 1e3;
    state.counters["x_decode"] = wall / decode_seconds;
  }
  state.counters["ns_per_byte"] = wall / n * 1e9 / static_cast<double>(files.size);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t mb : {1, 5, 20, 45}) b->Arg(mb);
  b->ArgName("MB")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

BENCHMARK_CAPTURE(BM_AttachmentCheck, ubl_flat, attachments::kUbl, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_AttachmentCheck, ubl_wrapped, attachments::kUbl, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_AttachmentCheck, cii_flat, attachments::kCii, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_AttachmentCheck, cii_wrapped, attachments::kCii, true)->Apply(sizes);

}  // namespace
