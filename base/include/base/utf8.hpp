// UTF-8 text: validation, code-point iteration, lengths and lenient decoding.
//
//   if (!base::is_valid_utf8(arg)) return usage_error();
//   for (char32_t c : base::code_points(text)) ...      // ill-formed bytes read as U+FFFD
//   std::size_t n = base::utf8_length(text);            // code points, not bytes
//   std::string clean = base::to_valid_utf8(raw);       // never invalid UTF-8 on output
//
// Well-formedness is Unicode's: no overlong forms, no surrogates, nothing above U+10FFFF.
// Lenient decoding replaces each maximal ill-formed subpart by one U+FFFD (the Unicode
// recommendation that WHATWG and most libraries follow), so "\xE2\x82" is one U+FFFD and
// "\xC0\x80" is two; `to_valid_utf8` can also replace a sequence with the continuation bytes
// after it, as the messages of the XML reader show input. All functions are pure and
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// True when every byte of the text is ASCII; long runs are tested many bytes at a time.
bool is_ascii(std::string_view text);

// The offset of the first ill-formed sequence at or after `from`, or text.size() when there
// is none. Runs of ASCII are skipped sixteen bytes at a time.
std::size_t utf8_valid_prefix(std::string_view text, std::size_t from = 0);

namespace detail {
std::optional<char32_t> decode_utf8_sequence(std::string_view text, std::size_t& pos);
}  // namespace detail

// Decodes the code point that starts at `pos` and moves `pos` past it. On an ill-formed
// sequence returns nothing and moves `pos` past its maximal subpart (at least one byte).
// `pos` must be below text.size(). ASCII takes no call.
inline std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  return detail::decode_utf8_sequence(text, pos);
}

// Appends the UTF-8 form of a Unicode scalar value; a surrogate or a value above U+10FFFF
// appends U+FFFD instead.
void append_utf8(std::string& out, char32_t c);

// What one U+FFFD of `to_valid_utf8` stands for.
enum class Utf8Repair : std::uint8_t {
  maximal_subpart,     // each maximal ill-formed subpart: "\xC0\x80" is two
  with_continuations,  // an ill-formed byte and the continuation bytes after it: "\xC0\x80" is one
};

// The text with its ill-formed bytes replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text, Utf8Repair repair = Utf8Repair::maximal_subpart);

// Number of code points, counting each ill-formed subpart as one (as code_points yields).
std::size_t utf8_length(std::string_view text);

// The first character boundary at or after `pos`: `pos` moved past the continuation bytes that
// stand there, at most to text.size(). text.substr(0, result) splits no character.
std::size_t utf8_boundary_at_or_after(std::string_view text, std::size_t pos);

// Forward range over the code points of a text; ill-formed subparts give U+FFFD.
class CodePoints {
 public:
  class iterator {
   public:
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(std::string_view text, std::size_t pos) : text_(text), pos_(pos) { load(); }
    char32_t operator*() const { return current_; }
    iterator& operator++() {
      pos_ = next_;
      load();
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return pos_ == other.pos_; }
    // Byte offset of the current code point.
    std::size_t offset() const { return pos_; }

   private:
    void load() {
      if (pos_ >= text_.size()) return;
      next_ = pos_;
      current_ = decode_utf8(text_, next_).value_or(kReplacementChar);
    }
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t next_ = 0;
    char32_t current_ = 0;
  };

  explicit CodePoints(std::string_view text) : text_(text) {}
  iterator begin() const { return iterator(text_, 0); }
  iterator end() const { return iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

inline CodePoints code_points(std::string_view text) { return CodePoints(text); }

}  // namespace base
