#include "plain_object.hpp"

#include <algorithm>

namespace fakturo::pdf {
namespace {

// Deeper arrays are left to the library, which has its own bound on nesting.
constexpr int kMaxArrayDepth = 16;
// Keys are compared with each other; a larger dictionary is left to the library.
constexpr std::size_t kMaxKeys = 32;
// Numbers of more digits may overflow the library's integers.
constexpr std::size_t kMaxDigits = 18;

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// A character of a name as written here: printable, no delimiter, no "#" escape.
bool is_name_char(char c) { return c > ' ' && c < 0x7F && !is_delimiter(c) && c != '#'; }

class Scanner {
 public:
  Scanner(std::string_view bytes, std::size_t pos) : b_(bytes), pos_(pos) {}

  // Skips blanks; whether there was one (or the text ended, or a delimiter follows).
  bool blanks() {
    const std::size_t start = pos_;
    while (pos_ < b_.size() && is_blank(b_[pos_])) ++pos_;
    return pos_ > start || pos_ >= b_.size() || is_delimiter(b_[pos_]);
  }

  // An unsigned integer without leading zeros, ending before a blank or delimiter.
  std::optional<std::uint64_t> natural() {
    const std::size_t start = pos_;
    std::uint64_t v = 0;
    while (pos_ < b_.size() && is_digit(b_[pos_]) && pos_ - start < kMaxDigits) {
      v = v * 10 + static_cast<std::uint64_t>(b_[pos_] - '0');
      ++pos_;
    }
    const std::size_t n = pos_ - start;
    if (n == 0 || (n > 1 && b_[start] == '0') || !ends_token()) return std::nullopt;
    return v;
  }

  bool keyword(std::string_view word) {
    if (b_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    if (ends_token()) return true;
    pos_ -= word.size();
    return false;
  }

  bool at(std::string_view text) const { return b_.substr(pos_, text.size()) == text; }

  // "<<" plain entries ">>", the keys noted.
  bool dictionary(std::vector<std::string_view>& keys) {
    pos_ += 2;
    while (true) {
      blanks();
      if (at(">>")) {
        pos_ += 2;
        return true;
      }
      std::optional<std::string_view> key = name();
      if (!key || keys.size() == kMaxKeys) return false;
      if (std::find(keys.begin(), keys.end(), *key) != keys.end()) return false;
      keys.push_back(*key);
      blanks();
      if (at("<<") || keyword("null") || !value(0)) return false;
    }
  }

  // A value that holds no dictionary, inside a dictionary (depth 0) or an array.
  bool value(int depth) {
    if (pos_ >= b_.size()) return false;
    const char c = b_[pos_];
    if (c == '/') return name().has_value();
    if (c == '(') return literal_string();
    if (c == '<') return !at("<<") && hex_string();
    if (c == '[') return array(depth + 1);
    if (c == '-' || is_digit(c)) return number(true);
    return keyword("true") || keyword("false") || (depth > 0 && keyword("null"));
  }

  // The same as the whole object, which must not be a reference: the library would take the
  // object referred to for it.
  bool object_value() {
    if (pos_ < b_.size() && (b_[pos_] == '-' || is_digit(b_[pos_]))) return number(false);
    return value(0) || keyword("null");
  }

  std::size_t pos() const { return pos_; }

 private:
  bool ends_token() const {
    return pos_ >= b_.size() || is_blank(b_[pos_]) || is_delimiter(b_[pos_]);
  }

  std::optional<std::string_view> name() {
    if (pos_ >= b_.size() || b_[pos_] != '/') return std::nullopt;
    const std::size_t start = ++pos_;
    while (pos_ < b_.size() && is_name_char(b_[pos_])) ++pos_;
    if (pos_ == start || !ends_token()) return std::nullopt;
    return b_.substr(start, pos_ - start);
  }

  bool literal_string() {
    ++pos_;
    int open = 1;
    while (pos_ < b_.size()) {
      const char c = b_[pos_++];
      if (c == '\\') {
        if (pos_ >= b_.size()) return false;
        ++pos_;
      } else if (c == '(') {
        ++open;
      } else if (c == ')' && --open == 0) {
        return true;
      }
    }
    return false;
  }

  bool hex_string() {
    ++pos_;
    while (pos_ < b_.size() && (is_hex(b_[pos_]) || is_blank(b_[pos_]))) ++pos_;
    if (pos_ >= b_.size() || b_[pos_] != '>') return false;
    ++pos_;
    return true;
  }

  bool array(int depth) {
    if (depth > kMaxArrayDepth) return false;
    ++pos_;
    while (true) {
      blanks();
      if (at("]")) {
        ++pos_;
        return true;
      }
      if (!value(depth)) return false;
    }
  }

  // -?digits(.digits)?, or with `reference` also "n g R" with two naturals.
  bool number(bool reference) {
    const std::size_t start = pos_;
    if (reference && is_digit(b_[pos_])) {
      if (natural()) {
        const std::size_t after_first = pos_;
        if (blanks() && natural() && blanks() && keyword("R")) return true;
        pos_ = after_first;
        return true;
      }
      pos_ = start;
    }
    if (b_[pos_] == '-') ++pos_;
    const std::size_t digits = pos_;
    while (pos_ < b_.size() && is_digit(b_[pos_])) ++pos_;
    if (pos_ == digits || pos_ - digits > kMaxDigits) return false;
    if (pos_ < b_.size() && b_[pos_] == '.') {
      const std::size_t fraction = ++pos_;
      while (pos_ < b_.size() && is_digit(b_[pos_])) ++pos_;
      if (pos_ == fraction || pos_ - fraction > kMaxDigits) return false;
    }
    return ends_token();
  }

  std::string_view b_;
  std::size_t pos_;
};

}  // namespace

std::optional<PlainObject> scan_plain_object(std::string_view bytes, std::uint64_t offset,
                                             ObjectId id) {
  if (offset >= bytes.size()) return std::nullopt;
  Scanner s(bytes, static_cast<std::size_t>(offset));
  s.blanks();
  const std::optional<std::uint64_t> number = s.natural();
  if (!number || *number != static_cast<std::uint64_t>(id.number) || !s.blanks()) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> generation = s.natural();
  if (!generation || *generation != static_cast<std::uint64_t>(id.generation) || !s.blanks() ||
      !s.keyword("obj")) {
    return std::nullopt;
  }
  s.blanks();
  PlainObject out;
  if (s.at("<<")) {
    out.dictionary = true;
    if (!s.dictionary(out.keys)) return std::nullopt;
  } else if (!s.object_value()) {
    return std::nullopt;
  }
  s.blanks();
  if (!s.keyword("endobj")) return std::nullopt;
  return out;
}

bool header_at_start(std::string_view bytes) {
  if (!bytes.starts_with("%PDF-")) return false;
  std::size_t i = 5;
  const std::size_t major = i;
  while (i < bytes.size() && is_digit(bytes[i])) ++i;
  if (i == major || i + 1 >= bytes.size() || bytes[i] != '.') return false;
  return is_digit(bytes[i + 1]);
}

}  // namespace fakturo::pdf
