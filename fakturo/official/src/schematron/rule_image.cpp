// The rule set part of a rule image; the queries follow as an xpath query image. Layout:
//
//   "FKRULES" 3 | u64 set length | u64 set checksum | set | zero bytes | query image
//
// with every number of the set as a LEB128 varint and every text as its length and bytes; the
// set ends with its query places (CompiledRuleSet::query_places), their count first. The query
// image starts at the next 8-byte boundary, where its queries can be read in place.
#include "fakturo/official/rule_image.hpp"

#include <cstring>
#include <limits>

#include "base/checksum.hpp"
#include "fakturo/official/schematron_run.hpp"

namespace fakturo {
namespace {

constexpr char kMagic[8] = {'F', 'K', 'R', 'U', 'L', 'E', 'S', 3};
constexpr std::string_view kDamaged = "das vorbereitete Regelwerk ist beschädigt";

class Out {
 public:
  void num(std::uint64_t v) {
    while (v >= 0x80) {
      bytes.push_back(static_cast<char>(v | 0x80));
      v >>= 7;
    }
    bytes.push_back(static_cast<char>(v));
  }
  void fixed(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  }
  void str(std::string_view s) {
    num(s.size());
    bytes.append(s);
  }
  void optional(const std::optional<std::string>& s) {
    num(s.has_value());
    if (s) str(*s);
  }
  void lets(const std::vector<SchLet>& lets) {
    num(lets.size());
    for (const SchLet& l : lets) {
      str(l.name);
      str(l.value);
    }
  }
  std::string bytes;
};

struct Damaged {};

constexpr std::size_t kHead = sizeof kMagic + 16;

// Where the query image of a set of this length starts.
std::size_t queries_at(std::size_t set_size) { return (kHead + set_size + 7) / 8 * 8; }

class In {
 public:
  explicit In(std::string_view s) : s_(s) {}
  bool done() const { return at_ == s_.size(); }
  std::uint64_t num() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ >= s_.size()) throw Damaged{};
      const auto b = static_cast<std::uint8_t>(s_[at_++]);
      v |= std::uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) return v;
    }
    throw Damaged{};
  }
  // A count of things that take at least one byte each.
  std::size_t count() {
    const std::uint64_t n = num();
    if (n > s_.size() - at_) throw Damaged{};
    return static_cast<std::size_t>(n);
  }
  std::uint64_t fixed() {
    if (s_.size() - at_ < 8) throw Damaged{};
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<std::uint8_t>(s_[at_++])} << (8 * i);
    return v;
  }
  std::string str() {
    const std::size_t n = count();
    std::string v(s_.substr(at_, n));
    at_ += n;
    return v;
  }
  std::optional<std::string> optional() {
    if (num() == 0) return std::nullopt;
    return str();
  }
  std::vector<SchLet> lets() {
    std::vector<SchLet> out(count());
    for (SchLet& l : out) {
      l.name = str();
      l.value = str();
    }
    return out;
  }

 private:
  std::string_view s_;
  std::size_t at_ = 0;
};

}  // namespace

std::string write_rule_image(const CompiledRuleSet& set, std::string_view query_image) {
  Out o;
  o.num(set.namespaces.size());
  for (const auto& [prefix, uri] : set.namespaces) {
    o.str(prefix);
    o.str(uri);
  }
  o.lets(set.lets);
  o.num(set.functions.size());
  for (const XslFunction& f : set.functions) {
    o.str(f.name);
    o.str(f.var_name);
    o.num(f.params.size());
    for (const XslParam& p : f.params) {
      o.str(p.name);
      o.optional(p.declared_type);
    }
    o.str(f.body);
    o.optional(f.result_type);
  }
  o.num(set.patterns.size());
  for (const SchPattern& p : set.patterns) {
    o.num(p.rules.size());
    for (const SchRule& r : p.rules) {
      o.str(r.context);
      o.lets(r.lets);
      o.num(r.asserts.size());
      for (const SchAssert& a : r.asserts) {
        o.str(a.id);
        o.str(a.flag);
        o.str(a.test);
        o.str(a.text);
      }
    }
  }
  // Images that are not query images get no places: every query is then found by its text.
  if (auto queries = xpath::QueryImage::open(query_image)) {
    const std::vector<std::uint32_t> places = rule_set_query_places(set, *queries);
    o.num(places.size());
    for (std::uint32_t p : places) o.num(p);
  } else {
    o.num(0);
  }
  Out image;
  image.bytes.append(kMagic, sizeof kMagic);
  image.fixed(o.bytes.size());
  image.fixed(base::checksum64(o.bytes));
  image.bytes += o.bytes;
  image.bytes.resize(queries_at(o.bytes.size()), '\0');
  image.bytes += query_image;
  return std::move(image.bytes);
}

base::Result<std::shared_ptr<const CompiledRuleSet>, std::string> read_rule_image(
    std::string_view bytes, xpath::ImageCheck check) {
  auto damaged = [] { return base::Err(std::string(kDamaged)); };
  const std::size_t head = kHead;
  if (bytes.size() < head || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return damaged();
  auto set = std::make_shared<CompiledRuleSet>();
  try {
    In frame(bytes.substr(sizeof kMagic, 16));
    const std::uint64_t size = frame.fixed();
    const std::uint64_t checksum = frame.fixed();
    if (size > bytes.size() - head) return damaged();
    const std::string_view body = bytes.substr(head, size);
    if (check == xpath::ImageCheck::checksums && base::checksum64(body) != checksum)
      return damaged();
    In in(body);
    set->namespaces.resize(in.count());
    for (auto& [prefix, uri] : set->namespaces) {
      prefix = in.str();
      uri = in.str();
    }
    set->lets = in.lets();
    set->functions.resize(in.count());
    for (XslFunction& f : set->functions) {
      f.name = in.str();
      f.var_name = in.str();
      f.params.resize(in.count());
      for (XslParam& p : f.params) {
        p.name = in.str();
        p.declared_type = in.optional();
      }
      f.body = in.str();
      f.result_type = in.optional();
    }
    set->patterns.resize(in.count());
    for (SchPattern& p : set->patterns) {
      p.rules.resize(in.count());
      for (SchRule& r : p.rules) {
        r.context = in.str();
        r.lets = in.lets();
        r.asserts.resize(in.count());
        for (SchAssert& a : r.asserts) {
          a.id = in.str();
          a.flag = in.str();
          a.test = in.str();
          a.text = in.str();
        }
      }
    }
    std::size_t place_count = 0;
    for (const SchPattern& p : set->patterns)
      for (const SchRule& r : p.rules) place_count += 1 + r.asserts.size();
    set->query_places.resize(in.count());
    if (!set->query_places.empty() && set->query_places.size() != place_count) return damaged();
    for (std::uint32_t& p : set->query_places) {
      const std::uint64_t v = in.num();
      if (v > std::numeric_limits<std::uint32_t>::max()) return damaged();
      p = static_cast<std::uint32_t>(v);
    }
    if (!in.done()) return damaged();
    if (queries_at(size) > bytes.size()) return damaged();
    auto queries = xpath::QueryImage::open(bytes.substr(queries_at(size)), check);
    if (!queries) return damaged();
    for (std::uint32_t p : set->query_places)
      if (p > queries->size()) return damaged();
    set->queries = std::make_shared<const xpath::QueryImage>(std::move(*queries));
  } catch (const Damaged&) {
    return damaged();
  }
  return std::shared_ptr<const CompiledRuleSet>(std::move(set));
}

}  // namespace fakturo
