// Attribute values, character data, references and text runs.
#include <cstring>

#include "base/utf8.hpp"
#include "corvel/xml/xml_names.hpp"
#include "xml/reader_state.hpp"
#include "xml/scan.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvel {

using detail::is_s;

namespace {

// Deliberately wider than the digits of a reference: "&#12zz;" is then taken up to its ';' and
// judged as one piece by check_char_reference.
bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Skips bytes of a 1.0 attribute value that need no attention: 16 at a time while none is the
// quote, '&', '<', a control byte or a non-ASCII byte.
std::size_t skip_plain_value(std::string_view s, std::size_t i, char quote) {
#if defined(__SSE2__)
  // The result need not be a byte of interest. With fewer than 16 bytes left, or without SSE2, i
  // comes back where the blocks ended, and the caller must examine that byte itself.
  const char* p = s.data();
  const std::size_t n = s.size();
  const __m128i kq = _mm_set1_epi8(quote);
  const __m128i kamp = _mm_set1_epi8('&');
  const __m128i klt = _mm_set1_epi8('<');
  const __m128i k1f = _mm_set1_epi8(0x1F);
  while (i + 16 <= n) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // The unsigned maximum with 0x1F equals 0x1F exactly for bytes up to 0x1F, which makes it a
    // test for control bytes.
    __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, kq), _mm_cmpeq_epi8(x, kamp)),
        _mm_or_si128(_mm_cmpeq_epi8(x, klt), _mm_cmpeq_epi8(_mm_max_epu8(x, k1f), k1f)));
    // Movemask takes the top bit of each byte. Matches are 0xFF, and a non-ASCII byte has that bit
    // set itself, so adding x catches it without another comparison.
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(hit, x)));
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(m));
    i += 16;
  }
#else
  (void)quote;
#endif
  return i;
}

// XML 1.0 character data: the position of the first refused control byte, U+FFFE, U+FFFF or
// "]]>" (t.size() when none), and whether any byte is above 0x7F. Sixteen bytes at a time;
// single bytes only where a block holds a candidate.
std::size_t scan_text_10(std::string_view t, bool& high) {
  const char* p = t.data();
  const std::size_t n = t.size();
  // Decides whether a candidate is a real problem. A lone ']' and most characters that begin with
  // 0xEF are legal, so the bytes after them must be read too.
  auto problem = [&](std::size_t i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == ']') return t.substr(i, 3) == "]]>";
    if (c == 0xEF) return detail::is_fffe_ffff(t, i);
    return detail::is_refused_control(c);
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i k1f = _mm_set1_epi8(0x1F);
  const __m128i ktab = _mm_set1_epi8('\t');
  const __m128i klf = _mm_set1_epi8('\n');
  const __m128i kcr = _mm_set1_epi8('\r');
  const __m128i kbr = _mm_set1_epi8(']');
  const __m128i kef = _mm_set1_epi8(static_cast<char>(0xEF));
  unsigned any_high = 0;
  while (i + 16 <= n) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i ctl = _mm_cmpeq_epi8(_mm_max_epu8(x, k1f), k1f);
    __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, ktab), _mm_cmpeq_epi8(x, klf)),
                              _mm_cmpeq_epi8(x, kcr));
    // Tab, line feed and carriage return are taken out of the control matches here, so ordinary
    // line breaks don't cost a call of problem.
    __m128i hit = _mm_or_si128(_mm_andnot_si128(ws, ctl),
                               _mm_or_si128(_mm_cmpeq_epi8(x, kbr), _mm_cmpeq_epi8(x, kef)));
    // Gathered from whole blocks before their candidates are examined; the bytes of the tail are
    // added by the loop below.
    any_high |= static_cast<unsigned>(_mm_movemask_epi8(x));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit));
    while (m != 0) {
      std::size_t j = i + static_cast<std::size_t>(__builtin_ctz(m));
      if (problem(j)) {
        high = true;  // let the caller validate: an encoding error before j still wins
        return j;
      }
      m &= m - 1;
    }
    i += 16;
  }
  high = any_high != 0;
#endif
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) high = true;
    // The cheap test comes first so that problem runs just for candidates; it would otherwise be
    // called for each byte of the tail.
    if ((c < 0x20 || c == ']' || c == 0xEF) && problem(i)) {
      high = true;
      return i;
    }
  }
  return n;
}

}  // namespace

// amp is the index of '&' in tag, and after is set only on success, to the index behind ';'.
// Errors about the reference are placed at the '&', whichever character was at fault.
Status XmlReader::State::check_value_reference(std::string_view tag, std::uint64_t tag_pos,
                                               std::size_t amp, char quote,
                                               std::size_t& after) const {
  const std::size_t n = tag.size();
  if (amp + 1 < n && tag[amp + 1] == '#') {
    // For "&#65;" with amp at 10, j runs from 12 to the ';' at 14, the digits are tag.substr(12,
    // 2) and after becomes 15.
    std::size_t j = amp + 2;
    while (j < n && is_alnum(tag[j])) ++j;
    if (j < n && tag[j] == ';') {
      Status st = detail::check_char_reference(tag.substr(amp + 2, j - amp - 2), base, xml11,
                                               tag_pos + amp);
      if (!st) return st;
      after = j + 1;
      return {};
    }
    return base::Err(nwf(Rule::CharRef, tag_pos + amp,
                         "'" + excerpt(tag.substr(amp, j - amp)) +
                             "' is not a character reference ('&#' digits ';' or '&#x' hex "
                             "digits ';')"));
  }
  // The ';' must follow the name directly. A name that ends at anything else falls through to the
  // general error below.
  if (auto scan = scan_name(tag, amp + 1); scan && scan->end < n && tag[scan->end] == ';') {
    Status st = detail::check_entity_reference(tag.substr(amp + 1, scan->end - amp - 1), base,
                                               xml11, tag_pos + amp);
    if (!st) return st;
    after = scan->end + 1;
    return {};
  }
  // Collects just enough for the message: up to the closing quote, a ';' or white space, so that
  // the rest of the tag isn't quoted.
  std::size_t j = amp + 1;
  while (j < n && tag[j] != quote && tag[j] != ';' && !is_s(static_cast<unsigned char>(tag[j]))) {
    ++j;
  }
  std::string_view piece = tag.substr(amp, j - amp);
  // Checked before the piece is put into a message, so malformed bytes are reported as an encoding
  // error instead.
  if (!base::is_valid_utf8(piece)) return base::Err(not_utf8(tag_pos + amp + 1));
  return base::Err(nwf(Rule::Reference, tag_pos + amp,
                       "'" + excerpt(piece) +
                           "' does not start a reference ('&' Name ';' or a character "
                           "reference); a literal '&' is written '&amp;'"));
}

// end receives the index of the closing quote. needs_norm is set to true but not reset, so the
// caller must pass it in as false.
Status XmlReader::State::scan_attribute_value(std::string_view tag, std::uint64_t tag_pos,
                                              std::size_t quote_pos, std::size_t& end,
                                              bool& needs_norm) const {
  const char quote = tag[quote_pos];
  const std::size_t n = tag.size();
  std::size_t i = quote_pos + 1;
  while (true) {
    // Not used in 1.1, where DEL is refused: skip_plain_value doesn't stop at 0x7F and would pass
    // over it.
    if (!xml11) i = skip_plain_value(tag, i, quote);
    if (i >= n) {
      return base::Err(nwf(Rule::Tag, tag_pos + quote_pos, "an attribute value is not terminated"));
    }
    unsigned char c = static_cast<unsigned char>(tag[i]);
    if (tag[i] == quote) {
      end = i;
      return {};
    }
    if (c == '\t' || c == '\n' || c == '\r') {
      needs_norm = true;
      ++i;
    } else if (c == '&') {
      std::size_t after = 0;
      if (Status st = check_value_reference(tag, tag_pos, i, quote, after); !st) return st;
      needs_norm = true;
      // Scanning resumes behind the ';', so the characters of the reference are not examined a
      // second time.
      i = after;
    } else if (c == '<') {
      return base::Err(
          nwf(Rule::AttValue, tag_pos + i, "'<' in an attribute value (it is written '&lt;')"));
    } else if (c < 0x20) {
      // Tab, line feed and carriage return were taken by an earlier branch, so what is left below
      // 0x20 is refused in both versions.
      return base::Err(nwf(Rule::Char, tag_pos + i, char_not_allowed_message(tag, i)));
    } else if (c < 0x80) {
      if (xml11 && c == 0x7F) {
        return base::Err(nwf(Rule::Char, tag_pos + i, char_not_allowed_message(tag, i)));
      }
      ++i;
    } else {
      // Decoding moves next while i stays on the first byte of the character, where an error is
      // reported.
      std::size_t next = i;
      std::optional<char32_t> d = base::decode_utf8(tag, next);
      if (!d) return base::Err(not_utf8(tag_pos + i));
      if (*d == 0xFFFE || *d == 0xFFFF) {
        return base::Err(nwf(Rule::Char, tag_pos + i, char_not_allowed_message(tag, i)));
      }
      if (xml11) {
        // Must come before the range test: 0x85 lies between 0x80 and 0x9F but is a line end in
        // 1.1, to be normalised and not refused.
        if (*d == 0x85 || *d == 0x2028) {
          needs_norm = true;
        } else if (*d >= 0x80 && *d <= 0x9F) {
          return base::Err(nwf(Rule::Char, tag_pos + i, char_not_allowed_message(tag, i)));
        }
      }
      i = next;
    }
  }
}

Status XmlReader::State::text(const detail::RawEvent& raw) {
  std::string_view t = raw.content(doc);
  const std::uint64_t pos = raw.content_start;
  // Outside the root element only white space may stand. It opens no run and counts no node, but
  // its length is still held to the text limit.
  if (depth == 0) {
    std::size_t i = 0;
    while (i < t.size()) {
      unsigned char c = static_cast<unsigned char>(t[i]);
      if (is_s(c)) {
        ++i;
      } else if (xml11 && detail::starts_with_nel_or_ls(t, i)) {
        // The first of these line ends is C2 85, two bytes; the other is E2 80 A8, three bytes.
        i += c == 0xC2 ? 2 : 3;
      } else {
        return base::Err(nwf(Rule::Document, pos + i, "character data outside the root element"));
      }
    }
    if (lim(ParseLimit::MaxTextBytes) < t.size()) {
      return base::Err(over(ParseLimit::MaxTextBytes, t.size(), pos));
    }
    return {};
  }
  // The flag can't serve 1.1, because find_markup doesn't count DEL among the bytes that need a
  // closer look.
  if (!xml11 && raw.plain) {
    // The tokenizer saw nothing that a rule of 1.0 could refuse.
  } else if (!xml11) {
    // One pass finds the first refused control, U+FFFE/U+FFFF or "]]>" and whether any byte
    // is above 0x7F; only then is the text validated as UTF-8 (whose error comes first).
    bool high = false;
    std::size_t at = scan_text_10(t, high);
    if (high) {
      // Any encoding error in this text takes precedence, even one that lies behind the character
      // found at `at`.
      std::size_t valid = base::utf8_valid_prefix(t);
      if (valid < t.size()) return base::Err(not_utf8(pos + valid));
    }
    if (at < t.size()) {
      // scan_text_10 stops at ']' only for a full "]]>", so the byte alone tells which rule was
      // broken.
      if (t[at] == ']') return base::Err(nwf(Rule::CharData, pos + at, "']]>' in character data"));
      return base::Err(nwf(Rule::Char, pos + at, char_not_allowed_message(t, at)));
    }
  } else {
    // Validating first lets the loop below go byte by byte: in valid UTF-8 the lead bytes it looks
    // for can't occur inside another character.
    std::size_t valid = base::utf8_valid_prefix(t);
    if (valid < t.size()) return base::Err(not_utf8(pos + valid));
    for (std::size_t i = 0; i < t.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(t[i]);
      if (detail::is_refused_control(c) || detail::is_fffe_ffff(t, i) ||
          detail::is_refused_11(t, i)) {
        return base::Err(nwf(Rule::Char, pos + i, char_not_allowed_message(t, i)));
      }
      if (c == ']' && t.substr(i, 3) == "]]>") {
        return base::Err(nwf(Rule::CharData, pos + i, "']]>' in character data"));
      }
    }
  }
  // Text and references that follow each other form one run, which counts as one node. "a&amp;b"
  // arrives as three events with sizes 1, 5 and 1: one node, run_size 7.
  if (run_open) {
    run_size += t.size();
  } else {
    if (Status st = count_node(pos); !st) return st;
    run_open = true;
    run_start = pos;
    run_size = t.size();
  }
  // The limit applies to the raw size of the whole run, so splitting text with references doesn't
  // get round it. A run of exactly the limit is accepted; the error points to the start of the
  // run.
  if (lim(ParseLimit::MaxTextBytes) < run_size) {
    return base::Err(over(ParseLimit::MaxTextBytes, run_size, run_start));
  }
  return {};
}

Status XmlReader::State::reference(const detail::RawEvent& raw) {
  std::string_view r = raw.content(doc);
  const std::uint64_t amp = raw.start;
  // This holds for any reference, even one to a space such as "&#32;", although a literal space is
  // accepted there.
  if (depth == 0)
    return base::Err(nwf(Rule::Document, amp, "a reference outside the root element"));
  Status st = !r.empty() && r[0] == '#'
                  ? detail::check_char_reference(r.substr(1), base, xml11, amp)
                  : detail::check_entity_reference(r, base, xml11, amp);
  if (!st) return st;
  // The content excludes '&' and ';', so two bytes are added: "&amp;" has content of 3 and counts
  // as 5.
  const std::uint64_t size = r.size() + 2;
  if (run_open) {
    run_size += size;
  } else {
    if (Status c = count_node(amp); !c) return c;
    run_open = true;
    run_start = amp;
    run_size = size;
  }
  if (lim(ParseLimit::MaxTextBytes) < run_size) {
    return base::Err(over(ParseLimit::MaxTextBytes, run_size, run_start));
  }
  return {};
}

}  // namespace corvel
