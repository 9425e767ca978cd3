/*
 * Turns the bytes of a page-text file into a vector of strings in one forward pass, without
 * building a general JSON tree. The file entry point loads the content under a size limit and
 * hands it to the text entry point, which creates one reader for it. The reader moves a single
 * position and counts line and column along with it. A helper that meets a fault stops there, so
 * the message built afterwards carries the place of the fault. The collected strings are moved out
 * at the end, so a reader serves for one read only.
 */
#include "app/page_texts.hpp"

#include <optional>

#include "base/file.hpp"
#include "base/utf8.hpp"

namespace fakturo {
namespace {

// A strict reader of the one accepted shape, with the position of the first fault.
class PageTextReader {
 public:
  // Holds a view, not a copy, so the content must outlive the reader.
  explicit PageTextReader(std::string_view text) : text_(text) {}

  base::Result<std::vector<std::string>, std::string> read() {
    skip_space();
    if (at_end()) return fail("unexpected end of input, expected '['");
    if (peek() != '[') return fail("expected '['");
    advance();
    skip_space();
    // The empty array is accepted only here. A ']' after a comma reaches the loop instead: in
    // ["a",] it stands at column 6 and is reported as a trailing comma.
    if (!at_end() && peek() == ']') {
      advance();
    } else {
      for (;;) {
        skip_space();
        if (at_end()) return fail("unexpected end of input, expected a string");
        if (peek() != '"') {
          return fail(peek() == ']' ? "trailing comma before ']'" : "expected a string");
        }
        std::optional<std::string> s = read_string();
        if (!s) return fail(error_);
        // Strings beyond the limit are still parsed and only then dropped, so a fault after the
        // last kept page still fails the whole file.
        if (pages_.size() < kMaxPageTexts) pages_.push_back(std::move(*s));
        skip_space();
        if (at_end()) return fail("unexpected end of input, expected ',' or ']'");
        if (peek() == ',') {
          advance();
          continue;
        }
        if (peek() == ']') {
          advance();
          break;
        }
        return fail("expected ',' or ']'");
      }
    }
    skip_space();
    if (!at_end()) return fail("trailing characters after the array");
    return std::move(pages_);
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  // Needs a current byte, so callers test at_end first. A two-byte character such as C3 A4 adds
  // one column: the lead byte counts, the continuation byte does not.
  void advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else if ((static_cast<unsigned char>(text_[pos_]) & 0xC0) != 0x80) {
      ++column_;  // continuation bytes belong to the character already counted
    }
    ++pos_;
  }

  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      advance();
    }
  }

  base::Err<std::string> fail(std::string_view message) const {
    return base::Err(std::string(message) + " at line " + std::to_string(line_) + " column " +
                     std::to_string(column_));
  }

  // Stops at the first byte that is no hex digit without passing it, so the error points there.
  // For 00e4 the value grows 0, 0, 0xE, 0xE4.
  std::optional<unsigned> hex4() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return std::nullopt;
      char c = peek();
      unsigned d;
      if (c >= '0' && c <= '9') {
        d = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
      v = v << 4 | d;
      advance();
    }
    return v;
  }

  // At the opening quotation mark; on failure error_ names the fault and the position is
  // left at it.
  std::optional<std::string> read_string() {
    advance();
    std::string out;
    for (;;) {
      if (at_end()) return bad("unexpected end of input in a string");
      auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return out;
      }
      // This also refuses a raw line feed, so the line number grows only in white space between
      // tokens.
      if (c < 0x20) return bad("control character in a string");
      if (c == '\\') {
        advance();
        if (at_end()) return bad("unexpected end of input in a string");
        char e = peek();
        static constexpr std::string_view kFrom = "\"\\/bfnrt";
        static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
        // Both tables are parallel: the index found in kFrom selects the byte in kTo.
        if (std::size_t k = kFrom.find(e); k != std::string_view::npos) {
          out.push_back(kTo[k]);
          advance();
          continue;
        }
        if (e != 'u') return bad("invalid escape in a string");
        advance();
        std::optional<unsigned> unit = hex4();
        if (!unit) return bad("invalid \\u escape in a string");
        char32_t cp = *unit;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return bad("lone surrogate in a \\u escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (at_end() || peek() != '\\') return bad("lone surrogate in a \\u escape");
          advance();
          if (at_end() || peek() != 'u') return bad("lone surrogate in a \\u escape");
          advance();
          std::optional<unsigned> low = hex4();
          if (!low || *low < 0xDC00 || *low > 0xDFFF) {
            return bad("lone surrogate in a \\u escape");
          }
          // Each half gives ten bits. D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        base::append_utf8(out, cp);
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        advance();
        continue;
      }
      // The decoder works on a copy of the position, so on failure pos_ still stands at the start
      // of the bad character.
      std::size_t end = pos_;
      if (!base::decode_utf8(text_, end)) return bad("invalid UTF-8 in a string");
      out.append(text_.substr(pos_, end - pos_));
      while (pos_ < end) advance();
    }
  }

  // Stores only the text; read adds the position through fail, so nothing may advance in between.
  std::nullopt_t bad(std::string_view message) {
    error_ = std::string(message);
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
  std::string error_;
  std::vector<std::string> pages_;
};

}  // namespace

base::Result<std::vector<std::string>, std::string> parse_page_texts(std::string_view content) {
  return PageTextReader(content).read();
}

base::Result<std::vector<std::string>, std::string> read_page_texts(const std::string& path) {
  auto content = base::read_regular_file(path, kMaxPageTextFileBytes);
  if (!content) {
    switch (content.error().kind) {
      case base::FileError::Kind::system:
        return base::Err(base::system_error_text(content.error().error_code));
      case base::FileError::Kind::not_regular:
        return base::Err(std::string("keine reguläre Datei"));
      case base::FileError::Kind::too_large:
        return base::Err(std::string("Datei ist größer als 256 MiB"));
    }
  }
  return parse_page_texts(*content);
}

}  // namespace fakturo
