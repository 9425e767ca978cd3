// Builds a Document from UTF-8 text with expat. expat keeps its open elements on the heap, and
// so does this builder: nesting depth costs memory (bounded by the node limit), never stack.
#include <expat.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/cpu.hpp"
#include "base/huge_pages.hpp"
#include "xpath/document.hpp"

namespace xpath {

namespace {

// Separates namespace URI, local name and prefix in the names expat reports. U+0001 is not
// an XML 1.0 character, so it cannot occur in a name or a namespace URI.
constexpr char kSeparator = '\x01';

// expat takes int lengths; feed long texts in pieces.
constexpr std::size_t kChunk = std::size_t{1} << 28;

// From this length on, a text between two tags is looked at for a plain run (below).
constexpr std::size_t kPlainRunFrom = 4096;

// Whether every byte of the text is one that expat hands on as it stands, where it stands in
// content right after a start tag: printable ASCII but "<", "&" and "]" (so no reference, no
// "]]>"), tab and line feed (no carriage return, which expat would normalize). 64 bytes a step
// where the processor has AVX2, else sixteen.
#if defined(__x86_64__)
// The bytes of x that are not plain, as 0xFF.
__attribute__((target("avx2"))) inline __m256i not_plain(__m256i x) {
  // Signed: the bytes from 0x80 on are below the space too.
  const __m256i low =
      _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\t')),
                                          _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n'))),
                          _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), x));
  const __m256i marks =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('<')),
                                      _mm256_cmpeq_epi8(x, _mm256_set1_epi8('&'))),
                      _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(']')),
                                      _mm256_cmpeq_epi8(x, _mm256_set1_epi8(0x7F))));
  return _mm256_or_si256(low, marks);
}

// How many bytes from the start were found plain, in whole steps of 64; n + 1 when a byte is
// not.
__attribute__((target("avx2"))) std::size_t plain_by_avx2(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    const __m256i bad = _mm256_or_si256(not_plain(a), not_plain(b));
    if (!_mm256_testz_si256(bad, bad)) return n + 1;
  }
  return i;
}

const bool kHasAvx2 = base::cpu_has_avx2();
#endif

bool is_plain_text(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__x86_64__)
  if (kHasAvx2) {
    i = plain_by_avx2(p, n);
    if (i > n) return false;
  }
#endif
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i bracket = _mm_set1_epi8(']');
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i low = _mm_andnot_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, tab), _mm_cmpeq_epi8(x, lf)), _mm_cmplt_epi8(x, space));
    const __m128i marks =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, lt), _mm_cmpeq_epi8(x, amp)),
                     _mm_or_si128(_mm_cmpeq_epi8(x, bracket), _mm_cmpeq_epi8(x, del)));
    if (_mm_movemask_epi8(_mm_or_si128(low, marks)) != 0) return false;
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    const bool printable = c >= 0x20 && c < 0x7F && c != '<' && c != '&' && c != ']';
    if (!printable && c != '\t' && c != '\n') return false;
  }
  return true;
}

// Names differ mostly in their local part at the end; hashing the length, the first and the
// last 16 bytes is enough to spread them, and the full compare settles collisions.
std::uint64_t hash_name(const char* s, std::size_t n) {
  auto word = [s](std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, s + at, 8);
    return w;
  };
  std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
  if (n >= 16) {
    h = (h ^ word(0)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ word(n - 16)) * 0xC4CEB9FE1A85EC53ull;
    h = (h ^ word(n - 8)) * 0xFF51AFD7ED558CCDull;
  } else {
    for (std::size_t i = 0; i < n; ++i)
      h = (h ^ static_cast<unsigned char>(s[i])) * 0x100000001B3ull;
  }
  return h ^ (h >> 31);
}

// What bounds the node count of a text (see DocumentBuilder): each "<" not followed by "/"
// twice, each other "<" and each "=" once. The stretches of at least kPlainRunFrom bytes
// between two "<" (or the start and the first) are appended to `stretches`. Where the tags lie
// a few bytes apart, sixteen bytes are looked at at a time; where they lie farther apart,
// memchr finds them faster. Each window of the text is read the way that suited the last.
template <class Stretches>
std::size_t count_marks(std::string_view text, Stretches& stretches) {
  constexpr std::size_t kWindow = 4096;
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t marks = 0;
  std::size_t after_tag = 0;  // just past the last "<"
  auto note_tag = [&](std::size_t at) {
    if (at - after_tag >= kPlainRunFrom) stretches.push_back({after_tag, at});
  };
  // Counts [from, to) one mark at a time with memchr; in locals, which the calls keep in
  // registers.
  auto by_memchr = [&](std::size_t from, std::size_t to) {
    std::size_t count = 0;
    const char* last = p + after_tag;
    const char* const end = p + to;
    for (const char* q = p + from; q < end; ++q) {
      q = static_cast<const char*>(std::memchr(q, '<', static_cast<std::size_t>(end - q)));
      if (!q) break;
      count += 1 + (q + 1 < p + n && q[1] != '/');
      if (static_cast<std::size_t>(q - last) >= kPlainRunFrom) {
        stretches.push_back({static_cast<std::size_t>(last - p), static_cast<std::size_t>(q - p)});
      }
      last = q + 1;
    }
    for (const char* q = p + from; q < end; ++q) {
      q = static_cast<const char*>(std::memchr(q, '=', static_cast<std::size_t>(end - q)));
      if (!q) break;
      ++count;
    }
    marks += count;
    after_tag = static_cast<std::size_t>(last - p);
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i eq = _mm_set1_epi8('=');
  bool dense = false;  // small documents, indented ones mostly, are read with memchr
  // The byte after each one is looked at too, so the last window ends one byte early.
  for (; i + kWindow + 1 <= n; i += kWindow) {
    const std::size_t marks_before = marks;
    if (!dense) {
      by_memchr(i, i + kWindow);
    } else {
      for (std::size_t b = i; b < i + kWindow; b += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b));
        const auto tags = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lt)));
        const auto equals = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, eq)));
        if ((tags | equals) == 0) continue;
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b + 1));
        const auto closing = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(y, slash)));
        // One count of bits for the three masks of 16 bits each.
        marks += static_cast<std::size_t>(std::popcount(std::uint64_t{tags} |
                                                        std::uint64_t{tags & ~closing} << 16 |
                                                        std::uint64_t{equals} << 32));
        if (tags == 0) continue;
        // Within one block two "<" lie closer than a long stretch: only the first can end one.
        note_tag(b + static_cast<std::size_t>(std::countr_zero(tags)));
        after_tag = b + static_cast<std::size_t>(std::bit_width(tags));
      }
    }
    dense = marks - marks_before >= kWindow / 8;
  }
#endif
  by_memchr(i, n);
  return marks;
}

// Maps the raw names expat reports ("uri\1local\1prefix") to qualified name ids without
// splitting and interning on every tag: a document has few distinct names.
class RawNameCache {
 public:
  using Entry = QNameId;

  explicit RawNameCache(NameTable& names) : names_(names), slots_(64) {}

  Entry get(const char* raw) {
    std::size_t n = std::strlen(raw);
    std::uint64_t h = hash_name(raw, n);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (!s.used) return insert(i, h, raw, n);
      if (s.hash == h && s.length == n && std::memcmp(keys_.data() + s.offset, raw, n) == 0) {
        return s.entry;
      }
    }
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    Entry entry{};
    bool used = false;
  };

  Entry insert(std::size_t i, std::uint64_t h, const char* raw, std::size_t n) {
    std::string_view s(raw, n);
    std::string_view uri, local = s, prefix;
    if (auto a = s.find(kSeparator); a != std::string_view::npos) {
      uri = s.substr(0, a);
      local = s.substr(a + 1);
      if (auto b = local.find(kSeparator); b != std::string_view::npos) {
        prefix = local.substr(b + 1);
        local = local.substr(0, b);
      }
    }
    Entry e = names_.intern_qname(names_.intern(prefix), names_.intern_name(uri, local));
    Slot& slot = slots_[i];
    slot.hash = h;
    slot.offset = static_cast<std::uint32_t>(keys_.size());
    slot.length = static_cast<std::uint32_t>(n);
    slot.entry = e;
    slot.used = true;
    keys_.append(raw, n);
    if (++used_ * 2 > slots_.size()) grow();
    return e;
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (!s.used) continue;
      std::size_t i = s.hash & mask;
      while (slots_[i].used) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  NameTable& names_;
  std::vector<Slot> slots_;
  std::string keys_;
  std::size_t used_ = 0;
};

}  // namespace

// expat's own allocations; the buffer it copies the text into is as large as the text.
void* expat_malloc(std::size_t size) {
  void* p = std::malloc(size);
  if (p) base::advise_huge_pages(p, size);
  return p;
}

void* expat_realloc(void* old, std::size_t size) {
  void* p = std::realloc(old, size);
  if (p) base::advise_huge_pages(p, size);
  return p;
}

void expat_free(void* p) { std::free(p); }

constexpr XML_Memory_Handling_Suite kMemory = {&expat_malloc, &expat_realloc, &expat_free};

class DocumentBuilder {
 public:
  DocumentBuilder(Document& doc, const ParseOptions& options, std::string_view text)
      : doc_(doc),
        text_(text),
        max_nodes_(std::min(options.max_nodes, kMaxNodes)),
        cache_(*doc.names_) {
    // An upper bound of the node count that spares the copies of growing: every element,
    // comment and instruction is a "<" not followed by "/", every attribute has a "=", and at
    // most one text node lies before each "<".
    // The same pass notes the long stretches between two tags, where a plain run may lie.
    const std::size_t marks = count_marks(text, long_stretches_);
    doc_.nodes_.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>({marks + 3, text.size() / 2 + 2, max_nodes_ + 1})));
    doc_.text_.reserve(text.size());
    base::advise_huge_pages(doc_.text_.data(), text.size());
    base::advise_huge_pages(doc_.nodes_.data(), doc_.nodes_.capacity() * sizeof(Document::Record));
    has_cr_ = text.find('\r') != std::string_view::npos;  // memchr must not see a null text
    push(NodeKind::document, kNoQName, kNoNode);
    open_.push_back(0);
  }

  ~DocumentBuilder() {
    if (parser_) XML_ParserFree(parser_);
  }

  base::Status<ParseError> run() {
    std::string_view text = text_;
    parser_ = XML_ParserCreate_MM("UTF-8", &kMemory, &kSeparator);
    if (!parser_) return base::Err(ParseError{ParseErrorKind::malformed, 0, 0, "out of memory"});
    XML_SetReturnNSTriplet(parser_, XML_TRUE);
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &DocumentBuilder::on_start, &DocumentBuilder::on_end);
    XML_SetCharacterDataHandler(parser_, &DocumentBuilder::on_text);
    XML_SetCommentHandler(parser_, &DocumentBuilder::on_comment);
    XML_SetProcessingInstructionHandler(parser_, &DocumentBuilder::on_pi);
    XML_SetStartNamespaceDeclHandler(parser_, &DocumentBuilder::on_namespace);
    XML_SetStartDoctypeDeclHandler(parser_, &DocumentBuilder::on_doctype);

    // A long plain run right after a start tag (the Base64 of an attachment, mostly) goes into
    // the tree as it stands, and expat, which would hand on the same bytes after a look at
    // each, goes on after it; positions count the skipped bytes back in.
    std::size_t at = 0;
    for (const Stretch& s : long_stretches_) {
      const void* gt = memrchr(text.data() + s.from, '>', s.to - s.from);
      if (!gt) continue;
      const std::size_t run_from =
          static_cast<std::size_t>(static_cast<const char*>(gt) - text.data()) + 1;
      const std::string_view run = text.substr(run_from, s.to - run_from);
      if (run.size() < kPlainRunFrom || !is_plain_text(run.data(), run.size())) continue;
      if (Status st = feed(at, run_from, false); !st) return st;
      at = run_from;
      if (tag_end_ != at || open_.size() < 2) continue;  // not in content after a start tag
      append_plain_run(at, run);
      if (failure_) return base::Err(std::move(*failure_));
      skipped_ += run.size();
      at = s.to;
    }
    if (Status st = feed(at, text.size(), true); !st) return st;
    finish();
    return {};
  }

 private:
  using Status = base::Status<ParseError>;

  // A long text between two tags, [from, to) of the text.
  struct Stretch {
    std::size_t from;
    std::size_t to;
  };

  static DocumentBuilder& self(void* p) { return *static_cast<DocumentBuilder*>(p); }

  // Hands text_[from, to) to expat, in pieces it takes; `last` ends the document.
  Status feed(std::size_t from, std::size_t to, bool last) {
    do {
      const std::size_t n = std::min(kChunk, to - from);
      const bool final_piece = last && from + n == to;
      if (XML_Parse(parser_, text_.data() + from, static_cast<int>(n), final_piece) !=
          XML_STATUS_OK) {
        if (failure_) return base::Err(std::move(*failure_));
        const Position at = position();
        return base::Err(ParseError{ParseErrorKind::malformed, at.line, at.column,
                                    XML_ErrorString(XML_GetErrorCode(parser_))});
      }
      from += n;
    } while (from < to);
    return {};
  }

  // Where expat is in the text, as the offset in text_.
  std::size_t current_offset() const {
    return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_)) + skipped_;
  }

  struct Position {
    XML_Size line;
    XML_Size column;  // 1-based
  };

  // expat's line and column while it has seen every byte; counted here from the offset once it
  // has skipped some.
  Position position() {
    if (skipped_ == 0 || XML_GetCurrentByteIndex(parser_) < 0) {
      return {XML_GetCurrentLineNumber(parser_), XML_GetCurrentColumnNumber(parser_) + 1};
    }
    advance_to(std::max(at_, current_offset()));
    return {line_, column_};
  }

  void fail(ParseErrorKind kind, std::string message) {
    if (failure_) return;
    const Position at = position();
    failure_ = ParseError{kind, at.line, at.column, std::move(message)};
    XML_StopParser(parser_, XML_FALSE);
  }

  std::string node_limit_message() const {
    return "the document has more than " + std::to_string(max_nodes_) + " nodes";
  }

  [[gnu::always_inline]] bool room_for(std::size_t count) {
    if (failure_) return false;
    if (doc_.nodes_.size() + count <= max_nodes_) return true;
    fail(ParseErrorKind::node_limit, node_limit_message());
    return false;
  }

  NodeId push(NodeKind kind, QNameId qname, NodeId parent) {
    auto id = static_cast<NodeId>(doc_.nodes_.size());
    Document::Record r{};
    r.qname_kind = qname | (static_cast<std::uint32_t>(kind) << Document::kKindShift);
    r.parent = parent;
    r.end = id + 1;
    r.text = static_cast<std::uint32_t>(doc_.text_.size());
    doc_.nodes_.push_back(r);
    return id;
  }

  NodeId push_value(NodeKind kind, QNameId qname, const char* s, std::size_t n) {
    NodeId id = push(kind, qname, open_.back());
    Document::Record& r = doc_.nodes_[id];
    r.a = static_cast<std::uint32_t>(doc_.values_.size());
    doc_.values_.append(s, n);
    r.b = static_cast<std::uint32_t>(doc_.values_.size());
    return id;
  }

  // False (and the parse stopped) when a name id does not fit the node record.
  bool fits(QNameId qname) {
    if (qname <= Document::kQNameMask) return true;
    fail(ParseErrorKind::malformed, "the document has too many distinct names");
    return false;
  }

  static void on_start_impl(void* p, const XML_Char* raw, const XML_Char** atts) {
    DocumentBuilder& b = self(p);
    std::size_t count = 1;
    for (const XML_Char** a = atts; *a; a += 2) ++count;
    if (!b.room_for(count)) return;
    QNameId qname = b.cache_.get(raw);
    if (!b.fits(qname)) return;
    NodeId id = b.push(NodeKind::element, qname, b.open_.back());
    Document::Record& r = b.doc_.nodes_[id];
    const std::size_t offset = b.current_offset();
    b.tag_end_ = offset + static_cast<std::size_t>(XML_GetCurrentByteCount(b.parser_));
    b.advance_to(offset);
    r.a = b.line_;
    r.b = b.column_;
    if (!b.pending_.empty()) {
      b.doc_.declared_.push_back({id, static_cast<std::uint32_t>(b.doc_.declarations_.size()),
                                  static_cast<std::uint32_t>(b.pending_.size())});
      b.doc_.declarations_.insert(b.doc_.declarations_.end(), b.pending_.begin(), b.pending_.end());
      b.pending_.clear();
    }
    b.open_.push_back(id);
    for (const XML_Char** a = atts; *a; a += 2) {
      QNameId aname = b.cache_.get(a[0]);
      if (!b.fits(aname)) return;
      b.push_value(NodeKind::attribute, aname, a[1], std::strlen(a[1]));
    }
  }

  static void on_end_impl(void* p, const XML_Char*) {
    DocumentBuilder& b = self(p);
    if (b.failure_) return;
    NodeId id = b.open_.back();
    b.open_.pop_back();
    b.doc_.nodes_[id].end = static_cast<NodeId>(b.doc_.nodes_.size());
  }

  static void on_text_impl(void* p, const XML_Char* s, int n) {
    DocumentBuilder& b = self(p);
    if (b.failure_) return;
    auto& nodes = b.doc_.nodes_;
    NodeId last = static_cast<NodeId>(nodes.size() - 1);
    // expat reports text in pieces (around references, CDATA, buffer ends): merge them.
    if (b.doc_.kind(last) != NodeKind::text || nodes[last].parent != b.open_.back()) {
      if (!b.room_for(1)) return;
      b.push(NodeKind::text, kNoQName, b.open_.back());
    }
    b.doc_.text_.append(s, static_cast<std::size_t>(n));
  }

  // A plain run at `offset`, after a start tag: the text node expat would have made of it, or
  // the node limit where expat would have reported the text.
  void append_plain_run(std::size_t offset, std::string_view run) {
    if (doc_.nodes_.size() + 1 > max_nodes_) {
      advance_to(offset);
      failure_ = ParseError{ParseErrorKind::node_limit, line_, column_, node_limit_message()};
      return;
    }
    push(NodeKind::text, kNoQName, open_.back());
    doc_.text_.append(run);
  }

  static void on_comment_impl(void* p, const XML_Char* s) {
    DocumentBuilder& b = self(p);
    if (!b.room_for(1)) return;
    b.push_value(NodeKind::comment, kNoQName, s, std::strlen(s));
  }

  static void on_pi_impl(void* p, const XML_Char* target, const XML_Char* data) {
    DocumentBuilder& b = self(p);
    if (!b.room_for(1)) return;
    NameTable& names = *b.doc_.names_;
    QNameId qname = names.intern_qname(kEmptyString, names.intern_name("", target));
    if (!b.fits(qname)) return;
    b.push_value(NodeKind::processing_instruction, qname, data, std::strlen(data));
  }

  static void on_namespace_impl(void* p, const XML_Char* prefix, const XML_Char* uri) {
    DocumentBuilder& b = self(p);
    NameTable& names = *b.doc_.names_;
    b.pending_.push_back(
        {prefix ? names.intern(prefix) : kEmptyString, uri ? names.intern(uri) : kEmptyString});
  }

  // expat is C: no exception may unwind through it. Running out of memory in a handler stops
  // the parse with an error instead.
  template <typename F>
  static void guarded(void* p, F&& f) {
    try {
      f();
    } catch (...) {
      self(p).fail(ParseErrorKind::malformed, "out of memory");
    }
  }
  static void on_start(void* p, const XML_Char* raw, const XML_Char** atts) {
    guarded(p, [&] { on_start_impl(p, raw, atts); });
  }
  static void on_end(void* p, const XML_Char* name) {
    guarded(p, [&] { on_end_impl(p, name); });
  }
  static void on_text(void* p, const XML_Char* s, int n) {
    guarded(p, [&] { on_text_impl(p, s, n); });
  }
  static void on_comment(void* p, const XML_Char* s) {
    guarded(p, [&] { on_comment_impl(p, s); });
  }
  static void on_pi(void* p, const XML_Char* target, const XML_Char* data) {
    guarded(p, [&] { on_pi_impl(p, target, data); });
  }
  static void on_namespace(void* p, const XML_Char* prefix, const XML_Char* uri) {
    guarded(p, [&] { on_namespace_impl(p, prefix, uri); });
  }

  static void on_doctype(void* p, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    self(p).fail(ParseErrorKind::doctype, "a document type declaration (DTD) is not allowed");
  }

  // Moves the line and column count to a byte offset, as expat counts them: CR, LF and CR LF
  // each end a line; columns count characters, 1-based. Cheaper than asking expat, which
  // rescans the text with its tokenizer on every position query. Offsets are those of start
  // tags, so a CR LF pair never straddles two calls.
  void advance_to(std::size_t offset) {
    const char* p = text_.data() + at_;
    const char* end = text_.data() + offset;
    at_ = offset;
    std::size_t breaks = 0;
    const char* line_start = nullptr;  // after the last break, when there is one
    if (has_cr_) {
      for (const char* q = p; q < end; ++q) {
        breaks += (*q == '\n') + (*q == '\r') - (*q == '\n' && q > p && q[-1] == '\r');
      }
      if (breaks > 0) {
        line_start = end;
        while (line_start[-1] != '\n' && line_start[-1] != '\r') --line_start;
      }
    } else {
      // Indented documents have a break before almost every tag: memchr finds them fast.
      for (const char* q = p; q < end; ++q) {
        q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q)));
        if (!q) break;
        ++breaks;
        line_start = q + 1;
      }
    }
    if (breaks == 0) {
      column_ += count_characters(p, end);
      return;
    }
    line_ += static_cast<std::uint32_t>(breaks);
    column_ = 1 + count_characters(line_start, end);
  }

  static std::uint32_t count_characters(const char* p, const char* end) {
    std::uint32_t n = 0;
    for (; p < end; ++p) n += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    return n;
  }

  void finish() {
    doc_.nodes_[0].end = static_cast<NodeId>(doc_.nodes_.size());
    const NameTable& names = *doc_.names_;
    doc_.qname_names_.resize(names.qname_count());
    doc_.qname_prefixes_.resize(names.qname_count());
    for (QNameId q = 0; q < names.qname_count(); ++q) {
      doc_.qname_names_[q] = names.qname_name(q);
      doc_.qname_prefixes_[q] = names.qname_prefix(q);
    }
    // The reserves are upper bounds; the pages past what was written are never touched, so
    // they cost address space only. Small documents give the slack back.
    if (doc_.nodes_.size() < 65536) doc_.nodes_.shrink_to_fit();
    if (doc_.text_.size() < 65536) doc_.text_.shrink_to_fit();
  }

  Document& doc_;
  std::string_view text_;
  std::uint64_t max_nodes_;
  std::size_t at_ = 0;  // position of line_ and column_ in text_
  std::uint32_t line_ = 1;
  std::uint32_t column_ = 1;
  bool has_cr_ = false;
  std::vector<Stretch> long_stretches_;
  std::size_t skipped_ = 0;  // bytes of text_ not handed to expat, before where it is
  std::size_t tag_end_ = 0;  // just after the last start tag
  RawNameCache cache_;
  XML_Parser parser_ = nullptr;
  std::vector<NodeId> open_;
  std::vector<Document::Declaration> pending_;
  std::optional<ParseError> failure_;
};

base::Result<std::unique_ptr<Document>, ParseError> Document::parse(std::string_view text,
                                                                    const ParseOptions& options) {
  std::uint64_t limit = std::min(options.max_input_bytes, kMaxInputBytes);
  if (text.size() > limit) {
    return base::Err(ParseError{ParseErrorKind::input_too_large, 0, 0,
                                "the text has " + std::to_string(text.size()) +
                                    " bytes, more than the limit of " + std::to_string(limit)});
  }
  try {
    std::unique_ptr<Document> doc(new Document());
    doc->names_ = options.names ? options.names : std::make_shared<NameTable>();
    DocumentBuilder builder(*doc, options, text);
    if (auto status = builder.run(); !status) return base::Err(std::move(status).error());
    return doc;
  } catch (const std::bad_alloc&) {
    return base::Err(ParseError{ParseErrorKind::malformed, 0, 0, "out of memory"});
  }
}

}  // namespace xpath
