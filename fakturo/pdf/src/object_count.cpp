#include "object_count.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fakturo::pdf {
namespace {

constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();
// Sections followed from the last startxref; real files have a few (incremental updates).
constexpr std::size_t kMaxSections = 256;

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Object numbers first, first + 1, ..., first + count - 1.
struct Range {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

// A minimal tokenizer over the file, enough to read cross-reference sections and the keys of
// their dictionaries the way qpdf reads them (names with #xx escapes, nested values skipped).
// Every byte it reads counts against a budget, so hostile offsets cannot make it read the file
// over and over.
class Scanner {
 public:
  Scanner(std::string_view bytes, std::size_t budget) : b_(bytes), budget_(budget) {}

  bool exhausted() const { return exhausted_; }
  bool at_end() const { return pos_ >= b_.size(); }
  std::size_t pos() const { return pos_; }
  void seek(std::size_t pos) { pos_ = pos; }

  void skip_space() {
    while (!at_end()) {
      char c = b_[pos_];
      if (is_space(c)) {
        step();
      } else if (c == '%') {
        while (!at_end() && b_[pos_] != '\n' && b_[pos_] != '\r') step();
      } else {
        return;
      }
    }
  }

  bool keyword(std::string_view word) {
    skip_space();
    if (b_.substr(pos_, word.size()) != word) return false;
    std::size_t end = pos_ + word.size();
    if (end < b_.size() && !is_space(b_[end]) && !is_delimiter(b_[end])) return false;
    advance(word.size());
    return true;
  }

  std::optional<std::uint64_t> integer() {
    skip_space();
    std::size_t start = pos_;
    if (!at_end() && b_[pos_] == '+') step();
    std::uint64_t v = 0;
    bool any = false;
    while (!at_end() && is_digit(b_[pos_])) {
      if (v < (1ull << 60)) v = v * 10 + static_cast<unsigned>(b_[pos_] - '0');
      any = true;
      step();
    }
    if (!any || (!at_end() && !is_space(b_[pos_]) && !is_delimiter(b_[pos_]))) {
      pos_ = start;
      return std::nullopt;
    }
    return v;
  }

  // A name token after its slash, #xx escapes resolved.
  std::optional<std::string> name() {
    skip_space();
    if (at_end() || b_[pos_] != '/') return std::nullopt;
    step();
    std::string out;
    while (!at_end() && !is_space(b_[pos_]) && !is_delimiter(b_[pos_])) {
      char c = b_[pos_];
      if (c == '#' && pos_ + 2 < b_.size() && hex_value(b_[pos_ + 1]) >= 0 &&
          hex_value(b_[pos_ + 2]) >= 0) {
        out.push_back(static_cast<char>(hex_value(b_[pos_ + 1]) * 16 + hex_value(b_[pos_ + 2])));
        advance(3);
      } else {
        out.push_back(c);
        step();
      }
      if (out.size() > 64) out.resize(64);  // no key of interest is that long
    }
    return out;
  }

  // Skips one value of any kind; nesting is counted, never recursed into.
  void skip_value() {
    std::size_t depth = 0;
    do {
      skip_space();
      if (at_end()) return;
      char c = b_[pos_];
      if (c == '(') {
        skip_literal_string();
      } else if (c == '<' && peek(1) == '<') {
        advance(2);
        ++depth;
      } else if (c == '>' && peek(1) == '>') {
        advance(2);
        if (depth > 0) --depth;
      } else if (c == '<') {
        while (!at_end() && b_[pos_] != '>') step();
        step();
      } else if (c == '[') {
        step();
        ++depth;
      } else if (c == ']') {
        step();
        if (depth > 0) --depth;
      } else if (c == '/') {
        name();
      } else {
        step();
        while (!at_end() && !is_space(b_[pos_]) && !is_delimiter(b_[pos_])) step();
      }
    } while (depth > 0 && !exhausted_);
  }

  struct Dictionary {
    std::optional<std::uint64_t> size, prev, xref_stream;
    std::optional<std::vector<Range>> index;  // the (first, count) pairs of /Index
  };

  // The keys of interest of the dictionary that starts here; nullopt when none starts here.
  std::optional<Dictionary> dictionary() {
    skip_space();
    if (peek(0) != '<' || peek(1) != '<') return std::nullopt;
    advance(2);
    Dictionary d;
    while (!exhausted_) {
      skip_space();
      if (at_end()) break;
      if (peek(0) == '>' && peek(1) == '>') {
        advance(2);
        break;
      }
      std::optional<std::string> key = name();
      if (!key) {
        skip_value();
        continue;
      }
      if (*key == "Size" || *key == "Prev" || *key == "XRefStm") {
        std::optional<std::uint64_t> v = integer();
        if (!v) {
          skip_value();
          continue;
        }
        (*key == "Size" ? d.size : *key == "Prev" ? d.prev : d.xref_stream) = v;
      } else if (*key == "Index") {
        skip_space();
        if (peek(0) != '[') {
          skip_value();
          continue;
        }
        step();
        std::vector<Range> index;
        for (;;) {
          std::optional<std::uint64_t> first = integer();
          std::optional<std::uint64_t> count = first ? integer() : std::nullopt;
          if (!count) break;
          index.push_back({*first, *count});
        }
        skip_space();
        if (peek(0) == ']') step();
        d.index = std::move(index);
      } else {
        skip_value();
      }
    }
    return d;
  }

 private:
  char peek(std::size_t ahead) const { return pos_ + ahead < b_.size() ? b_[pos_ + ahead] : '\0'; }
  void step() { advance(1); }
  void advance(std::size_t n) {
    pos_ += n;
    if (n > budget_) {
      budget_ = 0;
      exhausted_ = true;
      pos_ = b_.size();
    } else {
      budget_ -= n;
    }
  }
  void skip_literal_string() {
    step();
    std::size_t depth = 1;
    while (!at_end() && depth > 0) {
      char c = b_[pos_];
      if (c == '\\') {
        step();
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
      step();
    }
  }

  std::string_view b_;
  std::size_t pos_ = 0;
  std::size_t budget_;
  bool exhausted_ = false;
};

// The object numbers declared, as ranges; counted once each at the end, since sections that
// follow one another often declare the same objects again.
class Declared {
 public:
  void add(Range r) {
    if (r.count == 0) return;
    if (ranges_.size() >= kMaxRanges) {
      overflow_ = true;
      return;
    }
    ranges_.push_back(r);
  }
  void add_one(std::uint64_t number) {
    if (!ranges_.empty() && ranges_.back().first + ranges_.back().count == number) {
      ++ranges_.back().count;
    } else {
      add({number, 1});
    }
  }
  // Distinct object numbers above 0 (object 0 is the head of the free list, never an object).
  std::size_t distinct() {
    if (overflow_) return kUnknown;
    std::sort(ranges_.begin(), ranges_.end(),
              [](const Range& a, const Range& b) { return a.first < b.first; });
    std::uint64_t total = 0, covered_to = 1;  // numbers below covered_to are counted
    for (const Range& r : ranges_) {
      std::uint64_t end = r.count > kLargest - r.first ? kLargest : r.first + r.count;
      std::uint64_t from = std::max(r.first, covered_to);
      if (end > from) {
        total += end - from;
        covered_to = end;
      }
    }
    return total > kUnknown ? kUnknown : static_cast<std::size_t>(total);
  }

 private:
  // Each range is a subsection header or an /Index pair in the file: more of them than this
  // is no real file.
  static constexpr std::size_t kMaxRanges = 4'000'000;
  static constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  std::vector<Range> ranges_;
  bool overflow_ = false;
};

// Reads the section at the scanner's position, adds the objects it declares and returns the
// offsets it points on to (/Prev, /XRefStm).
std::vector<std::uint64_t> read_section(Scanner& s, Declared& declared) {
  std::vector<std::uint64_t> next;
  std::optional<Scanner::Dictionary> d;
  if (s.keyword("xref")) {
    // Classic table: entries are counted as read ("offset generation n|f"), since qpdf
    // enters what it reads; a subsection count alone proves nothing.
    while (!s.exhausted() && !s.at_end()) {
      if (s.keyword("trailer")) {
        d = s.dictionary();
        break;
      }
      std::optional<std::uint64_t> first = s.integer();
      std::optional<std::uint64_t> count = first ? s.integer() : std::nullopt;
      if (!count) break;
      for (std::uint64_t i = 0; i < *count && !s.exhausted(); ++i) {
        if (!s.integer() || !s.integer()) break;
        if (!s.keyword("n") && !s.keyword("f")) break;
        declared.add_one(*first + i);
      }
    }
    if (d && d->xref_stream) next.push_back(*d->xref_stream);
  } else if (s.integer() && s.integer() && s.keyword("obj")) {
    // xref stream: what /Index or /Size declares, whatever the stream holds.
    d = s.dictionary();
    if (d && d->index) {
      for (const Range& r : *d->index) declared.add(r);
    } else if (d && d->size) {
      declared.add({0, *d->size});
    }
  }
  if (d && d->prev) next.push_back(*d->prev);
  return next;
}

std::size_t count_keywords(std::string_view bytes) {
  std::size_t n = 0;
  for (std::size_t at = bytes.find("obj"); at != std::string_view::npos;
       at = bytes.find("obj", at + 3)) {
    if (at < 3 || bytes.substr(at - 3, 3) != "end") ++n;
  }
  return n;
}

}  // namespace

ObjectCounts count_objects(std::string_view bytes) {
  ObjectCounts out;
  out.keywords = count_keywords(bytes);

  // Offsets count from the header, wherever within the first 1024 bytes it stands.
  std::size_t header = bytes.substr(0, 1024).find("%PDF");
  std::string_view body = header == std::string_view::npos ? bytes : bytes.substr(header);
  std::size_t tail_start = body.size() > 2048 ? body.size() - 2048 : 0;
  std::size_t marker = body.rfind("startxref");
  if (marker == std::string_view::npos || marker < tail_start) return out;

  Scanner s(body, 4 * body.size() + (1u << 20));
  s.seek(marker + 9);
  std::optional<std::uint64_t> start = s.integer();
  if (!start) return out;
  std::vector<std::uint64_t> todo{*start};
  std::set<std::uint64_t> seen;
  Declared declared;
  while (!todo.empty() && seen.size() < kMaxSections) {
    std::uint64_t offset = todo.back();
    todo.pop_back();
    if (offset >= body.size() || !seen.insert(offset).second) continue;
    s.seek(static_cast<std::size_t>(offset));
    for (std::uint64_t n : read_section(s, declared)) todo.push_back(n);
    if (s.exhausted()) {
      out.declared = kUnknown;
      return out;
    }
  }
  out.declared = declared.distinct();
  return out;
}

}  // namespace fakturo::pdf
