#include "object_streams.hpp"

#include <map>
#include <optional>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>

#include "filters.hpp"
#include "limit_sink.hpp"

namespace fakturo::pdf {
namespace {

// qpdf gives up on objects nested deeper than this.
constexpr int kMaxNesting = 500;

bool is_space(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_delimiter(unsigned char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

enum class Token { open, close, integer, other };

// Reads PDF tokens the way qpdf's tokenizer delimits them and counts every byte it looks at.
class Scanner {
 public:
  Scanner(std::string_view data, std::uint64_t budget) : d_(data), budget_(budget) {}

  std::uint64_t cost() const { return cost_; }
  bool exhausted() const { return cost_ > budget_; }

  // One object from `pos`: its tokens up to the end of the outermost array or dictionary;
  // after a plain integer the two tokens qpdf reads ahead for "n g R".
  void object(size_t pos) {
    int depth = 0;
    while (!exhausted()) {
      if (!next(pos)) return;
      Token t = token(pos);
      if (t == Token::open) {
        if (++depth > kMaxNesting) return;
      } else if (t == Token::close) {
        if (--depth <= 0) return;
      } else if (depth == 0) {
        if (t == Token::integer) {
          for (int i = 0; i < 2 && next(pos); ++i) token(pos);
        }
        return;
      }
    }
  }

  // The integer at `pos`, or none.
  std::optional<long long> integer(size_t& pos) {
    if (!next(pos)) return std::nullopt;
    size_t start = pos;
    if (token(pos) != Token::integer) return std::nullopt;
    std::string_view digits = d_.substr(start, pos - start);
    long long v = 0;
    bool negative = digits.front() == '-';
    for (char c : digits) {
      if (c < '0' || c > '9') continue;
      if (v > (1ll << 40)) return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
  }

 private:
  // Skips white space and comments; false at the end of the data.
  bool next(size_t& pos) {
    size_t start = pos;
    while (pos < d_.size()) {
      unsigned char c = d_[pos];
      if (is_space(c)) {
        ++pos;
      } else if (c == '%') {
        while (pos < d_.size() && d_[pos] != '\n' && d_[pos] != '\r') ++pos;
      } else {
        break;
      }
    }
    cost_ += pos - start;
    return pos < d_.size();
  }

  Token token(size_t& pos) {
    size_t start = pos;
    Token t = Token::other;
    unsigned char c = d_[pos];
    auto at = [&](size_t i) { return i < d_.size() ? static_cast<unsigned char>(d_[i]) : 0; };
    if (c == '[' || (c == '<' && at(pos + 1) == '<')) {
      t = Token::open;
      pos += c == '[' ? 1 : 2;
    } else if (c == ']' || (c == '>' && at(pos + 1) == '>')) {
      t = Token::close;
      pos += c == ']' ? 1 : 2;
    } else if (c == '<') {
      size_t end = d_.find('>', pos + 1);
      pos = end == std::string_view::npos ? d_.size() : end + 1;
    } else if (c == '(') {
      int nest = 0;
      for (; pos < d_.size(); ++pos) {
        char ch = d_[pos];
        if (ch == '\\') {
          ++pos;
        } else if (ch == '(') {
          ++nest;
        } else if (ch == ')' && --nest == 0) {
          ++pos;
          break;
        }
      }
      pos = std::min(pos, d_.size());
    } else if (c == '/' || !is_delimiter(c)) {
      size_t i = pos + 1;
      while (i < d_.size() && !is_space(d_[i]) && !is_delimiter(d_[i])) ++i;
      std::string_view word = d_.substr(pos, i - pos);
      bool digits = c != '/' && word.find_first_not_of("+-0123456789") == std::string_view::npos &&
                    word.find_first_of("0123456789") != std::string_view::npos;
      if (digits) t = Token::integer;
      pos = i;
    } else {
      ++pos;  // a delimiter on its own: ")", ">", "{", "}"
    }
    cost_ += pos - start;
    return t;
  }

  std::string_view d_;
  std::uint64_t budget_;
  std::uint64_t cost_ = 0;
};

// The decoded data of an object stream within the decoders' stage limit; `too_large` when it
// is longer, none when it cannot be decoded.
std::optional<std::string> object_stream_data(QPDFObjectHandle stream, bool& too_large) {
  LimitSink sink(LimitSink::Mode::whole, kStageOutputCap);
  bool filtered = false;
  bool ok = false;
  try {
    ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_specialized, true, false);
  } catch (...) {
    ok = false;
  }
  too_large = sink.exceeded();
  if (!ok || too_large) return std::nullopt;
  return sink.take();
}

// Whether parsing the members of object stream `number` would read far more than its data. An
// object stream longer than the decoders' stage limit counts as such too: compressed, qpdf could
// not decode it anyway, and stored as it is it would be read without any bound.
bool overlapping(QPDF& qpdf, int number, const std::set<int>& members) {
  QPDFObjectHandle stream = qpdf.getObject(number, 0);
  if (!stream.isStream()) return false;  // qpdf refuses it at once
  QPDFObjectHandle dict = stream.getDict();
  QPDFObjectHandle n = dict.getKey("/N");
  QPDFObjectHandle first = dict.getKey("/First");
  if (!n.isInteger() || !first.isInteger()) return false;
  bool too_large = false;
  std::optional<std::string> data = object_stream_data(stream, too_large);
  if (too_large) return true;
  if (!data) return false;  // qpdf fails on it the same way, once

  // The header as qpdf reads it: a later offset of the same number replaces an earlier one.
  Scanner header(*data, UINT64_MAX);
  std::map<long long, long long> offsets;
  size_t pos = 0;
  for (long long i = 0; i < n.getIntValue(); ++i) {
    auto num = header.integer(pos);
    auto off = num ? header.integer(pos) : std::nullopt;
    if (!num || !off) return false;  // qpdf refuses the header
    offsets[*num] = *off + first.getIntValue();
  }
  std::vector<std::uint64_t> scan;
  for (auto [num, off] : offsets) {
    if (num != number && members.count(static_cast<int>(num)) && off >= 0) scan.push_back(off);
  }
  std::uint64_t budget = 2 * data->size() + (1u << 20);
  return member_parse_cost(*data, scan, budget) > budget;
}

}  // namespace

std::uint64_t member_parse_cost(std::string_view data, const std::vector<std::uint64_t>& offsets,
                                std::uint64_t budget) {
  Scanner scan(data, budget);
  for (std::uint64_t off : offsets) {
    if (scan.exhausted()) break;
    if (off < data.size()) scan.object(static_cast<size_t>(off));
  }
  return scan.cost();
}

int null_overlapping_object_streams(QPDF& qpdf, const std::map<QPDFObjGen, QPDFXRefEntry>& table) {
  std::map<int, std::set<int>> members;  // object stream -> its members by the xref table
  for (const auto& [og, entry] : table) {
    if (entry.getType() == 2) members[entry.getObjStreamNumber()].insert(og.getObj());
  }
  int treated = 0;
  for (const auto& [number, in_stream] : members) {
    try {
      if (!overlapping(qpdf, number, in_stream)) continue;
      for (int member : in_stream) qpdf.replaceObject(member, 0, QPDFObjectHandle::newNull());
      ++treated;
    } catch (...) {
      // A stream that cannot even be looked at is left to qpdf, which refuses it.
    }
  }
  return treated;
}

}  // namespace fakturo::pdf
