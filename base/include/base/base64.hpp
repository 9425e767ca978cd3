// Base64 of RFC 4648 section 4, read in place: the standard alphabet, "=" padding to a whole
// group of four symbols, no data bits set after the last byte. That is the one canonical form
// of each byte string, and the lexical space of XML Schema's base64Binary once its blanks are
// taken out.
//
//   std::string bytes(base::base64_decoded_bound(text), '\0');
//   base::Base64Reader reader(text, base::Base64Blanks::xml_space);
//   bytes.resize(reader.read(bytes.data(), bytes.size()));
//   if (reader.failure()) ... reader.failure()->kind, ->collapsed_offset
//
// Blanks may stand anywhere between the symbols (line breaks and indentation of wrapped
// text), and between and around the "=". Runs of symbols without a blank are decoded sixteen
// at a time where the processor has SSSE3, then through tables a group of four at a time;
// blanks and the last group go byte by byte. A reader reads one text once, on one thread; the
// text must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace base {

// What a Base64 reader skips between symbols.
enum class Base64Blanks : std::uint8_t {
  xml_space,            // space, tab, line feed and carriage return
  unicode_white_space,  // every White_Space character (U+0085, U+00A0, U+2003, ...)
};

// Why a text is no canonical Base64, in the order a reader finds them: a byte that is no
// symbol (or a symbol after "="), at the end a count of symbols that leaves one over, padding
// that does not fill the last group, or data bits set in the last symbol.
struct Base64Failure {
  enum class Kind : std::uint8_t { invalid_symbol, length, padding, last_symbol };
  Kind kind = Kind::invalid_symbol;
  // InvalidSymbol and LastSymbol: the offending byte and where it stands, in the text and in
  // the text with its leading blanks dropped and every later run of blanks as one byte (the
  // offset in XML white-space collapsed text).
  unsigned char byte = 0;
  std::size_t offset = 0;
  std::size_t collapsed_offset = 0;
  std::size_t symbols = 0;  // Length: the symbols of the whole text ("=" not counted)
};

// At least the number of bytes that a text of `text_size` bytes decodes to.
constexpr std::size_t base64_decoded_bound(std::size_t text_size) { return text_size / 4 * 3 + 3; }

class Base64Reader {
 public:
  Base64Reader(std::string_view text, Base64Blanks blanks) : text_(text), blanks_(blanks) {}

  // Decodes the next bytes of the text into out[0, capacity) and returns how many it wrote;
  // 0 once the text is read to its end or found not to be Base64 (then failure() says why,
  // and the bytes handed out before are to be dropped). `capacity` must be at least 3.
  std::size_t read(char* out, std::size_t capacity);

  bool done() const { return done_; }
  const std::optional<Base64Failure>& failure() const { return failure_; }
  // The bytes decoded so far.
  std::uint64_t decoded() const { return decoded_; }

 private:
  bool step(char* out, std::size_t& written);
  void finish(char* out, std::size_t& written);
  void fail(Base64Failure::Kind kind, std::size_t at);

  std::string_view text_;
  Base64Blanks blanks_;
  std::size_t pos_ = 0;
  std::uint32_t group_ = 0;  // the symbols of the group begun, six bits each
  unsigned in_group_ = 0;
  std::size_t symbols_ = 0;
  std::size_t pads_ = 0;
  // For the offsets in collapsed text: blank bytes before pos_, runs of them after the first
  // byte that is no blank, and whether pos_ follows a blank.
  std::size_t blank_bytes_ = 0;
  std::size_t blank_runs_ = 0;
  bool after_blank_ = false;
  std::size_t last_offset_ = 0;  // of the last symbol, in the text and collapsed
  std::size_t last_collapsed_offset_ = 0;
  std::uint64_t decoded_ = 0;
  bool done_ = false;
  std::optional<Base64Failure> failure_;
};

}  // namespace base
