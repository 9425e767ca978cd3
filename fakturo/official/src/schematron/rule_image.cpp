// The rule set part of a rule image; the queries follow as an xpath query image. Layout:
//
//   frame (base/image_frame.hpp: magic "FKRULIMG", version) | set | zero bytes | query image
//
// with the set as the frame's body, every number of it a varint and every text its length and
// bytes (base/bytes.hpp); the set ends with its query places (CompiledRuleSet::query_places),
// their count first. The query image starts at the next 8-byte boundary, where its queries can
// be read in place.
#include "fakturo/official/rule_image.hpp"

#include <limits>

#include "base/bytes.hpp"
#include "base/image_frame.hpp"
#include "fakturo/official/schematron_run.hpp"

namespace fakturo {
namespace {

constexpr base::ImageFormat kFormat{"FKRULIMG", 4, 0};
constexpr std::string_view kDamaged = "das vorbereitete Regelwerk ist beschädigt";

// base's byte writer with the set's own values.
class Out : public base::ByteWriter {
 public:
  void optional(const std::optional<std::string>& s) {
    varint(s.has_value());
    if (s) text(*s);
  }
  void lets(const std::vector<SchLet>& lets) {
    varint(lets.size());
    for (const SchLet& l : lets) {
      text(l.name);
      text(l.value);
    }
  }
};

// Where the query image of a set of this length starts.
std::size_t queries_at(std::size_t set_size) { return (base::kFrameSize + set_size + 7) / 8 * 8; }

// base's byte reader with the set's own values; a failed reader reads empty values.
class In : public base::ByteReader {
 public:
  using base::ByteReader::ByteReader;
  // A count of things that take at least one byte each.
  std::size_t count() { return ByteReader::count(1); }
  std::string str() { return std::string(text()); }
  std::optional<std::string> optional() {
    if (varint() == 0) return std::nullopt;
    return str();
  }
  // Views into the image, which outlives the set.
  std::vector<SchLet> lets() {
    std::vector<SchLet> out(count());
    for (SchLet& l : out) {
      l.name = text();
      l.value = text();
    }
    return out;
  }
};

}  // namespace

std::string write_rule_image(const CompiledRuleSet& set, std::string_view query_image) {
  Out o;
  o.varint(set.namespaces.size());
  for (const auto& [prefix, uri] : set.namespaces) {
    o.text(prefix);
    o.text(uri);
  }
  o.lets(set.lets);
  o.varint(set.functions.size());
  for (const XslFunction& f : set.functions) {
    o.text(f.name);
    o.text(f.var_name);
    o.varint(f.params.size());
    for (const XslParam& p : f.params) {
      o.text(p.name);
      o.optional(p.declared_type);
    }
    o.text(f.body);
    o.optional(f.result_type);
  }
  o.varint(set.patterns.size());
  for (const SchPattern& p : set.patterns) {
    o.varint(p.rules.size());
    for (const SchRule& r : p.rules) {
      o.text(r.context);
      o.lets(r.lets);
      o.varint(r.asserts.size());
      for (const SchAssert& a : r.asserts) {
        o.text(a.id);
        o.text(a.flag);
        o.text(a.test);
        o.text(a.text);
      }
    }
  }
  // Images that are not query images get no places: every query is then found by its text.
  if (auto queries = xpath::QueryImage::open(query_image)) {
    const std::vector<std::uint32_t> places = rule_set_query_places(set, *queries);
    o.varint(places.size());
    for (std::uint32_t p : places) o.varint(p);
  } else {
    o.varint(0);
  }
  std::string image = base::begin_frame(kFormat);
  image += o.out();
  base::end_frame(image);
  image.resize(queries_at(o.out().size()), '\0');
  image += query_image;
  return image;
}

base::Result<std::shared_ptr<const CompiledRuleSet>, std::string> read_rule_image(
    std::string_view bytes, base::ImageCheck check, xpath::BlockCheck blocks) {
  auto damaged = [] { return base::Err(std::string(kDamaged)); };
  auto framed = base::open_frame(bytes, kFormat, check);
  if (!framed) return damaged();
  auto set = std::make_shared<CompiledRuleSet>();
  In in(framed->body);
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
      r.context = in.text();
      r.lets = in.lets();
      r.asserts.resize(in.count());
      for (SchAssert& a : r.asserts) {
        a.id = in.text();
        a.flag = in.text();
        a.test = in.text();
        a.text = in.text();
      }
    }
  }
  std::size_t place_count = 0;
  for (const SchPattern& p : set->patterns)
    for (const SchRule& r : p.rules) place_count += 1 + r.asserts.size();
  set->query_places.resize(in.count());
  if (!set->query_places.empty() && set->query_places.size() != place_count) return damaged();
  for (std::uint32_t& p : set->query_places) {
    const std::uint64_t v = in.varint();
    if (v > std::numeric_limits<std::uint32_t>::max()) return damaged();
    p = static_cast<std::uint32_t>(v);
  }
  if (in.failed() || in.remaining() != 0) return damaged();
  const std::size_t queries_start = queries_at(framed->body.size());
  if (queries_start > bytes.size()) return damaged();
  auto queries = xpath::QueryImage::open(bytes.substr(queries_start), check, blocks);
  if (!queries) return damaged();
  for (std::uint32_t p : set->query_places)
    if (p > queries->size()) return damaged();
  set->queries = std::make_shared<const xpath::QueryImage>(std::move(*queries));
  return std::shared_ptr<const CompiledRuleSet>(std::move(set));
}

}  // namespace fakturo
