// Large invoices made from real samples, and a measurement of one run in a fresh process.
//
//   const std::string xml = large_invoices::cii_short_lines(300'000, /*sub_lines=*/true);
//   large_invoices::Run run = large_invoices::in_child([&](large_invoices::Run& r) {
//     large_invoices::PeakMeter meter;
//     ...                                    // the measured part
//     r.peak_bytes = meter.rise();           // how far the child's peak RSS rose meanwhile
//   });
//
// The inputs:
// - cii_short_lines: CEN example 1 (CII) with its lines replaced by `count` copies of its first
//   line, cut down to the line id (about 220 bytes each, so that 300,000 fit into 64 MiB); with
//   `sub_lines` every line names the one before as its ParentLineID, a chain that the reader
//   cuts into trees of the deepest nesting it builds.
// - ubl_repeated_line: KoSIT 01.01a (UBL) with its second line written `count` times, without
//   the white space between elements, and the totals made to fit.
// - cen_cii_repeated_line: CEN example 1 (CII) with its first line written `count` times.
// - kosit_cii_repeated_line: KoSIT 01.01a (CII) as ubl_repeated_line, each line with its id.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "read_file.hpp"

namespace large_invoices {

using bench_io::read_sample;

// The first element <tag>...</tag> of the text: [begin, end).
inline std::pair<std::size_t, std::size_t> first_element(const std::string& text,
                                                         const std::string& tag) {
  const std::size_t begin = text.find("<" + tag + ">");
  const std::string close = "</" + tag + ">";
  const std::size_t end = text.find(close, begin);
  if (begin == std::string::npos || end == std::string::npos) return {0, 0};
  return {begin, end + close.size()};
}

// The text with the white space between a '>' and the next '<' removed.
inline std::string without_indentation(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '>') {
      std::size_t j = i + 1;
      while (j < text.size() &&
             (text[j] == ' ' || text[j] == '\n' || text[j] == '\r' || text[j] == '\t'))
        ++j;
      if (j < text.size() && text[j] == '<') {
        out += '>';
        i = j - 1;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

inline std::string replace_first(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

inline std::string cii_short_lines(std::size_t count, bool sub_lines) {
  const std::string sample = read_sample("xml/cii/cen-en16931/examples/CII_example1.xml");
  const std::string tag = "ram:IncludedSupplyChainTradeLineItem";
  const auto [begin, end] = first_element(sample, tag);
  // Every line item of the sample goes: they stand together before the header elements.
  const std::string close = "</" + tag + ">";
  const std::size_t last = sample.rfind(close) + close.size();
  std::string out = sample.substr(0, begin);
  out.reserve(out.size() + count * 230 + sample.size() - last);
  for (std::size_t i = 1; i <= count; ++i) {
    out += "<" + tag + "><ram:AssociatedDocumentLineDocument><ram:LineID>";
    out += std::to_string(i);
    out += "</ram:LineID>";
    if (sub_lines && i > 1) {
      out += "<ram:ParentLineID>" + std::to_string(i - 1) + "</ram:ParentLineID>";
    }
    out += "</ram:AssociatedDocumentLineDocument>" + close;
  }
  return out + sample.substr(last);
}

inline std::string ubl_repeated_line(std::size_t count) {
  std::string sample = read_sample(
      "xml/ubl/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml");
  const std::string tag = "cac:InvoiceLine";
  const auto [first_begin, first_end] = first_element(sample, tag);
  const auto [second_begin, second_end] = first_element(sample.substr(first_end), tag);
  const std::string line =
      without_indentation(sample.substr(first_end + second_begin, second_end - second_begin));
  const std::size_t last = sample.rfind("</" + tag + ">") + tag.size() + 3;
  // 26.07 per line at 7 %: cents stay exact in integers.
  const std::uint64_t net_cents = 2607 * count;
  const std::uint64_t tax_cents = (net_cents * 7 + 50) / 100;
  auto amount = [](std::uint64_t cents) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llu.%02llu",
                  static_cast<unsigned long long>(cents / 100),
                  static_cast<unsigned long long>(cents % 100));
    return std::string(buffer);
  };
  std::string head = sample.substr(0, first_begin);
  for (const char* total : {"<cbc:TaxableAmount currencyID=\"EUR\">314.86",
                            "<cbc:LineExtensionAmount currencyID=\"EUR\">314.86",
                            "<cbc:TaxExclusiveAmount currencyID=\"EUR\">314.86"}) {
    std::string t = total;
    head = replace_first(head, t, t.substr(0, t.size() - 6) + amount(net_cents));
  }
  auto text = [](const std::string& value) {
    std::string t(1, '>');
    t += value;
    t += '<';
    return t;
  };
  for (int i = 0; i < 2; ++i) {
    head = replace_first(head, ">22.04<", text(amount(tax_cents)));
    head = replace_first(head, ">336.9<", text(amount(net_cents + tax_cents)));
  }
  std::string out = head;
  out.reserve(head.size() + count * line.size() + sample.size() - last);
  for (std::size_t i = 0; i < count; ++i) out += line;
  return out + sample.substr(last);
}

// Every text ">from<" of the text replaced by ">to<".
inline std::string replace_values(std::string text, const std::string& from,
                                  const std::string& to) {
  const std::string a = ">" + from + "<", b = ">" + to + "<";
  for (std::size_t at = text.find(a); at != std::string::npos; at = text.find(a, at + b.size()))
    text.replace(at, a.size(), b);
  return text;
}

// The sample without indentation, its line items <tag> replaced by `count` copies of the one
// at `index` (0-based); `each(copy, n)` may change the n-th copy (1-based).
inline std::string with_repeated_line(
    const std::string& path, const std::string& tag, std::size_t index, std::size_t count,
    const std::function<std::string(std::string, std::size_t)>& each = {}) {
  const std::string sample = without_indentation(read_sample(path));
  const std::string close = "</" + tag + ">";
  const std::size_t first = sample.find("<" + tag + ">");
  std::size_t at = first;
  for (std::size_t i = 0; i < index; ++i) at = sample.find("<" + tag + ">", sample.find(close, at));
  const std::string line = sample.substr(at, sample.find(close, at) + close.size() - at);
  const std::size_t last = sample.rfind(close) + close.size();
  std::string out = sample.substr(0, first);
  out.reserve(out.size() + count * line.size() + sample.size() - last);
  for (std::size_t n = 1; n <= count; ++n) out += each ? each(line, n) : line;
  return out + sample.substr(last);
}

// CEN example 1 (CII) with its first line written `count` times (the sums no longer fit).
inline std::string cen_cii_repeated_line(std::size_t count) {
  return with_repeated_line("xml/cii/cen-en16931/examples/CII_example1.xml",
                            "ram:IncludedSupplyChainTradeLineItem", 0, count);
}

// KoSIT 01.01a (CII) with its second line (26.07 at 7 %) written `count` times, each with its
// own line id, and the totals made to fit: schema-valid.
inline std::string kosit_cii_repeated_line(std::size_t count) {
  std::string out = with_repeated_line(
      "xml/cii/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_uncefact.xml",
      "ram:IncludedSupplyChainTradeLineItem", 1, count, [](std::string line, std::size_t n) {
        return replace_first(std::move(line), "<ram:LineID>Porto + Versandkosten</ram:LineID>",
                             "<ram:LineID>" + std::to_string(n) + "</ram:LineID>");
      });
  const std::uint64_t net_cents = 2607 * count;
  const std::uint64_t tax_cents = (net_cents * 7 + 50) / 100;
  auto amount = [](std::uint64_t cents) {
    return std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
           std::to_string(cents % 100);
  };
  out = replace_values(std::move(out), "314.86", amount(net_cents));
  out = replace_values(std::move(out), "22.04", amount(tax_cents));
  return replace_values(std::move(out), "336.9", amount(net_cents + tax_cents));
}

// What one run in a child process measured.
struct Run {
  bool ok = false;
  double seconds = 0;                // of the part the body timed
  double peak_bytes = 0;             // rise of the peak resident set size over that part
  double figures[4] = {0, 0, 0, 0};  // the body's own counts
};

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), 0 when not found.
inline double status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) * 1024.0;
  }
  return 0;
}

inline double max_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;  // kilobytes on Linux
}

// How far the peak resident set size rises above the resident size at construction: the peak
// is set back to the current size first (where the kernel allows it), so that what came before
// does not count.
class PeakMeter {
 public:
  PeakMeter() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    reset_ = clear.good();
    start_ = reset_ ? status_bytes("VmRSS") : max_rss_bytes();
  }
  double rise() const { return (reset_ ? status_bytes("VmHWM") : max_rss_bytes()) - start_; }

 private:
  bool reset_ = false;
  double start_ = 0;
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the body in a forked child, so that its memory is its own and freed with it. The body
// sets ok, seconds, peak_bytes (with a PeakMeter) and its figures.
inline Run in_child(const std::function<void(Run&)>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    close(fds[0]);
    Run run;
    body(run);
    const ssize_t written = write(fds[1], &run, sizeof run);
    _exit(written == static_cast<ssize_t>(sizeof run) ? 0 : 1);
  }
  close(fds[1]);
  Run run;
  const ssize_t got = read(fds[0], &run, sizeof run);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != static_cast<ssize_t>(sizeof run) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  return run;
}

}  // namespace large_invoices
