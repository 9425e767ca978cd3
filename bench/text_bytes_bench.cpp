// The steps that every byte of a long text goes through, in bytes per second: Base64 decoded
// from the text as it stands (one line, wrapped at 76 columns), UTF-8 validated, repaired and
// counted (ASCII as an attachment is, German prose with umlauts), XML white space collapsed
// (nothing to change, and the line breaks of wrapped text), a piece counted, and the SHA-256
// digest, each over 20 MB made at run time.
#include <benchmark/benchmark.h>

#include <string>

#include "attachments.hpp"
#include "base/base64.hpp"
#include "base/sha256.hpp"
#include "base/text_search.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"

namespace {

constexpr std::size_t kBytes = 20'000'000;

const std::string& base64_text(bool wrapped) {
  static const std::string flat = attachments::content(kBytes / 4 * 3, false);
  static const std::string lines = attachments::content(kBytes / 4 * 3, true);
  return wrapped ? lines : flat;
}

const std::string& german_text() {
  static const std::string text = [] {
    const std::string sentence =
        "Die Lieferung der Waren erfolgt frei Haus; Zahlungsbedingungen: 14 Tage 2 % Skonto, "
        "30 Tage netto. Bei Rückfragen wenden Sie sich bitte an die Buchhaltung (Frau Müller). ";
    std::string t;
    t.reserve(kBytes + sentence.size());
    while (t.size() < kBytes) t += sentence;
    return t;
  }();
  return text;
}

void bytes_per_second(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void BM_Base64Decode(benchmark::State& state, bool wrapped) {
  const std::string& text = base64_text(wrapped);
  std::string out(base::base64_decoded_bound(text.size()), '\0');
  for (auto _ : state) {
    base::Base64Reader reader(text, base::Base64Blanks::xml_space);
    benchmark::DoNotOptimize(reader.read(out.data(), out.size()));
    if (reader.failure()) state.SkipWithError("not Base64");
  }
  bytes_per_second(state, text.size());
}
BENCHMARK_CAPTURE(BM_Base64Decode, flat, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Base64Decode, wrapped_76, true)->Unit(benchmark::kMillisecond);

// Decoded in pieces into the digest, as the invoice reader does with an attachment.
void BM_Base64DecodeAndDigest(benchmark::State& state) {
  const std::string& text = base64_text(true);
  std::string piece(3 << 14, '\0');
  for (auto _ : state) {
    base::Base64Reader reader(text, base::Base64Blanks::unicode_white_space);
    base::Sha256 digest;
    while (const std::size_t n = reader.read(piece.data(), piece.size())) {
      digest.update(std::string_view(piece.data(), n));
    }
    benchmark::DoNotOptimize(digest.hex());
  }
  bytes_per_second(state, text.size());
}
BENCHMARK(BM_Base64DecodeAndDigest)->Unit(benchmark::kMillisecond);

void BM_Utf8Validate(benchmark::State& state, bool german) {
  const std::string& text = german ? german_text() : base64_text(false);
  for (auto _ : state) benchmark::DoNotOptimize(base::is_valid_utf8(text));
  bytes_per_second(state, text.size());
}
BENCHMARK_CAPTURE(BM_Utf8Validate, ascii, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Utf8Validate, german, true)->Unit(benchmark::kMillisecond);

void BM_Utf8Length(benchmark::State& state, bool german) {
  const std::string& text = german ? german_text() : base64_text(false);
  for (auto _ : state) benchmark::DoNotOptimize(base::utf8_length(text));
  bytes_per_second(state, text.size());
}
BENCHMARK_CAPTURE(BM_Utf8Length, ascii, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Utf8Length, german, true)->Unit(benchmark::kMillisecond);

void BM_Utf8Repair(benchmark::State& state) {
  const std::string& text = german_text();
  for (auto _ : state) benchmark::DoNotOptimize(base::to_valid_utf8(text));
  bytes_per_second(state, text.size());
}
BENCHMARK(BM_Utf8Repair)->Unit(benchmark::kMillisecond);

// Code point by code point, as the name and pattern checks read text.
void BM_Utf8Decode(benchmark::State& state, bool german) {
  const std::string& text = german ? german_text() : base64_text(false);
  for (auto _ : state) {
    char32_t sum = 0;
    for (std::size_t pos = 0; pos < text.size();) sum += base::decode_utf8(text, pos).value_or(0);
    benchmark::DoNotOptimize(sum);
  }
  bytes_per_second(state, text.size());
}
BENCHMARK_CAPTURE(BM_Utf8Decode, ascii, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Utf8Decode, german, true)->Unit(benchmark::kMillisecond);

// The test that finds nothing to change (one line), the collapse of wrapped text, and prose
// with a blank after every word.
enum class Text { flat, wrapped, german };

void BM_WhiteSpaceCollapse(benchmark::State& state, Text which) {
  const std::string& text =
      which == Text::german ? german_text() : base64_text(which == Text::wrapped);
  std::string out;
  out.reserve(text.size());
  for (auto _ : state) {
    if (base::is_collapsed_xml_space(text)) continue;
    out.clear();
    base::append_collapsed_xml_space(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  bytes_per_second(state, text.size());
}
BENCHMARK_CAPTURE(BM_WhiteSpaceCollapse, unchanged, Text::flat)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WhiteSpaceCollapse, wrapped_76, Text::wrapped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WhiteSpaceCollapse, german, Text::german)->Unit(benchmark::kMillisecond);

// The schema check's count of namespace declarations over a text that is mostly Base64, where
// every 64th symbol is the piece's first byte.
void BM_CountPieces(benchmark::State& state) {
  const std::string& text = base64_text(false);
  for (auto _ : state) benchmark::DoNotOptimize(base::count_pieces(text, "xmlns"));
  bytes_per_second(state, text.size());
}
BENCHMARK(BM_CountPieces)->Unit(benchmark::kMillisecond);

void BM_Sha256(benchmark::State& state) {
  const std::string& text = base64_text(false);
  for (auto _ : state) benchmark::DoNotOptimize(base::sha256_hex(text));
  bytes_per_second(state, text.size());
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);

}  // namespace
