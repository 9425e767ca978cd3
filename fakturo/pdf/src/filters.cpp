/*
 * Decodes PDF streams for qpdf through push pipelines that limit how much one decoding stage and
 * one document may produce. Registration ties filter names to a factory; a filter object made by
 * it takes the decode parameters, then builds a chain in which bytes run from the decoder through
 * the cap and, if a predictor is set, through the row decoder into the caller's pipeline. Bad
 * parameters are refused with false, bad data with an exception. The budget is shared by the
 * chains on a thread, so reset_decode_budget has to run before each document, on the thread that
 * decodes it.
 */
#include "filters.hpp"

// Has to stand before the qpdf headers below, whose preprocessor checks read it when they are
// included.
#define POINTERHOLDER_TRANSITION 4
#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_RunLength.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFStreamFilter.hh>
#include <stdexcept>
#include <vector>

#include "base/once.hpp"

namespace fakturo::pdf {
namespace {

// A decoder that fails here makes qpdf report the stream as not decodable; the text never
// reaches the user.
[[noreturn]] void fail(const char* what) { throw std::runtime_error(what); }

// What the current thread may still decode. Each CapPipe draws on it, so a stream with two filters
// in a row pays for the output of both, and output of a decoding that fails later stays charged.
thread_local std::uint64_t t_decode_budget = kDocumentDecodeBudget;

// Passes data on and fails once one stream has produced more than kStageOutputCap bytes, or
// the document more than its budget.
class CapPipe final : public Pipeline {
 public:
  explicit CapPipe(Pipeline* next_stage) : Pipeline("cap", next_stage) {}
  void write(unsigned char const* data, size_t len) override {
    // written_ never passes the cap, so the subtraction cannot wrap. Both checks come before the
    // counters change: a refused block is neither counted nor passed on.
    if (len > kStageOutputCap - written_) fail("decoded stream too large");
    if (len > t_decode_budget) fail("decoding budget of the document used up");
    written_ += len;
    t_decode_budget -= len;
    getNext()->write(data, len);
  }
  void finish() override { getNext()->finish(); }

 private:
  std::uint64_t written_ = 0;
};

// /DecodeParms of the Flate-like filters.
struct PredictorParams {
  int predictor = 1;  // 1: none, 2: TIFF, 10-15: PNG (each row's tag byte decides)
  int colors = 1;
  int bits_per_component = 8;
  int columns = 1;
  int early_change = 1;  // LZW only

  // Longest row any decoder accepts; keeps a hostile /Columns from sizing the row buffers.
  static constexpr std::uint64_t kMaxRowBytes = 1u << 24;

  // Rounded up to whole bytes, since every row starts on a byte: 10 columns of 3 colours at 1 bit
  // are 30 bits, (30 + 7) / 8 = 4 bytes.
  std::uint64_t row_bytes() const {
    return (static_cast<std::uint64_t>(columns) * colors * bits_per_component + 7) / 8;
  }
  bool valid() const {
    bool known = predictor == 1 || predictor == 2 || (predictor >= 10 && predictor <= 15);
    bool bpc = bits_per_component == 1 || bits_per_component == 2 || bits_per_component == 4 ||
               bits_per_component == 8 || bits_per_component == 16;
    // The order matters: colors and the bit depth are bounded before row_bytes() multiplies them,
    // so the product stays within 2^30 * 32 * 16 = 2^39. At least one column means a row is never
    // empty, which PredictorPipe::write needs to make progress.
    return known && bpc && colors >= 1 && colors <= 32 && columns >= 1 &&
           row_bytes() <= kMaxRowBytes && (early_change == 0 || early_change == 1);
  }
};

// Reads /Predictor, /Colors, /BitsPerComponent, /Columns and /EarlyChange; a null parameter
// object means the defaults, anything but a dictionary is refused.
bool read_params(QPDFObjectHandle parms, PredictorParams& p) {
  if (parms.isNull()) return true;
  if (!parms.isDictionary()) return false;
  struct Field {
    const char* key;
    int PredictorParams::*member;
  };
  static constexpr Field kFields[] = {{"/Predictor", &PredictorParams::predictor},
                                      {"/Colors", &PredictorParams::colors},
                                      {"/BitsPerComponent", &PredictorParams::bits_per_component},
                                      {"/Columns", &PredictorParams::columns},
                                      {"/EarlyChange", &PredictorParams::early_change}};
  for (const Field& f : kFields) {
    QPDFObjectHandle v = parms.getKey(f.key);
    // A missing key reads as null and leaves the default in place.
    if (v.isNull()) continue;
    if (!v.isInteger()) return false;
    long long n = v.getIntValue();
    // The upper bound makes the cast to int below lossless and limits what row_bytes() multiplies.
    if (n < 0 || n > (1 << 30)) return false;
    p.*f.member = static_cast<int>(n);
  }
  // The fields are checked together only now, because the row length depends on three of them. An
  // /EarlyChange other than 0 or 1 is refused for Flate and Brotli too, though only LZW uses it.
  return p.valid();
}

// Reverses the TIFF (2) or PNG (10-15) predictor row by row.
class PredictorPipe final : public Pipeline {
 public:
  PredictorPipe(Pipeline* next_stage, const PredictorParams& p)
      : Pipeline("predictor", next_stage),
        png_(p.predictor >= 10),
        colors_(p.colors),
        bpc_(p.bits_per_component),
        row_bytes_(static_cast<size_t>(p.row_bytes())),
        pixel_bytes_(std::max<size_t>(1, (p.colors * p.bits_per_component + 7) / 8)),
        prev_(row_bytes_, 0),
        row_(row_bytes_ + (png_ ? 1 : 0), 0) {}

  // Input arrives in blocks of arbitrary length, so a row is collected across calls and decoded as
  // soon as it is full.
  void write(unsigned char const* data, size_t len) override {
    while (len > 0) {
      size_t take = std::min(len, row_.size() - fill_);
      std::memcpy(row_.data() + fill_, data, take);
      fill_ += take;
      data += take;
      len -= take;
      if (fill_ == row_.size()) flush_row(fill_);
    }
  }
  void finish() override {
    // A last row cut short is decoded as far as it goes. For PNG, a lone tag byte carries no
    // pixels and is dropped, which also keeps filled - 1 in flush_row above zero.
    if (fill_ > (png_ ? 1u : 0u)) flush_row(fill_);
    fill_ = 0;
    getNext()->finish();
  }

 private:
  void flush_row(size_t filled) {
    if (png_) {
      unpng(filled - 1);
    } else {
      untiff(filled);
    }
    fill_ = 0;
  }

  // Decodes in place from left to right: a is the byte one pixel to the left, already decoded, b
  // the one above, c the one above a. Left of the row they count as 0, and so does the row above
  // the first, as prev_ starts zeroed. Pixels smaller than a byte use a distance of one byte.
  void unpng(size_t n) {
    unsigned char tag = row_[0];
    unsigned char* x = row_.data() + 1;
    const unsigned char* b = prev_.data();
    size_t bpp = pixel_bytes_;
    for (size_t i = 0; i < n; ++i) {
      unsigned a = i >= bpp ? x[i - bpp] : 0;
      unsigned c = i >= bpp ? b[i - bpp] : 0;
      switch (tag) {
        case 0:
          break;
        case 1:
          x[i] = static_cast<unsigned char>(x[i] + a);
          break;
        case 2:
          x[i] = static_cast<unsigned char>(x[i] + b[i]);
          break;
        case 3:
          // The sum is formed in unsigned, not in a byte, so its carry survives the halving: (200
          // + 100) / 2 = 150.
          x[i] = static_cast<unsigned char>(x[i] + (a + b[i]) / 2);
          break;
        case 4:
          x[i] = static_cast<unsigned char>(x[i] + paeth(a, b[i], c));
          break;
        default:
          fail("unknown PNG predictor tag");
      }
    }
    // The decoded row is the next one's row above, so it is saved before the buffer is filled
    // again.
    std::memcpy(prev_.data(), x, n);
    getNext()->write(x, n);
  }

  // Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 50, b = 60, c
  // = 40 the estimate is 70, the distances are 20, 10 and 30, and b is returned. Signed arithmetic
  // is needed because the estimate can be negative.
  static unsigned paeth(unsigned a, unsigned b, unsigned c) {
    int p = static_cast<int>(a + b) - static_cast<int>(c);
    int pa = std::abs(p - static_cast<int>(a));
    int pb = std::abs(p - static_cast<int>(b));
    int pc = std::abs(p - static_cast<int>(c));
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
  }

  // Each sample adds the sample of the same colour component one pixel to the left.
  void untiff(size_t n) {
    unsigned char* x = row_.data();
    if (bpc_ == 8) {
      // The first pixel stands as it is. With 3 colours, 10 20 30 1 2 3 becomes 10 20 30 11 22 33.
      for (size_t i = colors_; i < n; ++i) x[i] = static_cast<unsigned char>(x[i] + x[i - colors_]);
    } else if (bpc_ == 16) {
      // Samples are two bytes, high byte first, and are added as a whole so that the carry reaches
      // the high byte; overflow past 16 bits is dropped.
      size_t step = 2 * colors_;
      for (size_t i = step; i + 1 < n; i += 2) {
        unsigned v = ((x[i] << 8) | x[i + 1]) + ((x[i - step] << 8) | x[i - step + 1]);
        x[i] = static_cast<unsigned char>(v >> 8);
        x[i + 1] = static_cast<unsigned char>(v);
      }
    } else {
      // Samples are packed from the high bit down: at 4 bits, sample 1 starts at bit 4 and is
      // shifted by 8 - 4 - 4 = 0. put() masks the sum, so at 2 bits 3 + 2 gives 1 and the
      // neighbouring samples stay untouched.
      size_t samples = n * 8 / bpc_;
      unsigned mask = (1u << bpc_) - 1;
      auto get = [&](size_t s) {
        size_t bit = s * bpc_;
        return (x[bit / 8] >> (8 - bpc_ - bit % 8)) & mask;
      };
      auto put = [&](size_t s, unsigned v) {
        size_t bit = s * bpc_;
        unsigned shift = 8 - bpc_ - bit % 8;
        x[bit / 8] =
            static_cast<unsigned char>((x[bit / 8] & ~(mask << shift)) | ((v & mask) << shift));
      };
      for (size_t s = colors_; s < samples; ++s) put(s, get(s) + get(s - colors_));
    }
    getNext()->write(x, n);
  }

  bool png_;
  size_t colors_;
  unsigned bpc_;
  size_t row_bytes_;
  size_t pixel_bytes_;
  std::vector<unsigned char> prev_;
  std::vector<unsigned char> row_;
  size_t fill_ = 0;
};

// LZW as PDF uses it: 9 to 12 bit codes, 256 clears the table, 257 ends the data.
class LzwPipe final : public Pipeline {
 public:
  // The 256 single bytes are entries of length 1 that reset() leaves alone; only codes from 258 on
  // are defined anew.
  LzwPipe(Pipeline* next_stage, bool early_change) : Pipeline("lzw", next_stage), early_(early_change ? 1 : 0) {
    for (unsigned c = 0; c < 256; ++c) {
      last_[c] = static_cast<unsigned char>(c);
      length_[c] = 1;
    }
  }

  void write(unsigned char const* data, size_t len) override {
    for (size_t i = 0; i < len && !ended_; ++i) {
      bits_ = (bits_ << 8) | data[i];
      nbits_ += 8;
      // Codes are taken from the top of the collected bits. After two bytes 16 bits are held: the
      // first 9 form a code and 7 wait for the next byte. width_ is read again each round, since
      // code() may change it.
      while (nbits_ >= width_ && !ended_) {
        nbits_ -= width_;
        code(static_cast<unsigned>((bits_ >> nbits_) & ((1u << width_) - 1)));
      }
      bits_ &= (1u << nbits_) - 1;
    }
  }
  // Data that stops without code 257 is accepted; leftover bits are dropped.
  void finish() override { getNext()->finish(); }

 private:
  static constexpr unsigned kClear = 256, kEnd = 257, kSize = 4096;

  // Old entries need no erasing: code() accepts only codes up to next_, and add() overwrites an
  // entry before it can be used again.
  void reset() {
    next_ = 258;
    width_ = 9;
    prev_ = -1;
  }

  // Writes the string of `c` and returns its first byte.
  unsigned char emit(unsigned c) {
    unsigned len = length_[c];
    // The table links each string to its prefix, so the bytes come out last first and are filled
    // in from the back. The stored length ends the walk, as single bytes have no prefix.
    for (unsigned i = len; i-- > 0;) {
      out_[i] = last_[c];
      c = prefix_[c];
    }
    getNext()->write(out_.data(), len);
    return out_[0];
  }

  void add(unsigned prefix, unsigned char last) {
    // A full table stays as it is until a clear code; decoding goes on with 12 bit codes.
    if (next_ >= kSize) return;
    prefix_[next_] = prefix;
    last_[next_] = last;
    length_[next_] = length_[prefix] + 1;
    ++next_;
    // With early change the width grows one entry sooner: to 10 bits when next_ reaches 511,
    // without it at 512.
    if (next_ + early_ >= (1u << width_) && width_ < 12) ++width_;
  }

  void code(unsigned c) {
    if (c == kClear) return reset();
    if (c == kEnd) {
      ended_ = true;
      return;
    }
    // The first code, at the start or after a clear, has no predecessor to extend, so it must be a
    // single byte and adds no entry.
    if (prev_ < 0) {
      if (c >= 256) fail("LZW data starts with a table code");
      emit(c);
    } else if (c < next_) {
      unsigned char first = emit(c);
      add(static_cast<unsigned>(prev_), first);
    } else if (c == next_) {
      // The code being defined right now: the previous string plus its own first byte.
      unsigned char first = emit(static_cast<unsigned>(prev_));
      // For the codes 65, 258 the table does not hold 258 yet: "A" is written for 65, then "A" and
      // its first byte again, and 258 is added as "AA".
      getNext()->write(&first, 1);
      add(static_cast<unsigned>(prev_), first);
    } else {
      fail("LZW code out of range");
    }
    prev_ = static_cast<int>(c);
  }

  unsigned early_;
  unsigned next_ = 258, width_ = 9;
  int prev_ = -1;
  bool ended_ = false;
  std::uint32_t bits_ = 0;
  unsigned nbits_ = 0;
  std::array<unsigned, kSize> prefix_{};
  std::array<unsigned char, kSize> last_{};
  std::array<unsigned, kSize> length_{};
  std::array<unsigned char, kSize> out_{};
};

class BrotliPipe final : public Pipeline {
 public:
  explicit BrotliPipe(Pipeline* next_stage)
      : Pipeline("brotli", next_stage), state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {
    if (state_ == nullptr) fail("brotli decoder unavailable");
  }
  ~BrotliPipe() override { BrotliDecoderDestroyInstance(state_); }

  void write(unsigned char const* data, size_t len) override {
    size_t avail_in = len;
    const uint8_t* next_in = data;
    // One input block can yield many buffers of output, so the loop runs on even with the input
    // used up, until the decoder asks for more or is done.
    while (!done_) {
      size_t avail_out = buffer_.size();
      uint8_t* next_out = buffer_.data();
      BrotliDecoderResult r = BrotliDecoderDecompressStream(state_, &avail_in, &next_in, &avail_out,
                                                            &next_out, nullptr);
      size_t produced = buffer_.size() - avail_out;
      if (produced > 0) getNext()->write(buffer_.data(), produced);
      if (r == BROTLI_DECODER_RESULT_ERROR) fail("brotli data damaged");
      if (r == BROTLI_DECODER_RESULT_SUCCESS) done_ = true;
      if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) break;
    }
    // Bytes after the end of the compressed data (an end-of-line before "endstream") are
    // ignored, as the other decoders do.
  }
  void finish() override {
    // Unlike LZW, brotli data must reach its own end mark; an empty stream fails here as well.
    if (!done_) fail("brotli data truncated");
    getNext()->finish();
  }

 private:
  BrotliDecoderState* state_;
  bool done_ = false;
  std::array<uint8_t, 65536> buffer_{};
};

enum class Codec { flate, lzw, brotli, run_length };

// One decoding of one stream: decoder -> cap -> predictor -> the caller's pipeline.
class CappedFilter final : public QPDFStreamFilter {
 public:
  explicit CappedFilter(Codec codec) : codec_(codec) {}

  bool setDecodeParms(QPDFObjectHandle parms) override {
    if (codec_ == Codec::run_length) return true;  // no parameters
    return read_params(parms, params_);
  }

  Pipeline* getDecodePipeline(Pipeline* next) override {
    // Built from the far end, since a stage needs its successor at construction. The cap sits
    // before the predictor and so counts the decoder's raw output, PNG tag bytes included.
    if (params_.predictor > 1) next = keep(std::make_unique<PredictorPipe>(next, params_));
    next = keep(std::make_unique<CapPipe>(next));
    switch (codec_) {
      case Codec::flate:
        return keep(std::make_unique<Pl_Flate>("inflate", next, Pl_Flate::a_inflate));
      case Codec::lzw:
        return keep(std::make_unique<LzwPipe>(next, params_.early_change == 1));
      case Codec::brotli:
        return keep(std::make_unique<BrotliPipe>(next));
      case Codec::run_length:
        return keep(std::make_unique<Pl_RunLength>("runlength", next, Pl_RunLength::a_decode));
    }
    return next;
  }

  // qpdf keeps run-length data encoded unless asked for specialised filters, as before.
  bool isSpecializedCompression() override { return codec_ == Codec::run_length; }

 private:
  // Holds the stages for as long as the filter lives, as they link to each other by plain
  // pointers. Growth of the vector moves only the owners, not the stages.
  Pipeline* keep(std::unique_ptr<Pipeline> p) {
    pipes_.push_back(std::move(p));
    return pipes_.back().get();
  }

  Codec codec_;
  PredictorParams params_;
  std::vector<std::unique_ptr<Pipeline>> pipes_;
};

void silence(QPDFLogger& log) {
  log.setInfo(log.discard());
  log.setWarn(log.discard());
  log.setError(log.discard());
}

}  // namespace

// Affects the calling thread alone; without it a document would start with what the previous one
// left over.
void reset_decode_budget() { t_decode_budget = kDocumentDecodeBudget; }

void register_stream_filters() {
  static base::OnceFlag once;
  base::call_once(once, [] {
    // Acts on qpdf's shared default logger, so it silences every user of that logger in the
    // process.
    silence(*QPDFLogger::defaultLogger());
    struct Entry {
      const char* name;
      Codec codec;
    };
    static constexpr Entry kFilters[] = {{"/FlateDecode", Codec::flate},
                                         {"/LZWDecode", Codec::lzw},
                                         {"/BrotliDecode", Codec::brotli},
                                         {"/RunLengthDecode", Codec::run_length}};
    for (const Entry& e : kFilters) {
      Codec codec = e.codec;
      // The codec is captured by value because the factory outlives this loop. Each call makes a
      // new filter, so parameters and stages are not shared between streams.
      QPDF::registerStreamFilter(e.name, [codec] { return std::make_shared<CappedFilter>(codec); });
    }
  });
}

}  // namespace fakturo::pdf
