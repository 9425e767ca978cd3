// The rule set part of a rule image; the queries follow as an xpath query image. Layout:
//
//   frame (base/image_frame.hpp: magic "FKRULIMG", version) | set | zero bytes | query image
//
// with the set as the frame's body (base/bytes.hpp: counts and numbers varints, texts their
// length and bytes). The set opens with one text holding the texts of its variables, rules and
// asserts, each once; the rest names them by offset and length in it, four bytes each, so that
// reading the set walks only its structure and leaves the texts (messages, tests) untouched
// until a run reads them. The set ends with its query places (CompiledRuleSet::query_places),
// their count first, four bytes each. The query image starts at the next 8-byte boundary,
// where its queries can be read in place.
#include "fakturo/official/rule_image.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/bytes.hpp"
#include "base/image_frame.hpp"
#include "fakturo/official/schematron_run.hpp"

namespace fakturo {
namespace {

constexpr base::ImageFormat kFormat{"FKRULIMG", 5, 0};
constexpr std::string_view kDamaged = "das vorbereitete Regelwerk ist beschädigt";

// base's byte writer with the set's own values; the texts that the reader keeps as views go
// to a list of their own.
class Out : public base::ByteWriter {
 public:
  void optional(const std::optional<std::string>& s) {
    varint(s.has_value());
    if (s) text(*s);
  }
  // A text of the list: its offset and length there, four bytes each (most offsets would take
  // three as varints, which read slower).
  void view(std::string_view s) {
    auto [it, fresh] =
        placed_.try_emplace(std::string(s), static_cast<std::uint32_t>(texts_.size()));
    if (fresh) texts_ += s;
    fixed32(it->second);
    fixed32(static_cast<std::uint32_t>(s.size()));
  }
  void lets(const std::vector<SchLet>& lets) {
    varint(lets.size());
    for (const SchLet& l : lets) {
      view(l.name);
      view(l.value);
    }
  }
  const std::string& texts() const { return texts_; }

 private:
  std::string texts_;
  std::unordered_map<std::string, std::uint32_t> placed_;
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
  // The list of texts that view() reads from.
  void texts(std::string_view texts) { texts_ = texts; }
  // A text of the list, a view into the image, which outlives the set.
  std::string_view view() {
    const std::string_view b = bytes(8);
    if (b.empty()) return {};
    const std::uint32_t at = base::load_le32(b.data());
    const std::uint32_t size = base::load_le32(b.data() + 4);
    if (at > texts_.size() || size > texts_.size() - at) {
      fail("a text lies outside the texts of the set");
      return {};
    }
    return texts_.substr(at, size);
  }
  // The asserts of a rule: four views each (id, flag, test, text), eight bytes a view, checked
  // together before any is made.
  std::vector<SchAssert> asserts() {
    constexpr std::size_t kRecord = 32;
    const std::size_t n = ByteReader::count(kRecord);
    const std::string_view records = bytes(n * kRecord);
    if (records.size() != n * kRecord) return {};
    std::uint64_t reach = 0;
    for (std::size_t at = 0; at < records.size(); at += 8) {
      reach = std::max(reach, std::uint64_t{base::load_le32(records.data() + at)} +
                                  base::load_le32(records.data() + at + 4));
    }
    if (reach > texts_.size()) {
      fail("a text lies outside the texts of the set");
      return {};
    }
    std::vector<SchAssert> out(n);
    const char* p = records.data();
    auto next = [&] {
      const std::string_view v(texts_.data() + base::load_le32(p), base::load_le32(p + 4));
      p += 8;
      return v;
    };
    for (SchAssert& a : out) {
      a.id = next();
      a.flag = next();
      a.test = next();
      a.text = next();
    }
    return out;
  }
  std::vector<SchLet> lets() {
    std::vector<SchLet> out(ByteReader::count(16));  // two views each
    for (SchLet& l : out) {
      l.name = view();
      l.value = view();
    }
    return out;
  }

 private:
  std::string_view texts_;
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
      o.view(r.context);
      o.lets(r.lets);
      o.varint(r.asserts.size());
      for (const SchAssert& a : r.asserts) {
        o.view(a.id);
        o.view(a.flag);
        o.view(a.test);
        o.view(a.text);
      }
    }
  }
  // Images that are not query images get no places: every query is then found by its text.
  if (auto queries = xpath::QueryImage::open(query_image)) {
    const std::vector<std::uint32_t> places = rule_set_query_places(set, *queries);
    o.varint(places.size());
    for (std::uint32_t p : places) o.fixed32(p);
  } else {
    o.varint(0);
  }
  base::ByteWriter body;
  body.text(o.texts());
  body.out() += o.out();
  std::string image = base::begin_frame(kFormat);
  image += body.out();
  base::end_frame(image);
  image.resize(queries_at(body.out().size()), '\0');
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
  in.texts(in.text());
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
      r.context = in.view();
      r.lets = in.lets();
      r.asserts = in.asserts();
    }
  }
  std::size_t place_count = 0;
  for (const SchPattern& p : set->patterns)
    for (const SchRule& r : p.rules) place_count += 1 + r.asserts.size();
  // Four bytes a place, read as one block.
  const std::size_t place_records = in.ByteReader::count(4);
  if (place_records != 0 && place_records != place_count) return damaged();
  const std::string_view places = in.bytes(place_records * 4);
  set->query_places.resize(place_records);
  std::uint32_t place_max = 0;
  for (std::size_t k = 0; k < set->query_places.size() && !in.failed(); ++k) {
    set->query_places[k] = base::load_le32(places.data() + 4 * k);
    place_max = std::max(place_max, set->query_places[k]);
  }
  if (in.failed() || in.remaining() != 0) return damaged();
  const std::size_t queries_start = queries_at(framed->body.size());
  if (queries_start > bytes.size()) return damaged();
  auto queries = xpath::QueryImage::open(bytes.substr(queries_start), check, blocks);
  if (!queries) return damaged();
  if (place_max > queries->size()) return damaged();
  set->queries = std::make_shared<const xpath::QueryImage>(std::move(*queries));
  return std::shared_ptr<const CompiledRuleSet>(std::move(set));
}

}  // namespace fakturo
