// Fuzz targets: one function per entry point that takes outside bytes, run by libFuzzer in the
// fuzz build (scripts/fuzz TARGET SECONDS) and replayed on the committed inputs by the normal
// test suite (fuzz_replay_test).
//
//   for (const FuzzTarget& t : fuzz_targets())
//     if (t.name == "pdf") t.run(bytes.data(), bytes.size());
//
// A target feeds the bytes to the code under test and checks nothing but that the code comes
// back: crashes, sanitizer reports, hangs and runaway memory are what the fuzzer looks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace fakturo::fuzz {

struct FuzzTarget {
  std::string_view name;  // also the folder name under fuzz/seeds/ and fuzz/regressions/
  void (*run)(const std::uint8_t* data, std::size_t size);
};

// Every target, in a fixed order.
std::span<const FuzzTarget> fuzz_targets();

// The targets (targets/*.cpp).
void fuzz_xml_parse(const std::uint8_t* data, std::size_t size);
void fuzz_readers(const std::uint8_t* data, std::size_t size);
void fuzz_xpath(const std::uint8_t* data, std::size_t size);
void fuzz_schematron(const std::uint8_t* data, std::size_t size);
void fuzz_page_texts(const std::uint8_t* data, std::size_t size);
void fuzz_pdf(const std::uint8_t* data, std::size_t size);
void fuzz_xml_reader(const std::uint8_t* data, std::size_t size);
void fuzz_schema_check(const std::uint8_t* data, std::size_t size);
void fuzz_schema_image(const std::uint8_t* data, std::size_t size);

}  // namespace fakturo::fuzz
