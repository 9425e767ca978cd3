// Compiled programs as bytes and back. The layout (numbers as LEB128 varints unless noted):
//
//   "XPQIMG" 0 1 | u64 table length | u64 table checksum | table | data
//   table: names (count, then uri and local of each) and queries (count, then per query the
//          offset and length of its text and of its body in data, u64 hash of its key, u64
//          body checksum, its open spans: count, then start, end and preorder number of each)
//   body:  the program's fields, its name numbers into the image's list, the expression tree
//          in preorder, the preorder numbers of its focus paths
//
// Everything a compile resolves is stored as resolved: functions by catalog place, names by
// number, literals by value. Only literal patterns are compiled again (RE2 objects cannot be
// stored), and code-list word sets are rebuilt from their literal; both once per loader.
#include "xpath/query_image.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "analysis.hpp"
#include "ast.hpp"
#include "base/checksum.hpp"
#include "compiler.hpp"
#include "functions.hpp"
#include "item.hpp"
#include "regex.hpp"

namespace xpath {
namespace {

using detail::Expr;
using detail::ItemAccess;
using detail::Program;

constexpr char kMagic[8] = {'X', 'P', 'Q', 'I', 'M', 'G', 0, 2};
// Deeper trees are refused when reading; the compiler refuses them long before.
constexpr std::uint32_t kMaxDepth = 4 * kMaxNesting;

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

class Out {
 public:
  void u8(std::uint8_t v) { bytes.push_back(static_cast<char>(v)); }
  void num(std::uint64_t v) {
    while (v >= 0x80) {
      u8(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    u8(static_cast<std::uint8_t>(v));
  }
  void signed_num(std::int64_t v) {
    num((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
  }
  void fixed(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void str(std::string_view s) {
    num(s.size());
    bytes.append(s);
  }
  std::string bytes;
};

struct WrittenNames {
  std::vector<std::pair<std::string, std::string>> list;
  std::unordered_map<std::string, std::uint32_t> index;  // uri + '\0' + local

  std::uint32_t of(std::string_view uri, std::string_view local) {
    std::string key = std::string(uri) + '\0' + std::string(local);
    auto [it, fresh] = index.emplace(std::move(key), static_cast<std::uint32_t>(list.size()));
    if (fresh) list.emplace_back(uri, local);
    return it->second;
  }
};

// Expression flags, one bit each.
constexpr std::uint32_t kUsesFocus = 1u << 0;
constexpr std::uint32_t kUsesLast = 1u << 1;
constexpr std::uint32_t kUsesPosition = 1u << 2;
constexpr std::uint32_t kPositionalInt = 1u << 3;
constexpr std::uint32_t kNeverNumeric = 1u << 4;
constexpr std::uint32_t kByParent = 1u << 5;
constexpr std::uint32_t kPerDocument = 1u << 6;
constexpr std::uint32_t kRootFocus = 1u << 7;
constexpr std::uint32_t kAllowEmpty = 1u << 8;
constexpr std::uint32_t kTypedResult = 1u << 9;
constexpr std::uint32_t kHasFunction = 1u << 10;
constexpr std::uint32_t kHasRegex = 1u << 11;
constexpr std::uint32_t kHasWords = 1u << 12;
constexpr std::uint32_t kHasClosure = 1u << 13;
// These two travel inside the flag word as a whole; named so the format reads complete.
[[maybe_unused]] constexpr std::uint32_t kHasPiTarget = 1u << 14;
[[maybe_unused]] constexpr std::uint32_t kDocumentElement = 1u << 15;
constexpr std::uint32_t kAllFlags = (1u << 16) - 1;

struct NotStorable {
  std::string what;
};

class ProgramWriter {
 public:
  ProgramWriter(const Program& p, WrittenNames& names) : program_(p), names_(names) {}

  const std::unordered_map<const Expr*, std::uint32_t>& order() const { return order_; }

  std::string write() {
    // The number of expressions first: a loaded program takes them from one block.
    std::size_t nodes = 0;
    for (std::vector<const Expr*> todo{program_.root.get()}; !todo.empty();) {
      const Expr* e = todo.back();
      todo.pop_back();
      ++nodes;
      for (const auto& k : e->kids) todo.push_back(k.get());
    }
    out_.num(nodes);
    out_.num(program_.frame_size);
    out_.u8(program_.uses_focus);
    out_.num(program_.kept_count);
    out_.u8(static_cast<std::uint8_t>(program_.focus_use));
    out_.num(program_.name_refs.size());
    for (const detail::NameRef& r : program_.name_refs) out_.num(names_.of(r.uri, r.local));
    expr(*program_.root);
    out_.num(program_.focus_paths.size());
    for (const Expr* e : program_.focus_paths) {
      auto it = order_.find(e);
      if (it == order_.end()) throw NotStorable{"a focus path outside the tree"};
      out_.num(it->second);
    }
    return std::move(out_.bytes);
  }

 private:
  void item(const Item& v) {
    out_.u8(static_cast<std::uint8_t>(v.type()));
    const bool big = ItemAccess::big(v);
    switch (v.type()) {
      case ItemType::boolean:
        out_.u8(ItemAccess::boolean_of(v));
        return;
      case ItemType::string:
      case ItemType::untyped_atomic:
        out_.str(ItemAccess::str(v));
        return;
      case ItemType::integer:
        out_.u8(big);
        if (big) {
          out_.str(detail::integer_to_string(ItemAccess::big_int(v)));
        } else {
          out_.signed_num(ItemAccess::small(v));
        }
        return;
      case ItemType::decimal:
        out_.u8(big);
        if (big) {
          out_.str(detail::integer_to_string(ItemAccess::big_dec(v).coef));
          out_.signed_num(ItemAccess::big_dec(v).scale);
        } else {
          out_.signed_num(ItemAccess::small(v));
          out_.num(ItemAccess::scale(v));
        }
        return;
      case ItemType::double_:
        out_.fixed(std::bit_cast<std::uint64_t>(ItemAccess::dbl_of(v)));
        return;
      case ItemType::date: {
        const detail::Date d = ItemAccess::date_of(v);
        out_.signed_num(d.days);
        out_.u8(d.has_tz);
        out_.signed_num(d.tz);
        return;
      }
      case ItemType::node:
      case ItemType::function:
        break;
    }
    throw NotStorable{"a literal that is a node or a function"};
  }

  void test(const detail::NodeTest& t) {
    out_.u8(static_cast<std::uint8_t>(t.kind));
    out_.u8(static_cast<std::uint8_t>(t.match));
    out_.num(t.name);
    out_.u8(t.has_pi_target);
    out_.str(t.pi_target);
    out_.u8(t.document_element);
    out_.u8(static_cast<std::uint8_t>(t.element_match));
    out_.num(t.element_name);
  }

  void type(const detail::SequenceType& t) {
    out_.u8(static_cast<std::uint8_t>(t.kind));
    out_.u8(static_cast<std::uint8_t>(t.atomic));
    test(t.node);
    out_.u8(static_cast<std::uint8_t>(t.occurrence));
  }

  void expr(const Expr& e) {
    order_.emplace(&e, next_++);
    out_.u8(static_cast<std::uint8_t>(e.kind));
    out_.num(e.start);
    out_.num(e.end);
    std::uint32_t flags = 0;
    flags |= e.uses_focus ? kUsesFocus : 0;
    flags |= e.uses_last ? kUsesLast : 0;
    flags |= e.uses_position ? kUsesPosition : 0;
    flags |= e.positional_int ? kPositionalInt : 0;
    flags |= e.never_numeric ? kNeverNumeric : 0;
    flags |= e.by_parent ? kByParent : 0;
    flags |= e.per_document ? kPerDocument : 0;
    flags |= e.root_focus ? kRootFocus : 0;
    flags |= e.allow_empty ? kAllowEmpty : 0;
    flags |= e.typed_result ? kTypedResult : 0;
    flags |= e.function ? kHasFunction : 0;
    flags |= e.regex ? kHasRegex : 0;
    flags |= e.words ? kHasWords : 0;
    flags |= e.closure ? kHasClosure : 0;
    out_.num(flags);
    item(e.value);
    out_.num(e.slot);
    out_.u8(e.op);
    out_.u8(static_cast<std::uint8_t>(e.axis));
    test(e.test);
    type(e.type);
    out_.u8(static_cast<std::uint8_t>(e.atomic));
    if (e.function) out_.num(detail::function_index(*e.function));
    if (e.regex) {
      // A literal pattern is the call's second argument, compiled again when read.
      if (e.kids.size() < 2 || e.kids[1]->kind != detail::ExprKind::literal ||
          e.kids[1]->value.type() != ItemType::string) {
        throw NotStorable{"a pattern that is not a literal"};
      }
    }
    if (e.closure && (!e.closure->values.empty() || e.closure->function != &e))
      throw NotStorable{"a function item with captured values"};
    out_.num(e.params.size());
    for (const detail::Param& p : e.params) {
      out_.num(p.slot);
      out_.u8(p.typed);
      type(p.type);
    }
    out_.num(e.captures.size());
    for (const detail::Capture& c : e.captures) {
      out_.num(c.outer_slot);
      out_.num(c.inner_slot);
    }
    out_.num(e.frame_size);
    out_.num(e.name_conjuncts);
    out_.num(e.kept_index);
    out_.str(e.shared_key);
    out_.num(e.kids.size());
    for (const auto& k : e.kids) expr(*k);
  }

  const Program& program_;
  WrittenNames& names_;
  Out out_;
  std::unordered_map<const Expr*, std::uint32_t> order_;
  std::uint32_t next_ = 0;
};

// --- reading ---

struct Damaged {};

class In {
 public:
  explicit In(std::string_view bytes) : s_(bytes) {}
  bool done() const { return at_ == s_.size(); }
  std::size_t left() const { return s_.size() - at_; }
  std::uint8_t u8() {
    if (at_ >= s_.size()) throw Damaged{};
    return static_cast<std::uint8_t>(s_[at_++]);
  }
  std::uint64_t num() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const std::uint8_t b = u8();
      v |= std::uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) return v;
    }
    throw Damaged{};
  }
  std::uint32_t num32() {
    const std::uint64_t v = num();
    if (v > 0xFFFFFFFFu) throw Damaged{};
    return static_cast<std::uint32_t>(v);
  }
  std::int64_t signed_num() {
    const std::uint64_t v = num();
    return static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
  }
  std::uint64_t fixed() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{u8()} << (8 * i);
    return v;
  }
  std::string_view str() {
    const std::uint64_t n = num();
    if (n > s_.size() - at_) throw Damaged{};
    std::string_view v = s_.substr(at_, n);
    at_ += n;
    return v;
  }
  template <typename E>
  E enumerated(E last) {
    const std::uint8_t v = u8();
    if (v > static_cast<std::uint8_t>(last)) throw Damaged{};
    return static_cast<E>(v);
  }

 private:
  std::string_view s_;
  std::size_t at_ = 0;
};

}  // namespace

// --- QueryImageWriter ---

struct QueryImageWriter::State {
  WrittenNames names;
  struct Written {
    std::string text;
    std::string body;
    std::uint64_t key_hash;
    std::vector<std::pair<OpenSpan, std::uint32_t>> open;  // with the preorder number
  };
  std::vector<Written> queries;
  std::unordered_map<std::string, std::size_t> by_key;
};

namespace {

// The preorder number of the expression of an open span, or a NotStorable when the span is no
// literal value or one whose text the compile reads: a pattern, a code list, a shared key.
std::uint32_t open_node(const Expr& root, std::string_view text, const OpenSpan& span,
                        const std::unordered_map<const Expr*, std::uint32_t>& order) {
  const std::string_view v = text.substr(span.start, span.end - span.start);
  if (!well_formed(v)) throw NotStorable{"an open span that is no literal value"};
  const bool string = is_quote(v.front());
  const Expr* found = nullptr;
  // Depth first with the parent and place of each expression and whether a shared key is above.
  struct At {
    const Expr* e;
    const Expr* parent;
    std::size_t place;
    bool keyed;
  };
  std::vector<At> todo{{&root, nullptr, 0, false}};
  while (!todo.empty()) {
    const At at = todo.back();
    todo.pop_back();
    const Expr& e = *at.e;
    const bool keyed = at.keyed || !e.shared_key.empty();
    if (e.start == span.start && e.end == span.end) {
      const bool fits =
          string
              ? e.kind == detail::ExprKind::literal && e.value.type() == ItemType::string &&
                    ItemAccess::str(e.value) == literal_value(v)
              : e.kind == detail::ExprKind::call && e.kids.empty() && e.function &&
                    (e.function->id == detail::Fn::true_ || e.function->id == detail::Fn::false_);
      if (fits) {
        const detail::FunctionDef* f = at.parent ? at.parent->function : nullptr;
        const bool read = keyed || (f && f->id == detail::Fn::contains && at.place == 0) ||
                          (at.parent && at.parent->regex && at.place == 1);
        if (read || found) throw NotStorable{"an open span whose text the compile reads"};
        found = &e;
      }
    }
    for (std::size_t i = 0; i < e.kids.size(); ++i) todo.push_back({e.kids[i].get(), &e, i, keyed});
  }
  if (!found) throw NotStorable{"an open span that is no literal value"};
  return order.at(found);
}

}  // namespace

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
    ProgramWriter writer(p, state_->names);
    std::string body = writer.write();
    std::vector<std::pair<OpenSpan, std::uint32_t>> spans;
    spans.reserve(open.size());
    for (const OpenSpan& o : open)
      spans.emplace_back(o, open_node(*p.root, p.text, o, writer.order()));
    state_->queries.push_back(
        {std::string(p.text), std::move(body), hash_bytes(key), std::move(spans)});
  } catch (const NotStorable& e) {
    return base::Err("the query cannot be stored: " + e.what);
  }
  const std::size_t index = state_->queries.size() - 1;
  state_->by_key.emplace(std::move(key), index);
  return index;
}

std::string QueryImageWriter::finish() const {
  Out table;
  table.num(state_->names.list.size());
  for (const auto& [uri, local] : state_->names.list) {
    table.str(uri);
    table.str(local);
  }
  std::string data;
  table.num(state_->queries.size());
  for (const auto& q : state_->queries) {
    table.num(data.size());
    table.num(q.text.size());
    data += q.text;
    table.fixed(q.key_hash);
    table.num(data.size());
    table.num(q.body.size());
    data += q.body;
    table.fixed(hash_bytes(q.body));
    table.num(q.open.size());
    for (const auto& [span, node] : q.open) {
      table.num(span.start);
      table.num(span.end);
      table.num(node);
    }
  }
  Out out;
  out.bytes.append(kMagic, sizeof kMagic);
  out.fixed(table.bytes.size());
  out.fixed(hash_bytes(table.bytes));
  out.bytes += table.bytes;
  out.bytes += data;
  return std::move(out.bytes);
}

// --- QueryImage ---

base::Result<QueryImage, std::string> QueryImage::open(std::string_view bytes) {
  const std::size_t head = sizeof kMagic + 16;
  if (bytes.size() < head || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return base::Err(std::string("not a query image of this version"));
  In frame(bytes.substr(sizeof kMagic, 16));
  const std::uint64_t table_size = frame.fixed();
  const std::uint64_t checksum = frame.fixed();
  if (table_size > bytes.size() - head) return base::Err(std::string("the image is cut short"));
  const std::string_view table_bytes = bytes.substr(head, table_size);
  if (hash_bytes(table_bytes) != checksum)
    return base::Err(std::string("the table of the image is damaged"));
  const std::string_view data = bytes.substr(head + table_size);
  QueryImage image;
  try {
    In table(table_bytes);
    const std::uint64_t names = table.num();
    if (names > table_bytes.size()) throw Damaged{};
    image.names_.reserve(names);
    for (std::uint64_t i = 0; i < names; ++i) {
      std::string_view uri = table.str();
      std::string_view local = table.str();
      image.names_.emplace_back(uri, local);
    }
    const std::uint64_t queries = table.num();
    if (queries > table_bytes.size()) throw Damaged{};
    image.queries_.reserve(queries);
    image.by_hash_.reserve(queries);
    auto span = [&](std::uint64_t at, std::uint64_t size) {
      if (at > data.size() || size > data.size() - at) throw Damaged{};
      return data.substr(at, size);
    };
    for (std::uint64_t i = 0; i < queries; ++i) {
      const std::uint64_t text_at = table.num();
      const std::string_view text = span(text_at, table.num());
      const std::uint64_t text_hash = table.fixed();
      const std::uint64_t body_at = table.num();
      const std::string_view body = span(body_at, table.num());
      const std::uint64_t body_checksum = table.fixed();
      std::vector<Open> open(table.num());
      if (open.size() > text.size()) throw Damaged{};
      std::uint32_t at = 0;
      for (Open& o : open) {
        o.span.start = table.num32();
        o.span.end = table.num32();
        o.node = table.num32();
        if (o.span.start < at || o.span.end <= o.span.start || o.span.end > text.size())
          throw Damaged{};
        at = o.span.end;
      }
      image.queries_.push_back({text, body, body_checksum, std::move(open)});
      image.by_hash_.emplace_back(text_hash, static_cast<std::uint32_t>(i));
    }
    if (!table.done()) throw Damaged{};
    std::sort(image.by_hash_.begin(), image.by_hash_.end());
  } catch (const Damaged&) {
    return base::Err(std::string("the table of the image is damaged"));
  }
  return image;
}

std::optional<std::size_t> QueryImage::find(std::string_view text,
                                            const std::vector<OpenSpan>& open) const {
  if (!spans_ordered(text, open)) return std::nullopt;
  const std::uint64_t hash = open.empty() ? hash_bytes(text) : hash_bytes(open_key(text, open));
  auto it = std::lower_bound(by_hash_.begin(), by_hash_.end(), std::pair{hash, std::uint32_t{0}});
  for (; it != by_hash_.end() && it->first == hash; ++it) {
    if (fits(queries_[it->second], text, open)) return it->second;
  }
  return std::nullopt;
}

bool QueryImage::fits(const Entry& e, std::string_view text,
                      const std::vector<OpenSpan>& open) const {
  if (open.size() != e.open.size()) return false;
  std::uint32_t at = 0;
  std::uint32_t stored_at = 0;
  for (std::size_t k = 0; k < open.size(); ++k) {
    const OpenSpan& a = open[k];
    const OpenSpan& s = e.open[k].span;
    if (text.substr(at, a.start - at) != e.text.substr(stored_at, s.start - stored_at))
      return false;
    const std::string_view value = text.substr(a.start, a.end - a.start);
    if (!well_formed(value) || is_quote(value.front()) != is_quote(e.text[s.start])) return false;
    at = a.end;
    stored_at = s.end;
  }
  return text.substr(at) == e.text.substr(stored_at);
}

// --- QueryLoader ---

QueryLoader::QueryLoader(const QueryImage& image, std::shared_ptr<NameTable> names)
    : image_(image), names_(std::move(names)) {
  name_ids_.reserve(image.names_.size());
  uri_ids_.reserve(image.names_.size());
  local_ids_.reserve(image.names_.size());
  for (const auto& [uri, local] : image.names_) {
    const StringId u = names_->intern(uri);
    const StringId l = names_->intern(local);
    uri_ids_.push_back(u);
    local_ids_.push_back(l);
    name_ids_.push_back(names_->intern_name(u, l));
  }
}

QueryLoader::QueryLoader(const QueryLoader& other, Sibling)
    : image_(other.image_),
      names_(other.names_),
      name_ids_(other.name_ids_),
      uri_ids_(other.uri_ids_),
      local_ids_(other.local_ids_) {}

std::unique_ptr<QueryLoader> QueryLoader::sibling() const {
  return std::unique_ptr<QueryLoader>(new QueryLoader(*this, Sibling{}));
}

QueryLoader::~QueryLoader() = default;

struct QueryLoader::Reader {
  QueryLoader& loader;
  In in;
  Program& program;
  std::vector<Expr*>& order;
  // With open spans of other lengths: per span its end in the stored text and the change of
  // length it and the spans before it make, for moving the spans of the expressions.
  std::vector<std::pair<std::uint32_t, std::int64_t>> shifts;

  std::uint32_t place(std::uint32_t at) const {
    std::int64_t delta = 0;
    for (const auto& [end, d] : shifts) {
      if (end > at) break;
      delta = d;
    }
    return static_cast<std::uint32_t>(at + delta);
  }

  Item item() {
    const auto type = in.enumerated(ItemType::function);
    switch (type) {
      case ItemType::boolean:
        return ItemAccess::boolean(in.u8() != 0);
      case ItemType::string:
      case ItemType::untyped_atomic:
        return ItemAccess::text(type, in.str());
      case ItemType::integer: {
        if (in.u8() == 0) return ItemAccess::integer(in.signed_num());
        auto v = detail::parse_integer(in.str());
        if (!v) throw Damaged{};
        program.ints.push_back(std::move(*v));
        return ItemAccess::big_integer(&program.ints.back());
      }
      case ItemType::decimal: {
        if (in.u8() == 0) {
          const std::int64_t coef = in.signed_num();
          return ItemAccess::decimal(coef, in.num32());
        }
        auto coef = detail::parse_integer(in.str());
        if (!coef) throw Damaged{};
        const std::int64_t scale = in.signed_num();
        if (scale < INT32_MIN || scale > INT32_MAX) throw Damaged{};
        program.decimals.push_back(detail::Decimal{std::move(*coef), static_cast<int>(scale)});
        return ItemAccess::big_decimal(&program.decimals.back());
      }
      case ItemType::double_:
        return ItemAccess::dbl(std::bit_cast<double>(in.fixed()));
      case ItemType::date: {
        detail::Date d;
        d.days = in.signed_num();
        d.has_tz = in.u8() != 0;
        const std::int64_t tz = in.signed_num();
        if (tz < -840 || tz > 840) throw Damaged{};
        d.tz = static_cast<std::int16_t>(tz);
        return ItemAccess::date(d);
      }
      case ItemType::node:
      case ItemType::function:
        break;
    }
    throw Damaged{};
  }

  std::uint32_t name() {
    const std::uint32_t n = in.num32();
    if (n >= program.name_refs.size() && n != 0) throw Damaged{};
    return n;
  }

  void test(detail::NodeTest& t) {
    t.kind = in.enumerated(detail::KindTest::document);
    t.match = in.enumerated(detail::NameMatch::local);
    t.name = name();
    t.has_pi_target = in.u8() != 0;
    t.pi_target = std::string(in.str());
    t.document_element = in.u8() != 0;
    t.element_match = in.enumerated(detail::NameMatch::local);
    t.element_name = name();
  }

  void type(detail::SequenceType& t) {
    t.kind = in.enumerated(detail::SequenceType::Kind::function);
    t.atomic = in.enumerated(detail::AtomicType::notation);
    test(t.node);
    t.occurrence = static_cast<char>(in.u8());
  }

  // An expression of the program's pool; nothing but its parent (or the program's root) owns
  // it, and neither frees it (see Expr::pooled).
  Expr* expr(std::uint32_t depth) {
    if (depth > kMaxDepth || program.pool.size() == program.pool.capacity()) throw Damaged{};
    Expr* e = &program.pool.emplace_back();
    e->pooled = true;
    order.push_back(e);
    e->kind = in.enumerated(detail::ExprKind::name_lookup);
    e->start = in.num32();
    e->end = in.num32();
    if (!shifts.empty()) {
      e->start = place(e->start);
      e->end = place(e->end);
    }
    const std::uint64_t flags = in.num();
    if (flags & ~std::uint64_t{kAllFlags}) throw Damaged{};
    e->uses_focus = flags & kUsesFocus;
    e->uses_last = flags & kUsesLast;
    e->uses_position = flags & kUsesPosition;
    e->positional_int = flags & kPositionalInt;
    e->never_numeric = flags & kNeverNumeric;
    e->by_parent = flags & kByParent;
    e->per_document = flags & kPerDocument;
    e->root_focus = flags & kRootFocus;
    e->allow_empty = flags & kAllowEmpty;
    e->typed_result = flags & kTypedResult;
    e->value = item();
    e->slot = in.num32();
    e->op = in.u8();
    e->axis = in.enumerated(detail::Axis::ancestor_or_self);
    test(e->test);
    type(e->type);
    e->atomic = in.enumerated(detail::AtomicType::notation);
    if (flags & kHasFunction) {
      e->function = detail::function_at(in.num32());
      if (!e->function) throw Damaged{};
    }
    const std::uint64_t params = in.num();
    if (params > 0xFFFF) throw Damaged{};
    e->params.resize(params);
    for (detail::Param& p : e->params) {
      p.slot = in.num32();
      p.typed = in.u8() != 0;
      type(p.type);
    }
    const std::uint64_t captures = in.num();
    if (captures > 0xFFFF) throw Damaged{};
    e->captures.resize(captures);
    for (detail::Capture& c : e->captures) {
      c.outer_slot = in.num32();
      c.inner_slot = in.num32();
    }
    e->frame_size = in.num32();
    e->name_conjuncts = in.num32();
    e->kept_index = in.num32();
    e->shared_key = in.str();
    const std::uint64_t kids = in.num();
    if (kids > program.pool.capacity() - program.pool.size()) throw Damaged{};
    e->kids.reserve(kids);
    for (std::uint64_t i = 0; i < kids; ++i) e->kids.emplace_back(expr(depth + 1));
    if (flags & kHasRegex) {
      if (!e->function || e->kids.size() < 2 || e->kids[1]->kind != detail::ExprKind::literal ||
          e->kids[1]->value.type() != ItemType::string) {
        throw Damaged{};
      }
      e->regex = loader.pattern(ItemAccess::str(e->kids[1]->value));
    }
    if (flags & kHasWords) {
      if (!e->function || e->kids.empty() || e->kids[0]->kind != detail::ExprKind::literal ||
          e->kids[0]->value.type() != ItemType::string) {
        throw Damaged{};
      }
      e->words = loader.words(ItemAccess::str(e->kids[0]->value));
      if (!e->words) throw Damaged{};
    }
    if (flags & kHasClosure) {
      if (e->kind != detail::ExprKind::inline_function) throw Damaged{};
      e->closure = std::make_unique<detail::Closure>();
      e->closure->function = e;
      e->closure->bounds.push_back(0);
    }
    return e;
  }

  void run() {
    const std::uint64_t nodes = in.num();
    if (nodes == 0 || nodes > in.left()) throw Damaged{};
    program.pool.reserve(nodes);
    program.frame_size = in.num32();
    program.uses_focus = in.u8() != 0;
    program.kept_count = in.num32();
    program.focus_use = in.enumerated(Program::FocusUse::other);
    const std::uint64_t refs = in.num();
    if (refs > loader.name_ids_.size()) throw Damaged{};
    program.name_refs.reserve(refs);
    program.name_ids.reserve(refs);
    program.uri_ids.reserve(refs);
    program.local_ids.reserve(refs);
    for (std::uint64_t i = 0; i < refs; ++i) {
      const std::uint32_t n = in.num32();
      if (n >= loader.name_ids_.size()) throw Damaged{};
      const auto& [uri, local] = loader.image_name(n);
      program.name_refs.push_back({uri, local});
      program.name_ids.push_back(loader.name_ids_[n]);
      program.uri_ids.push_back(loader.uri_ids_[n]);
      program.local_ids.push_back(loader.local_ids_[n]);
    }
    program.root.reset(expr(0));
    const std::uint64_t paths = in.num();
    if (paths > order.size()) throw Damaged{};
    for (std::uint64_t i = 0; i < paths; ++i) {
      const std::uint64_t at = in.num();
      if (at >= order.size()) throw Damaged{};
      program.focus_paths.push_back(order[at]);
    }
    if (!in.done()) throw Damaged{};
  }
};

std::shared_ptr<const detail::Regex> QueryLoader::pattern(std::string_view text) {
  auto it = patterns_.find(text);
  if (it != patterns_.end()) return it->second;
  auto re = detail::Regex::compile(text);
  if (!re) throw Damaged{};
  return patterns_.emplace(text, std::move(re).value()).first->second;
}

std::shared_ptr<const std::unordered_set<std::string_view>> QueryLoader::words(
    std::string_view list) {
  auto it = words_.find(list);
  if (it != words_.end()) return it->second;
  auto words = detail::code_list_words(list);
  words_.emplace(list, words);
  return words;
}

base::Result<Query, Error> QueryLoader::load(std::size_t i) {
  if (i >= image_.queries_.size()) return load(i, {}, {});
  const QueryImage::Entry& entry = image_.queries_[i];
  std::vector<OpenSpan> open;
  open.reserve(entry.open.size());
  for (const QueryImage::Open& o : entry.open) open.push_back(o.span);
  return load(i, entry.text, open);
}

base::Result<Query, Error> QueryLoader::load(std::size_t i, std::string_view text,
                                             const std::vector<OpenSpan>& open) {
  auto damaged = [] {
    Error err;
    err.code = "FOER0000";
    err.message = "the stored query is damaged";
    err.is_static = true;
    return base::Err(std::move(err));
  };
  if (i >= image_.queries_.size()) return damaged();
  const QueryImage::Entry& entry = image_.queries_[i];
  if (hash_bytes(entry.body) != entry.checksum) return damaged();
  if (!image_.fits(entry, text, open)) return damaged();
  auto program = std::make_shared<Program>();
  program->serial = detail::next_program_serial();
  program->names = names_;
  order_.clear();
  Reader reader{*this, In(entry.body), *program, order_, {}};
  if (entry.open.empty()) {
    program->text = entry.text;  // the image's bytes outlive the query
  } else {
    program->owned_text = std::string(text);
    program->text = program->owned_text;
    std::int64_t delta = 0;
    for (std::size_t k = 0; k < open.size(); ++k) {
      const OpenSpan& s = entry.open[k].span;
      delta += std::int64_t{open[k].end - open[k].start} - std::int64_t{s.end - s.start};
      reader.shifts.emplace_back(s.end, delta);
    }
    if (delta == 0) reader.shifts.clear();
  }
  try {
    reader.run();
    // The open values as the text gives them.
    for (std::size_t k = 0; k < entry.open.size(); ++k) {
      if (entry.open[k].node >= order_.size()) throw Damaged{};
      Expr& e = *order_[entry.open[k].node];
      const std::string_view value = text.substr(open[k].start, open[k].end - open[k].start);
      if (is_quote(value.front())) {
        if (e.kind != detail::ExprKind::literal || e.value.type() != ItemType::string)
          throw Damaged{};
        program->strings.push_back(literal_value(value));
        e.value = ItemAccess::text(ItemType::string, program->strings.back());
      } else {
        if (e.kind != detail::ExprKind::call || !e.kids.empty() || !e.function ||
            (e.function->id != detail::Fn::true_ && e.function->id != detail::Fn::false_)) {
          throw Damaged{};
        }
        const detail::FunctionDef* f = nullptr;
        detail::find_function(false, value == "true()" ? "true" : "false", 0, f);
        if (!f) throw Damaged{};
        e.function = f;
      }
    }
  } catch (const Damaged&) {
    return damaged();
  } catch (const std::bad_alloc&) {
    Error err;
    err.code = "FOER0000";
    err.message = "out of memory";
    err.is_static = true;
    return base::Err(std::move(err));
  }
  return Query(std::shared_ptr<const Program>(std::move(program)));
}

}  // namespace xpath
