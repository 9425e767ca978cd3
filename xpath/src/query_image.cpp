// Compiled programs as bytes and back. The layout (numbers little-endian, in 4 or 8 bytes):
//
//   frame (base/image_frame.hpp: magic "XPQIMAGE", version, kLayout) | table | data
//   table: the frame's body, its length a multiple of 8;
//          u32 counts of names, patterns, queries, open spans; then the names (uri and local
//          as offset and length into data), the patterns (the same), the queries (offset and
//          length of text and block, their first open span and count, the block's checksum),
//          the queries by the hash of their key (sorted), the open spans (start, end, node)
//   data:  the frame's rest: names and patterns, then per query its text and the block of its
//          program (program.hpp) right after it, at an 8-byte boundary, with its names and
//          patterns numbered into the image's lists
//
// A block is the compiled query as it is, so loading a query is checking its block and
// pointing a Program at it; only literal patterns are compiled again (RE2 objects cannot be
// stored), once per loader.
#include "xpath/query_image.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/checksum.hpp"
#include "base/image_frame.hpp"
#include "compiler.hpp"
#include "functions.hpp"
#include "item.hpp"
#include "program.hpp"
#include "regex.hpp"

namespace xpath {

using detail::Expr;
using detail::ItemAccess;
using detail::Program;

struct QueryImage::Span {
  std::uint32_t at;
  std::uint32_t size;
};
struct QueryImage::Entry {
  Span text;
  Span block;
  std::uint32_t open_first;
  std::uint32_t open_count;
  std::uint64_t checksum;  // of the block
};
struct QueryImage::Hashed {
  std::uint64_t hash;  // of the key: the text, open spans reduced to their kind
  std::uint32_t number;
  std::uint32_t unused;
};
struct QueryImage::Open {
  OpenSpan span;
  std::uint32_t node;  // the node of its literal or call in the block
};

namespace {

// The layout of the structures the blocks and the table hold; an image of another build's
// layout is refused rather than misread.
constexpr std::uint64_t kLayout = (std::uint64_t{sizeof(Expr)} << 32) |
                                  (std::uint64_t{sizeof(detail::ProgramHead)} << 16) |
                                  (std::uint64_t{sizeof(detail::FunctionInfo)} << 8) |
                                  (std::endian::native == std::endian::little ? 1u : 2u);
constexpr base::ImageFormat kFormat{"XPQIMAGE", 5, kLayout};

struct TableHead {
  std::uint32_t names, patterns, queries, opens;
};

std::uint64_t hash_bytes(std::string_view s) { return base::checksum64(s); }

// --- open spans ---

bool is_quote(char c) { return c == '\'' || c == '"'; }

// Whether the text of an open span is a well-formed value: a string literal or a boolean call.
bool well_formed(std::string_view v) {
  if (v == "true()" || v == "false()") return true;
  if (v.size() < 2 || !is_quote(v.front()) || v.back() != v.front()) return false;
  const char q = v.front();
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    if (v[i] != q) continue;
    if (i + 2 >= v.size() || v[i + 1] != q) return false;
    ++i;
  }
  return true;
}

// The value of a well-formed string literal.
std::string literal_value(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    out.push_back(v[i]);
    if (v[i] == v.front()) ++i;
  }
  return out;
}

bool spans_ordered(std::string_view text, const std::vector<OpenSpan>& open) {
  std::uint32_t at = 0;
  for (const OpenSpan& o : open) {
    if (o.start < at || o.end <= o.start || o.end > text.size()) return false;
    at = o.end;
  }
  return true;
}

// The text by which a query with open spans is found: each span reduced to its kind.
std::string open_key(std::string_view text, const std::vector<OpenSpan>& open) {
  std::string key;
  key.reserve(text.size());
  std::uint32_t at = 0;
  for (const OpenSpan& o : open) {
    key.append(text.substr(at, o.start - at));
    key.push_back('\0');
    key.push_back(is_quote(text[o.start]) ? 's' : 'b');
    at = o.end;
  }
  key.append(text.substr(at));
  return key;
}

// --- writing ---

struct NotStorable {
  std::string what;
};

// The texts of a list (names or patterns) in the order first met.
struct TextList {
  std::vector<std::string> texts;
  std::unordered_map<std::string, std::uint32_t> index;
  std::uint32_t of(std::string key, std::string_view text) {
    auto [it, fresh] = index.emplace(std::move(key), static_cast<std::uint32_t>(texts.size()));
    if (fresh) texts.emplace_back(text);
    return it->second;
  }
};

// The texts that reach a pattern argument as the value of a variable bound by "let" to a
// string literal (the rules' global variables): a run compiles them from the value, so the
// image lists them among its patterns, known to compile. Slots may be reused by later
// bindings; a text that does not compile is left out, so a wrong pairing costs nothing.
std::vector<std::string_view> variable_patterns(const Program& p) {
  const auto* nodes =
      reinterpret_cast<const Expr*>(reinterpret_cast<const char*>(p.head) + p.head->nodes_at);
  std::unordered_map<std::uint32_t, std::string_view> bound;
  for (std::uint32_t k = 0; k < p.head->node_count; ++k) {
    const Expr& e = nodes[k];
    if (e.kind != detail::ExprKind::let_ || e.kids.empty()) continue;
    const Expr& value = *e.kids[0];
    if (value.kind == detail::ExprKind::literal && value.value().type() == ItemType::string)
      bound[e.slot] = ItemAccess::str(value.value());
  }
  std::vector<std::string_view> found;
  if (bound.empty()) return found;
  for (std::uint32_t k = 0; k < p.head->node_count; ++k) {
    const Expr& e = nodes[k];
    if (e.kind != detail::ExprKind::call || e.pattern() != detail::CallInfo::kNoPattern) continue;
    const detail::FunctionDef* f = e.function.get();
    if (!f ||
        (f->id != detail::Fn::matches && f->id != detail::Fn::replace &&
         f->id != detail::Fn::tokenize) ||
        e.kids.size() < 2 || e.kids[1]->kind != detail::ExprKind::variable) {
      continue;
    }
    auto it = bound.find(e.kids[1]->slot);
    if (it != bound.end() && detail::Regex::compile(it->second)) found.push_back(it->second);
  }
  return found;
}

// The node of an open span in a program's block, or a NotStorable when the span is no literal
// value or one whose text the compile reads: a pattern, a code list, a shared key.
std::uint32_t open_node(const Program& p, const OpenSpan& span) {
  const std::string_view v = p.text.substr(span.start, span.end - span.start);
  if (!well_formed(v)) throw NotStorable{"an open span that is no literal value"};
  const bool string = is_quote(v.front());
  const std::uint32_t n = p.head->node_count;
  // The parent and place of each node, and whether a shared key lies above it.
  std::vector<std::uint32_t> parent(n, 0), place(n, 0);
  std::vector<bool> keyed(n, false);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Expr& e = p.root[i];
    keyed[i] = keyed[i] || !e.shared_key().empty();
    for (std::uint32_t k = 0; k < e.kids.size(); ++k) {
      const auto kid = static_cast<std::uint32_t>(e.kids[k].get() - p.root);
      parent[kid] = i;
      place[kid] = k;
      keyed[kid] = keyed[i];
    }
  }
  std::optional<std::uint32_t> found;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Expr& e = p.root[i];
    if (e.start != span.start || e.end != span.end) continue;
    const bool fits =
        string ? e.kind == detail::ExprKind::literal && e.value().type() == ItemType::string &&
                     ItemAccess::str(e.value()) == literal_value(v)
               : e.kind == detail::ExprKind::call && e.kids.empty() && e.function &&
                     (e.function->id == detail::Fn::true_ || e.function->id == detail::Fn::false_);
    if (!fits) continue;
    const Expr* up = i == 0 ? nullptr : &p.root[parent[i]];
    const detail::FunctionDef* f = up ? up->function.get() : nullptr;
    const bool read = keyed[i] || (f && f->id == detail::Fn::contains && place[i] == 0) ||
                      (up && up->pattern() != detail::CallInfo::kNoPattern && place[i] == 1);
    if (read || found) throw NotStorable{"an open span whose text the compile reads"};
    found = i;
  }
  if (!found) throw NotStorable{"an open span that is no literal value"};
  return *found;
}

class Out {
 public:
  template <typename T>
  void put(const T& v) {
    bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  std::string bytes;
};

}  // namespace

// --- QueryImageWriter ---

struct QueryImageWriter::State {
  TextList names;  // key: uri, '\0', local
  std::vector<std::pair<std::string, std::string>> name_parts;
  TextList patterns;
  struct Written {
    std::string text;
    std::string block;
    std::uint64_t key_hash;
    std::vector<std::pair<OpenSpan, std::uint32_t>> open;  // with the node
  };
  std::vector<Written> queries;
  std::unordered_map<std::string, std::size_t> by_key;
};

QueryImageWriter::QueryImageWriter() : state_(std::make_unique<State>()) {}
QueryImageWriter::~QueryImageWriter() = default;

base::Result<std::size_t, std::string> QueryImageWriter::add(const Query& query,
                                                             const std::vector<OpenSpan>& open) {
  const Program& p = *query.program_;
  if (!spans_ordered(p.text, open))
    return base::Err(std::string("the query cannot be stored: open spans out of order"));
  std::string key = open.empty() ? std::string(p.text) : open_key(p.text, open);
  if (auto it = state_->by_key.find(key); it != state_->by_key.end()) return it->second;
  try {
    if (p.pattern_texts.size() < p.head->pattern_count || p.name_refs.size() < p.head->name_count)
      throw NotStorable{"a query that was loaded from an image"};
    State& st = *state_;
    // The names and patterns numbered into the image's lists; the new lists are only longer.
    std::vector<std::uint32_t> names, patterns;
    for (const detail::NameRef& r : p.name_refs) {
      std::string name_key = std::string(r.uri) + '\0' + std::string(r.local);
      const std::size_t before = st.names.texts.size();
      names.push_back(st.names.of(name_key, name_key));
      if (st.names.texts.size() > before) st.name_parts.emplace_back(r.uri, r.local);
    }
    for (std::string_view t : p.pattern_texts)
      patterns.push_back(st.patterns.of(std::string(t), t));
    for (std::string_view t : variable_patterns(p)) st.patterns.of(std::string(t), t);
    const std::uint32_t bytes = p.head->size;
    std::vector<std::uint32_t> block(bytes / detail::kProgramAlign);
    std::memcpy(block.data(), p.head, bytes);
    // The block's own patterns bound its numbers: a load passes over the nodes of a block
    // with none.
    const std::uint32_t pattern_bound =
        patterns.empty() ? 0 : *std::max_element(patterns.begin(), patterns.end()) + 1;
    detail::renumber_block(block.data(), names, patterns,
                           static_cast<std::uint32_t>(st.names.texts.size()), pattern_bound);
    std::vector<std::uint32_t> scratch;
    if (!detail::check_block(block.data(), bytes,
                             {static_cast<std::uint32_t>(st.names.texts.size()),
                              static_cast<std::uint32_t>(st.patterns.texts.size())},
                             scratch)) {
      throw NotStorable{"a query larger than an image holds"};
    }
    std::vector<std::pair<OpenSpan, std::uint32_t>> spans;
    spans.reserve(open.size());
    for (const OpenSpan& o : open) spans.emplace_back(o, open_node(p, o));
    st.queries.push_back({std::string(p.text),
                          std::string(reinterpret_cast<const char*>(block.data()), bytes),
                          hash_bytes(key), std::move(spans)});
  } catch (const NotStorable& e) {
    return base::Err("the query cannot be stored: " + e.what);
  }
  const std::size_t index = state_->queries.size() - 1;
  state_->by_key.emplace(std::move(key), index);
  return index;
}

std::string QueryImageWriter::finish() const {
  const State& st = *state_;
  std::string data;
  auto text = [&](std::string_view t) {
    const QueryImage::Span s{static_cast<std::uint32_t>(data.size()),
                             static_cast<std::uint32_t>(t.size())};
    data += t;
    return s;
  };
  Out table;
  std::uint32_t opens = 0;
  for (const auto& q : st.queries) opens += static_cast<std::uint32_t>(q.open.size());
  table.put(TableHead{static_cast<std::uint32_t>(st.name_parts.size()),
                      static_cast<std::uint32_t>(st.patterns.texts.size()),
                      static_cast<std::uint32_t>(st.queries.size()), opens});
  // Each namespace URI once: a loader takes the names of one URI text for one namespace.
  std::unordered_map<std::string_view, QueryImage::Span> uris;
  for (const auto& [uri, local] : st.name_parts) {
    auto [it, fresh] = uris.try_emplace(uri);
    if (fresh) it->second = text(uri);
    table.put(it->second);
    table.put(text(local));
  }
  for (const std::string& pattern : st.patterns.texts) table.put(text(pattern));
  std::uint32_t open_first = 0;
  for (const auto& q : st.queries) {
    QueryImage::Entry e{};
    // The text ends where its block starts, at an 8-byte boundary.
    data.resize((data.size() + q.text.size() + 7) / 8 * 8 - q.text.size());
    e.text = text(q.text);
    e.block = text(q.block);
    e.open_first = open_first;
    e.open_count = static_cast<std::uint32_t>(q.open.size());
    e.checksum = hash_bytes(q.block);
    open_first += e.open_count;
    table.put(e);
  }
  std::vector<QueryImage::Hashed> hashed;
  for (std::size_t i = 0; i < st.queries.size(); ++i)
    hashed.push_back({st.queries[i].key_hash, static_cast<std::uint32_t>(i), 0});
  std::sort(hashed.begin(), hashed.end(), [](const auto& a, const auto& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.number < b.number;
  });
  for (const auto& h : hashed) table.put(h);
  for (const auto& q : st.queries)
    for (const auto& [span, node] : q.open) table.put(QueryImage::Open{span, node});
  table.bytes.resize((table.bytes.size() + 7) / 8 * 8);
  std::string out = base::begin_frame(kFormat);
  out += table.bytes;
  base::end_frame(out);
  out += data;
  return out;
}

// --- QueryImage ---

base::Result<QueryImage, std::string> QueryImage::open(std::string_view bytes, ImageCheck check,
                                                       BlockCheck blocks) {
  QueryImage image;
  image.check_ = check;
  image.blocks_ = blocks;
  if (reinterpret_cast<std::uintptr_t>(bytes.data()) % 8 != 0) {
    // Read in place only from an 8-byte boundary; copied once otherwise.
    std::shared_ptr<std::uint64_t[]> copy(new std::uint64_t[(bytes.size() + 7) / 8]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    bytes = std::string_view(reinterpret_cast<const char*>(copy.get()), bytes.size());
    image.copy_ = std::move(copy);
  }
  auto framed = base::open_frame(bytes, kFormat, check);
  if (!framed) return base::Err(std::move(framed.error().why));
  const std::string_view table = framed->body;
  const std::size_t table_size = table.size();
  auto damaged = [] { return base::Err(std::string("the table of the image is damaged")); };
  if (table_size % 8 != 0 || table_size < sizeof(TableHead)) return damaged();
  TableHead th;
  std::memcpy(&th, table.data(), sizeof th);
  const std::uint64_t need = sizeof th +
                             (std::uint64_t{th.names} * 2 + th.patterns) * sizeof(Span) +
                             std::uint64_t{th.queries} * (sizeof(Entry) + sizeof(Hashed)) +
                             std::uint64_t{th.opens} * sizeof(Open);
  if (need > table_size) return damaged();
  const char* at = table.data() + sizeof th;
  image.names_ = reinterpret_cast<const Span*>(at);
  at += std::size_t{th.names} * 2 * sizeof(Span);
  image.patterns_ = reinterpret_cast<const Span*>(at);
  at += std::size_t{th.patterns} * sizeof(Span);
  image.queries_ = reinterpret_cast<const Entry*>(at);
  at += std::size_t{th.queries} * sizeof(Entry);
  image.by_hash_ = reinterpret_cast<const Hashed*>(at);
  at += std::size_t{th.queries} * sizeof(Hashed);
  image.opens_ = reinterpret_cast<const Open*>(at);
  image.data_ = framed->rest.data();
  image.data_size_ = framed->rest.size();
  image.name_count_ = th.names;
  image.pattern_count_ = th.patterns;
  image.query_count_ = th.queries;
  // Everything the table names lies within the data: texts and blocks are read as views. The
  // checks of a list are gathered as a few reductions without a branch per item (an image
  // holds thousands, and the program opens two of them per check): the highest end of what
  // the items name, and the low bits of what must be aligned.
  const std::uint64_t data_size = image.data_size_;
  std::uint64_t end = 0;
  auto reach = [&end](const Span& s) { end = std::max(end, std::uint64_t{s.at} + s.size); };
  for (std::uint32_t i = 0; i < th.names * 2; ++i) reach(image.names_[i]);
  for (std::uint32_t i = 0; i < th.patterns; ++i) reach(image.patterns_[i]);
  std::uint64_t open_end = 0;
  std::uint32_t misaligned = 0;
  std::uint32_t opened = 0;  // whether any query has open spans
  for (std::uint32_t i = 0; i < th.queries; ++i) {
    const Entry& e = image.queries_[i];
    reach(e.text);
    reach(e.block);
    misaligned |= (e.block.at % 8) | (e.block.size % detail::kProgramAlign);
    open_end = std::max(open_end, std::uint64_t{e.open_first} + e.open_count);
    opened |= e.open_count;
  }
  std::uint32_t number_max = 0;
  bool unsorted = false;
  for (std::uint32_t i = 0; i < th.queries; ++i)
    number_max = std::max(number_max, image.by_hash_[i].number);
  for (std::uint32_t i = 1; i < th.queries; ++i)
    unsorted |= image.by_hash_[i].hash < image.by_hash_[i - 1].hash;
  if (end > data_size || misaligned != 0 || open_end > th.opens ||
      (th.queries > 0 && number_max >= th.queries) || unsorted) {
    return damaged();
  }
  for (std::uint32_t i = 0; opened != 0 && i < th.queries; ++i) {
    const Entry& e = image.queries_[i];
    std::uint32_t open_at = 0;
    for (std::uint32_t k = 0; k < e.open_count; ++k) {
      const OpenSpan& o = image.opens_[e.open_first + k].span;
      if (o.start < open_at || o.end <= o.start || o.end > e.text.size) return damaged();
      open_at = o.end;
    }
  }
  return image;
}

const QueryImage::Entry& QueryImage::entry(std::size_t i) const { return queries_[i]; }

std::string_view QueryImage::span(const Span& s) const {
  return std::string_view(data_ + s.at, s.size);
}

std::string_view QueryImage::text(std::size_t i) const { return span(queries_[i].text); }

std::optional<std::size_t> QueryImage::find(std::string_view text,
                                            const std::vector<OpenSpan>& open) const {
  if (!spans_ordered(text, open)) return std::nullopt;
  const std::uint64_t hash = open.empty() ? hash_bytes(text) : hash_bytes(open_key(text, open));
  const Hashed* end = by_hash_ + query_count_;
  const Hashed* it = std::lower_bound(by_hash_, end, hash,
                                      [](const Hashed& h, std::uint64_t v) { return h.hash < v; });
  for (; it != end && it->hash == hash; ++it) {
    if (fits(queries_[it->number], text, open)) return it->number;
  }
  return std::nullopt;
}

namespace {

// The patterns a block calls on, by number: its call nodes' (the block checked).
template <typename F>
void for_each_pattern(std::string_view block, F&& f) {
  const auto* head = reinterpret_cast<const detail::ProgramHead*>(block.data());
  if (head->pattern_count == 0) return;
  const auto* nodes = reinterpret_cast<const Expr*>(block.data() + head->nodes_at);
  for (std::uint32_t k = 0; k < head->node_count; ++k) {
    const std::uint32_t n = nodes[k].pattern();
    if (n != detail::CallInfo::kNoPattern) f(n);
  }
}

}  // namespace

bool QueryImage::sound_block(std::size_t i, bool checksum,
                             std::vector<std::uint32_t>& scratch) const {
  const Entry& e = queries_[i];
  const std::string_view block = span(e.block);
  if (checksum && hash_bytes(block) != e.checksum) return false;
  return detail::check_block(reinterpret_cast<const std::uint32_t*>(block.data()), block.size(),
                             {name_count_, pattern_count_}, scratch);
}

std::optional<std::size_t> QueryImage::first_unsound() const {
  std::vector<bool> compiles(pattern_count_);
  for (std::uint32_t n = 0; n < pattern_count_; ++n)
    compiles[n] = static_cast<bool>(detail::Regex::compile(span(patterns_[n])));
  std::vector<std::uint32_t> scratch;
  for (std::size_t i = 0; i < query_count_; ++i) {
    if (!sound_block(i, true, scratch)) return i;
    bool patterns = true;
    for_each_pattern(span(queries_[i].block), [&](std::uint32_t n) { patterns &= compiles[n]; });
    if (!patterns) return i;
  }
  return std::nullopt;
}

bool QueryImage::fits(const Entry& e, std::string_view text,
                      const std::vector<OpenSpan>& open) const {
  if (open.size() != e.open_count) return false;
  const std::string_view stored = span(e.text);
  std::uint32_t at = 0;
  std::uint32_t stored_at = 0;
  for (std::size_t k = 0; k < open.size(); ++k) {
    const OpenSpan& a = open[k];
    const OpenSpan& s = opens_[e.open_first + k].span;
    if (text.substr(at, a.start - at) != stored.substr(stored_at, s.start - stored_at))
      return false;
    const std::string_view value = text.substr(a.start, a.end - a.start);
    if (!well_formed(value) || is_quote(value.front()) != is_quote(stored[s.start])) return false;
    at = a.end;
    stored_at = s.end;
  }
  return text.substr(at) == stored.substr(stored_at);
}

// --- QueryLoader ---

struct QueryLoader::State {
  static constexpr std::size_t kChunk = 32;  // programs made at once

  std::shared_ptr<NameTable> names;
  std::vector<detail::NameRef> refs;
  std::vector<std::uint32_t> name_ids, uri_ids, local_ids;
  std::vector<std::shared_ptr<const detail::Regex>> patterns;  // compiled on first use
  // The programs of the image's queries, made in chunks when the first of one is loaded.
  std::vector<std::unique_ptr<Program[]>> programs;
  std::vector<std::uint32_t> scratch;
  // The serial of query i's program is this plus i: one draw on the process's counter for all.
  std::uint64_t first_serial = 0;

  Program& program(std::size_t i) {
    auto& chunk = programs[i / kChunk];
    // Each Program initialises all of its members: no zeroing first.
    if (!chunk) chunk = std::make_unique_for_overwrite<Program[]>(kChunk);
    return chunk[i % kChunk];
  }
};

namespace {

// The strings of a table by a cheap hash of their bytes, for finding the image's names in a
// document's table: most of them are not there, and the table's own map hashes every one the
// costly way.
class StringFinder {
 public:
  explicit StringFinder(const NameTable& table) : table_(table) {
    const std::size_t count = table.string_count();
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    for (std::size_t id = 0; id < count; ++id) {
      const std::uint64_t h = hash(table.text(static_cast<StringId>(id)));
      std::size_t at = h & mask_;
      while (slots_[at].id != 0) at = (at + 1) & mask_;
      slots_[at] = {static_cast<std::uint32_t>(id + 1), static_cast<std::uint32_t>(h >> 32)};
      const std::uint32_t b = sketch(table.text(static_cast<StringId>(id)));
      seen_[b / 64] |= std::uint64_t{1} << (b % 64);
    }
  }

  StringId find(std::string_view s) const {
    const std::uint32_t b = sketch(s);
    if ((seen_[b / 64] >> (b % 64) & 1) == 0) return detail::kMissing;
    const std::uint64_t h = hash(s);
    const auto check = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t at = h & mask_; slots_[at].id != 0; at = (at + 1) & mask_) {
      if (slots_[at].check != check) continue;
      const StringId id = slots_[at].id - 1;
      if (table_.text(id) == s) return id;
    }
    return detail::kMissing;
  }

 private:
  struct Slot {
    std::uint32_t id = 0;     // string id plus one, 0 for a free slot
    std::uint32_t check = 0;  // the hash's high half
  };

  // A bit of the length and the first and last bytes: a string whose bit the table lacks is
  // not in it, and most of the image's names are rejected so before they are hashed.
  static std::uint32_t sketch(std::string_view s) {
    if (s.empty()) return 0;
    const auto first = static_cast<unsigned char>(s.front());
    const auto last = static_cast<unsigned char>(s.back());
    return static_cast<std::uint32_t>((s.size() * std::size_t{0x9E37}) ^
                                      (std::size_t{first} * 0x51) ^ last) %
           kSketchBits;
  }

  static std::uint64_t word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }

  static std::uint64_t hash(std::string_view s) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    const std::size_t n = s.size();
    std::uint64_t h = (n + 1) * kMul;
    auto mix = [&](std::uint64_t w) {
      h = (h ^ w) * kMul;
      h ^= h >> 29;
    };
    if (n >= 8) {
      std::size_t i = 0;
      for (; i + 8 < n; i += 8) mix(word(s.data() + i));
      mix(word(s.data() + n - 8));  // the last eight bytes, overlapping the word before
    } else {
      std::uint64_t w = 0;
      for (std::size_t i = 0; i < n; ++i)
        w |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
      mix(w);
    }
    h *= kMul;
    return h ^ (h >> 32);
  }

  static constexpr std::uint32_t kSketchBits = 4096;

  const NameTable& table_;
  std::array<std::uint64_t, kSketchBits / 64> seen_{};
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace

QueryLoader::QueryLoader(const QueryImage& image, std::shared_ptr<NameTable> names,
                         NewNames new_names)
    : image_(image), state_(std::make_shared<State>()) {
  State& st = *state_;
  st.names = std::move(names);
  NameTable& table = *st.names;
  const bool intern = new_names == NewNames::intern;
  const std::size_t n = image.name_count_;
  // A table far larger than the image's names is searched by its own map instead.
  std::optional<StringFinder> finder;
  if (!intern && table.string_count() <= 8 * (n + 1)) finder.emplace(table);
  auto id_of = [&](std::string_view s) -> StringId {
    if (intern) return table.intern(s);
    if (finder) return finder->find(s);
    return table.find(s).value_or(detail::kMissing);
  };
  st.refs.reserve(n);
  st.name_ids.reserve(n);
  st.uri_ids.reserve(n);
  st.local_ids.reserve(n);
  // The writer stores each URI once, so the names of one namespace share its span: a URI is
  // looked up once per span (the few last ones are kept), whatever the order of the names.
  struct Uri {
    QueryImage::Span span;
    StringId id;
  };
  std::array<Uri, 8> uris;
  std::size_t uri_count = 0;
  std::size_t uri_next = 0;
  auto uri_id = [&](const QueryImage::Span& s) {
    for (std::size_t k = 0; k < uri_count; ++k)
      if (uris[k].span.at == s.at && uris[k].span.size == s.size) return uris[k].id;
    const StringId id = id_of(image.span(s));
    uris[uri_next] = {s, id};
    uri_next = (uri_next + 1) % uris.size();
    uri_count = std::max(uri_count, uri_next == 0 ? uris.size() : uri_next);
    return id;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view uri = image.span(image.names_[2 * i]);
    const std::string_view local = image.span(image.names_[2 * i + 1]);
    const StringId u = uri_id(image.names_[2 * i]);
    const StringId l = id_of(local);
    st.refs.push_back({uri, local});
    st.uri_ids.push_back(u);
    st.local_ids.push_back(l);
    if (intern) {
      st.name_ids.push_back(table.intern_name(u, l));
    } else {
      st.name_ids.push_back(u == detail::kMissing || l == detail::kMissing
                                ? detail::kMissing
                                : table.find_name(u, l).value_or(detail::kMissing));
    }
  }
  st.patterns.resize(image.pattern_count_);
  // The build compiled every pattern of its image: a run that meets one of these texts as a
  // value takes it prepared.
  if (image.blocks_ == BlockCheck::by_build) {
    for (std::uint32_t k = 0; k < image.pattern_count_; ++k)
      detail::Regex::know(image.span(image.patterns_[k]));
  }
  st.programs.resize((image.query_count_ + State::kChunk - 1) / State::kChunk);
  st.first_serial = detail::next_program_serial(image.query_count_);
}

QueryLoader::~QueryLoader() = default;

namespace {

base::Result<Query, Error> damaged_query() {
  Error err;
  err.code = "FOER0000";
  err.message = "the stored query is damaged";
  err.is_static = true;
  return base::Err(std::move(err));
}

}  // namespace

// Checks the block of query i (unless its build did) and points its program at it, once; null
// when it is damaged.
Program* QueryLoader::ready(std::size_t i) {
  State& st = *state_;
  Program& p = st.program(i);
  if (p.head) return &p;
  const QueryImage::Entry& e = image_.entry(i);
  const std::string_view block = image_.span(e.block);
  const bool built = image_.blocks_ == BlockCheck::by_build;
  if (!built && !image_.sound_block(i, image_.check_ == ImageCheck::checksums, st.scratch))
    return nullptr;
  const auto* words = reinterpret_cast<const std::uint32_t*>(block.data());
  // Its literal patterns, each translated once; RE2 builds them on first use where the build
  // has compiled them already, and then once in the process for all images.
  bool patterns = true;
  for_each_pattern(block, [&](std::uint32_t n) {
    if (!patterns || st.patterns[n]) return;
    const std::string_view text = image_.span(image_.patterns_[n]);
    auto re = built ? detail::Regex::shared(text) : detail::Regex::compile(text);
    if (!re) {
      patterns = false;
      return;
    }
    st.patterns[n] = std::move(re).value();
  });
  if (!patterns) return nullptr;
  p.serial = st.first_serial + i;
  p.text = image_.span(e.text);
  p.open_block(words);
  p.names = st.names;
  p.name_refs = st.refs;
  p.name_ids = st.name_ids.data();
  p.uri_ids = st.uri_ids.data();
  p.local_ids = st.local_ids.data();
  p.patterns = st.patterns.data();
  return &p;
}

base::Result<Query, Error> QueryLoader::load(std::size_t i) {
  if (i >= image_.size()) return damaged_query();
  const Program* p = nullptr;
  try {
    p = ready(i);
  } catch (const std::bad_alloc&) {
    return damaged_query();
  }
  if (!p) return damaged_query();
  return Query(std::shared_ptr<const Program>(state_, p));
}

base::Result<Query, Error> QueryLoader::load(std::size_t i, std::string_view text,
                                             const std::vector<OpenSpan>& open) {
  if (i >= image_.size()) return damaged_query();
  const QueryImage::Entry& entry = image_.entry(i);
  if (!image_.fits(entry, text, open)) return damaged_query();
  if (entry.open_count == 0) return load(i);
  try {
    const Program* ready_program = ready(i);
    if (!ready_program) return damaged_query();
    const Program& stored = *ready_program;
    // A copy of the block with the values of the text: its strings after the block.
    std::size_t extra = 0;
    for (const OpenSpan& o : open) extra += o.end - o.start;
    const std::uint32_t size = stored.head->size;
    auto program = std::make_shared<Program>();
    program->block = std::make_unique<std::uint32_t[]>((size + extra + 3) / 4);
    char* base = reinterpret_cast<char*>(program->block.get());
    std::memcpy(base, stored.head, size);
    auto* nodes = reinterpret_cast<Expr*>(base + stored.head->nodes_at);
    std::size_t strings_at = size;
    std::int64_t delta = 0;
    std::vector<std::pair<std::uint32_t, std::int64_t>> shifts;  // stored span end, change
    for (std::size_t k = 0; k < open.size(); ++k) {
      const QueryImage::Open& o = image_.opens_[entry.open_first + k];
      if (o.node >= stored.head->node_count) return damaged_query();
      Expr& e = nodes[o.node];
      const std::string_view value = text.substr(open[k].start, open[k].end - open[k].start);
      if (is_quote(value.front())) {
        if (e.kind != detail::ExprKind::literal || e.value().type() != ItemType::string)
          return damaged_query();
        const std::string v = literal_value(value);
        std::copy(v.begin(), v.end(), base + strings_at);
        auto& l = const_cast<detail::Literal&>(*e.record<detail::Literal>());
        const std::int64_t from = reinterpret_cast<const char*>(&l) - base;
        l.bits[0] = static_cast<std::uint32_t>(
            static_cast<std::int32_t>(static_cast<std::int64_t>(strings_at) - from));
        l.n = static_cast<std::uint32_t>(v.size());
        strings_at += v.size();
      } else {
        if (e.kind != detail::ExprKind::call || !e.kids.empty() || !e.function ||
            (e.function->id != detail::Fn::true_ && e.function->id != detail::Fn::false_)) {
          return damaged_query();
        }
        const detail::FunctionDef* f = nullptr;
        detail::find_function(false, value == "true()" ? "true" : "false", 0, f);
        e.function = detail::FunctionRef::of(f);
      }
      const OpenSpan& s = image_.opens_[entry.open_first + k].span;
      delta += std::int64_t{open[k].end - open[k].start} - std::int64_t{s.end - s.start};
      shifts.emplace_back(s.end, delta);
    }
    // Error spans count in the text given.
    if (delta != 0 || !shifts.empty()) {
      auto place = [&](std::uint32_t at) {
        std::int64_t d = 0;
        for (const auto& [end, change] : shifts) {
          if (end > at) break;
          d = change;
        }
        return static_cast<std::uint32_t>(at + d);
      };
      for (std::uint32_t k = 0; k < stored.head->node_count; ++k) {
        nodes[k].start = place(nodes[k].start);
        nodes[k].end = place(nodes[k].end);
      }
    }
    program->serial = detail::next_program_serial();
    program->owned_text = std::string(text);
    program->text = program->owned_text;
    program->open_block(program->block.get());
    program->names = stored.names;
    program->name_refs = stored.name_refs;
    program->name_ids = stored.name_ids;
    program->uri_ids = stored.uri_ids;
    program->local_ids = stored.local_ids;
    program->patterns = stored.patterns;
    program->keep = state_;
    return Query(std::shared_ptr<const Program>(std::move(program)));
  } catch (const std::bad_alloc&) {
    Error err;
    err.code = "FOER0000";
    err.message = "out of memory";
    err.is_static = true;
    return base::Err(std::move(err));
  }
}

}  // namespace xpath
