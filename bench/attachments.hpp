// Invoices with an attachment of a chosen size, made from real samples at run time, and fresh
// processes timed from outside.
//
//   const std::string xml = attachments::invoice(attachments::kUbl, 20'000'000, /*wrapped=*/true);
//   attachments::Process p = attachments::run({binary, "--json", path});   // wall, cpu, peak
//
// The inputs: KoSIT business case 02.02a (UBL or CII), its attachment (a PDF of 200 KB)
// replaced by `bytes` pseudo-random bytes as Base64, in one line or wrapped at 76 columns with
// LF as mail tools and many producers write it.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "read_file.hpp"

namespace attachments {

enum Syntax { kUbl, kCii };

inline std::string encode_base64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t g = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]))
                                << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[g >> 18];
    out += kAlphabet[g >> 12 & 63];
    out += kAlphabet[g >> 6 & 63];
    out += kAlphabet[g & 63];
  }
  if (i < bytes.size()) {
    std::uint32_t g = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size())
      g |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[g >> 18];
    out += kAlphabet[g >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[g >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// `n` bytes that do not compress (a PDF with images is close to that), the same for each n.
inline std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull ^ n;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// The Base64 of `bytes` random bytes as the element holds it: one line, or lines of 76.
inline std::string content(std::size_t bytes, bool wrapped) {
  const std::string flat = encode_base64(random_bytes(bytes));
  if (!wrapped) return flat;
  std::string out;
  out.reserve(flat.size() + flat.size() / 76 + 2);
  for (std::size_t i = 0; i < flat.size(); i += 76) out.append("\n").append(flat, i, 76);
  return out.append("\n");
}

inline std::string invoice(Syntax syntax, std::size_t bytes, bool wrapped) {
  const std::string sample = bench_io::read_sample(
      syntax == kUbl
          ? "xml/ubl/kosit-xrechnung-testsuite/business-cases/standard/02.02a-INVOICE_ubl.xml"
          : "xml/cii/kosit-xrechnung-testsuite/business-cases/standard/"
            "02.02a-INVOICE_uncefact.xml");
  const std::string element =
      syntax == kUbl ? "EmbeddedDocumentBinaryObject" : "AttachmentBinaryObject";
  const std::size_t open = sample.find(element);
  if (open == std::string::npos) return {};
  const std::size_t start = sample.find('>', open) + 1;
  const std::size_t end = sample.find('<', start);
  return sample.substr(0, start) + content(bytes, wrapped) + sample.substr(end);
}

// What one run of a fresh process took.
struct Process {
  bool ok = false;
  double wall_seconds = 0;
  double cpu_seconds = 0;  // user and system of all its threads
  double peak_bytes = 0;   // its peak resident set size
};

// Runs the program with standard output and error thrown away.
inline Process run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return {};
  Process p;
  p.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  p.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  p.peak_bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
  p.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return p;
}

}  // namespace attachments
