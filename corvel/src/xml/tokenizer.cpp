/*
 * Cuts a document into raw events by looking for delimiters only; names, characters and nesting
 * are left to the reader. Tokenizer::next looks at the byte at pos_ and either builds a reference
 * or text event itself or hands over to tag, which passes "<!" and "<?" on to bang and pi. Each
 * event holds offsets into the document, for the whole construct and for its content, so nothing
 * is copied. Success moves pos_ behind the event, while a failure goes through fail and leaves
 * pos_ at the construct. The find functions share one convention: the document's size means not
 * found.
 */
#include "xml/tokenizer.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/cpu.hpp"

namespace corvel::detail {
namespace {

inline bool is_s(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Position of the first of the bytes a or b at or after from, or n.
inline std::size_t find2(const char* p, std::size_t from, std::size_t n, char a, char b) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  while (i + 16 <= n) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)));
    // The lowest set bit belongs to the first match in the block, so a mask of binary 1000 means i
    // + 3.
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
    i += 16;
  }
#endif
  for (; i < n; ++i)
    if (p[i] == a || p[i] == b) return i;
  return n;
}

// Position of the first of the bytes a, b or c at or after from, or n.
inline std::size_t find3(const char* p, std::size_t from, std::size_t n, char a, char b, char c) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  while (i + 16 <= n) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i eq = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)),
                              _mm_cmpeq_epi8(x, vc));
    int m = _mm_movemask_epi8(eq);
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
    i += 16;
  }
#endif
  // Handles the last bytes, fewer than 16 with SSE2, or the whole range without it.
  for (; i < n; ++i)
    if (p[i] == a || p[i] == b || p[i] == c) return i;
  return n;
}

inline std::size_t find1(const char* p, std::size_t from, std::size_t n, char a) {
  // Callers may pass the position behind the last byte; without this test a larger from would make
  // n - from wrap around.
  if (from >= n) return n;
  const void* hit = std::memchr(p + from, a, n - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - p) : n;
}

// Position of the first occurrence of the three-byte sequence at or after from, or n.
inline std::size_t find_seq3(const char* p, std::size_t from, std::size_t n, const char* seq) {
  std::size_t i = from;
  while (true) {
    // Moves on by one byte after a partial match, since matches may overlap: in "--->" the search
    // for "-->" fails at 0 and succeeds at 1.
    i = find1(p, i, n, seq[0]);
    // Also covers a first byte that wasn't found, as i is then n, and keeps the two reads below
    // inside the text.
    if (i + 3 > n) return n;
    if (p[i + 1] == seq[1] && p[i + 2] == seq[2]) return i;
    ++i;
  }
}

// Only a is folded, so upper must already be in capitals.
inline bool iequals_ascii(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != upper[i]) return false;
  }
  return true;
}

#if defined(__x86_64__)
// find_markup's steps over a long text, 64 bytes at a time while none holds markup: where they
// stopped, with `odd` set when a byte among those passed needs the closer look.
__attribute__((target("avx2"))) std::size_t pass_plain_by_avx2(const char* p, std::size_t i,
                                                               std::size_t n, unsigned& odd) {
  const __m256i klt = _mm256_set1_epi8('<');
  const __m256i kamp = _mm256_set1_epi8('&');
  const __m256i k20 = _mm256_set1_epi8(0x20);
  const __m256i klf = _mm256_set1_epi8('\n');
  const __m256i kbr = _mm256_set1_epi8(']');
  __m256i seen = _mm256_setzero_si256();
  // Needs a processor with AVX2; find_markup checks kHasAvx2 before it calls. Fewer than 64
  // remaining bytes are left to the caller.
  for (; i + 64 <= n; i += 64) {
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    const __m256i markup =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x0, klt), _mm256_cmpeq_epi8(x0, kamp)),
                        _mm256_or_si256(_mm256_cmpeq_epi8(x1, klt), _mm256_cmpeq_epi8(x1, kamp)));
    // Leaves before the block is gathered, with i at its start. The caller scans the block again
    // and counts just the bytes in front of the markup.
    if (!_mm256_testz_si256(markup, markup)) break;
    // Signed: the bytes above 0x7F are below 0x20 too.
    const __m256i look0 =
        _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpeq_epi8(x0, klf), _mm256_cmpgt_epi8(k20, x0)),
                        _mm256_cmpeq_epi8(x0, kbr));
    const __m256i look1 =
        _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpeq_epi8(x1, klf), _mm256_cmpgt_epi8(k20, x1)),
                        _mm256_cmpeq_epi8(x1, kbr));
    seen = _mm256_or_si256(seen, _mm256_or_si256(look0, look1));
  }
  // odd is raised but not cleared, so what the caller has already found is kept.
  if (!_mm256_testz_si256(seen, seen)) odd = 1;
  return i;
}

const bool kHasAvx2 = base::cpu_has_avx2();
#endif

}  // namespace

std::size_t find_markup(std::string_view doc, std::size_t from) {
  return find2(doc.data(), from, doc.size(), '<', '&');
}

// The same scan as find2 with the bytes that need the reader's closer look gathered on the way,
// so that a long text (an attachment's Base64) is read once instead of twice. Line feeds are
// not gathered: wrapped Base64 has one in every few blocks.
std::size_t find_markup(std::string_view doc, std::size_t from, bool& plain) {
  // Returns the first '<' or '&', or the size of the document. plain becomes true when the bytes
  // from `from` up to there hold no ']', no byte above 0x7F and no control byte but line feed. The
  // reader skips its own check of 1.0 text on the strength of this, so a byte that 1.0 may refuse
  // must not be dropped from the test.
  const char* p = doc.data();
  const std::size_t n = doc.size();
  std::size_t i = from;
  unsigned odd = 0;
  // Must select the same bytes as to_look_at and the AVX2 version; otherwise plain would depend on
  // where a byte falls relative to the blocks.
  auto needs_look = [](unsigned char c) {
    return c >= 0x80 || c == ']' || (c < 0x20 && c != '\n');
  };
#if defined(__SSE2__)
  const __m128i klt = _mm_set1_epi8('<');
  const __m128i kamp = _mm_set1_epi8('&');
  const __m128i k20 = _mm_set1_epi8(0x20);
  const __m128i klf = _mm_set1_epi8('\n');
  const __m128i kbr = _mm_set1_epi8(']');
  auto markup = [&](__m128i x) {
    return _mm_or_si128(_mm_cmpeq_epi8(x, klt), _mm_cmpeq_epi8(x, kamp));
  };
  // Signed: the bytes above 0x7F are below 0x20 too.
  auto to_look_at = [&](__m128i x) {
    return _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(x, klf), _mm_cmplt_epi8(x, k20)),
                        _mm_cmpeq_epi8(x, kbr));
  };
  __m128i seen = _mm_setzero_si128();
#if defined(__x86_64__)
  bool wide = kHasAvx2;
#endif
  // Two blocks a step while neither holds markup; the blocks that do are taken one by one.
  while (i + 32 <= n) {
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    // Stops before gathering, because these 32 bytes may include some behind the markup that don't
    // belong to this text.
    if (_mm_movemask_epi8(_mm_or_si128(markup(x0), markup(x1))) != 0) break;
    seen = _mm_or_si128(seen, _mm_or_si128(to_look_at(x0), to_look_at(x1)));
    i += 32;
#if defined(__x86_64__)
    // Most texts end within their first 32 bytes; one that does not is long, mostly.
    if (wide) {
      // Cleared first, so the wide pass is tried once per call. The loop then goes on from
      // wherever that pass stopped.
      wide = false;
      i = pass_plain_by_avx2(p, i, n, odd);
    }
#endif
  }
  while (i + 16 <= n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(markup(x)));
    const __m128i look = to_look_at(x);
    if (m != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(m));
      odd |= static_cast<unsigned>(_mm_movemask_epi8(seen));
      // The block's bytes before the markup.
      odd |= static_cast<unsigned>(_mm_movemask_epi8(look)) & ((1u << at) - 1);
      plain = odd == 0;
      return i + at;
    }
    seen = _mm_or_si128(seen, look);
    i += 16;
  }
  // Carries the findings of the blocks over before the last bytes are read one by one.
  odd |= static_cast<unsigned>(_mm_movemask_epi8(seen));
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '<' || c == '&') break;
    if (needs_look(c)) odd = 1;
  }
  plain = odd == 0;
  return i;
}

// Always returns false, so that callers can record the error and leave in one statement. The
// construct's name is empty unless the input ended too early.
bool Tokenizer::fail(TokenError e, std::size_t pos, std::string_view construct) {
  error_ = e;
  error_pos_ = pos;
  eof_construct_ = construct;
  return false;
}

// True means that ev was filled, the end of input included; false means that the error fields
// were.
bool Tokenizer::next(RawEvent& ev) {
  const char* p = doc_.data();
  const std::size_t n = doc_.size();
  while (true) {
    // pos_ isn't moved here, so further calls give Eof again.
    if (pos_ >= n) {
      ev = RawEvent{RawKind::Eof, n, n, n, n};
      return true;
    }
    char c = p[pos_];
    if (c == '<') return tag(ev);
    if (c == '&') {
      // A '<' or '&' ahead of the ';' shows that this '&' starts no reference, and stops the
      // search from running into later markup. The content isn't checked here: "&a b;" becomes a
      // reference with content "a b".
      std::size_t semi = find3(p, pos_ + 1, n, ';', '<', '&');
      if (semi >= n || p[semi] != ';') return fail(TokenError::AmpNoReference, pos_);
      ev = RawEvent{RawKind::Reference, pos_, semi + 1, pos_ + 1, semi};
      pos_ = semi + 1;
      return true;
    }
    std::size_t start = pos_;
    // Trimming drops leading white space only; white space at the end of a text stays in the
    // event.
    if (trim_) {
      while (start < n && is_s(static_cast<unsigned char>(p[start]))) ++start;
    }
    bool plain = false;
    std::size_t end = find_markup(doc_, start, plain);
    pos_ = end;
    // pos_ is already at the next markup or the end, so the next round deals with that.
    if (start == end) continue;  // white space only, dropped
    ev = RawEvent{RawKind::Text, start, end, start, end, plain};
    return true;
  }
}

bool Tokenizer::tag(RawEvent& ev) {
  const char* p = doc_.data();
  const std::size_t n = doc_.size();
  const std::size_t lt = pos_;
  if (lt + 1 >= n) return fail(TokenError::UnexpectedEof, n, "a tag");
  char c = p[lt + 1];
  if (c == '!') return bang(ev);
  if (c == '?') return pi(ev);
  if (c == '/') {
    // Quotes have no meaning in an end tag, so the first '>' ends it.
    std::size_t gt = find1(p, lt + 2, n, '>');
    if (gt >= n) return fail(TokenError::UnexpectedEof, n, "a tag");
    ev = RawEvent{RawKind::EndTag, lt, gt + 1, lt + 2, gt};
    pos_ = gt + 1;
    return true;
  }
  // A start or empty-element tag: the first '>' outside quoted values ends it.
  std::size_t i = lt + 1;
  while (true) {
    // In <a b="x>y"> the search stops at the quote at 5, jumps to its partner at 9 and finds the
    // real end at 10; the '>' at 7 is passed over.
    i = find3(p, i, n, '>', '"', '\'');
    if (i >= n) return fail(TokenError::UnexpectedEof, n, "a tag");
    if (p[i] == '>') break;
    std::size_t close = find1(p, i + 1, n, p[i]);
    if (close >= n) return fail(TokenError::UnexpectedEof, n, "an attribute value");
    i = close + 1;
  }
  // The slash is left out of the content: "<a/>" gives content from 1 to 2. A slash inside a
  // quoted value isn't mistaken for it, since the closing quote then stands before the '>'.
  if (i > lt + 1 && p[i - 1] == '/') {
    ev = RawEvent{RawKind::EmptyTag, lt, i + 1, lt + 1, i - 1};
  } else {
    ev = RawEvent{RawKind::StartTag, lt, i + 1, lt + 1, i};
  }
  pos_ = i + 1;
  return true;
}

bool Tokenizer::bang(RawEvent& ev) {
  const char* p = doc_.data();
  const std::size_t n = doc_.size();
  const std::size_t lt = pos_;
  // tag has made sure that a byte follows '<', so lt + 2 is at most n and substr can't throw.
  std::string_view rest = doc_.substr(lt + 2);
  if (rest.substr(0, 2) == "--") {
    // Starts behind the opening dashes, so that "<!-->" doesn't use them again as its end.
    std::size_t close = find_seq3(p, lt + 4, n, "-->");
    if (close >= n) return fail(TokenError::UnexpectedEof, n, "a comment");
    ev = RawEvent{RawKind::Comment, lt, close + 3, lt + 4, close};
    pos_ = close + 3;
    return true;
  }
  if (rest.substr(0, 7) == "[CDATA[") {
    std::size_t close = find_seq3(p, lt + 9, n, "]]>");
    if (close >= n) return fail(TokenError::UnexpectedEof, n, "a CDATA section");
    ev = RawEvent{RawKind::CData, lt, close + 3, lt + 9, close};
    pos_ = close + 3;
    return true;
  }
  // Case is ignored here, so "<!doctype" also gives a Doctype event, whose start still lets the
  // reader see the spelling.
  if (iequals_ascii(rest.substr(0, 7), "DOCTYPE")) return doctype(ev, lt + 9);
  return fail(TokenError::BangUnknown, lt);
}

bool Tokenizer::pi(RawEvent& ev) {
  const char* p = doc_.data();
  const std::size_t n = doc_.size();
  const std::size_t lt = pos_;
  std::string_view content = doc_.substr(lt + 2);
  // Requires "xml" to end as a name there: "<?xml?>" and "<?xml version" are declarations, while
  // "<?xml-stylesheet" is an ordinary processing instruction.
  bool decl = content.substr(0, 3) == "xml" &&
              (content.size() == 3 || is_s(static_cast<unsigned char>(content[3])) ||
               content.substr(3, 2) == "?>" || content.substr(3, 2) == "\xC2\x85" ||
               content.substr(3, 3) == "\xE2\x80\xA8");
  std::size_t i = lt + 2;
  while (true) {
    i = find1(p, i, n, '?');
    // Covers both no '?' at all and one that is the last byte, where p[i + 1] would be out of
    // range.
    if (i + 1 >= n) {
      return fail(TokenError::UnexpectedEof, n,
                  decl ? "the XML declaration" : "a processing instruction");
    }
    if (p[i + 1] == '>') break;
    ++i;
  }
  ev = RawEvent{decl ? RawKind::XmlDecl : RawKind::Pi, lt, i + 2, lt + 2, i};
  pos_ = i + 2;
  return true;
}

bool Tokenizer::doctype(RawEvent& ev, std::size_t keyword_end) {
  const char* p = doc_.data();
  const std::size_t n = doc_.size();
  const std::size_t lt = pos_;
  std::size_t cs = keyword_end;
  while (cs < n && is_s(static_cast<unsigned char>(p[cs]))) ++cs;
  // Find the final '>': quoted literals and, inside the internal subset, comments and
  // processing instructions may hold any byte.
  std::size_t i = cs;
  // True between '[' and ']'. There a '>' ends just a single declaration, as in "a [<!ELEMENT b
  // ANY>]>", where the last '>' is the end.
  bool subset = false;
  auto eof = [&] { return fail(TokenError::UnexpectedEof, n, "the document type declaration"); };
  while (true) {
    if (i >= n) return eof();
    char c = p[i];
    if (c == '"' || c == '\'') {
      std::size_t close = find1(p, i + 1, n, c);
      if (close >= n) return eof();
      i = close + 1;
    } else if (subset && c == '<' && doc_.substr(i, 4) == "<!--") {
      std::size_t close = find_seq3(p, i + 4, n, "-->");
      if (close >= n) return eof();
      i = close + 3;
    } else if (subset && c == '<' && doc_.substr(i, 2) == "<?") {
      std::size_t j = i + 2;
      while (true) {
        j = find1(p, j, n, '?');
        if (j + 1 >= n) return eof();
        if (p[j + 1] == '>') break;
        ++j;
      }
      i = j + 2;
    } else if (c == '[' && !subset) {
      subset = true;
      ++i;
    } else if (c == ']' && subset) {
      subset = false;
      ++i;
    } else if (c == '>' && !subset) {
      break;
    } else {
      ++i;
    }
  }
  // Nothing but white space stood between the keyword and '>', as in "<!DOCTYPE >".
  if (i == cs) return fail(TokenError::DoctypeNoName, lt);
  ev = RawEvent{RawKind::Doctype, lt, i + 1, cs, i};
  pos_ = i + 1;
  return true;
}

}  // namespace corvel::detail
