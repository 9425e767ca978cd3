/*
 * Turns the bytes of an XML file into UTF-8 text, or into a German error message. The xml_text_of
 * overloads first test whether the bytes are UTF-8 already and then pass them on unconverted, as a
 * view or by taking over the string; other input goes through decode_xml_text. There a byte-order
 * mark decides first, then validity as UTF-8, and last the encoding name near the start of the
 * file.
 */
#include "fakturo/reading/text_decoding.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kInvalidUtf8AfterMark = "Ungültiges UTF-8";
constexpr std::string_view kInvalidUtf16 = "Ungültiges UTF-16";
constexpr std::string_view kNotUtf8 = "Die Datei ist kein gültiges UTF-8.";

// How far into the file a Latin-1 or windows-1252 declaration is looked for.
constexpr std::size_t kDeclarationWindow = 200;

// windows-1252 for the bytes 0x80-0x9F; 0 marks the five bytes the code page leaves undefined.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

enum class SingleByte { kLatin1, kWindows1252 };

// The single-byte encoding that the start of the file names, if any.
std::optional<SingleByte> declared_single_byte(std::string_view bytes) {
  // The cut at 200 bytes can split a character, and the bytes may be no UTF-8 at all, so they are
  // made valid before lower-casing. Lower case makes the search below ignore case.
  const std::string head = base::to_lower(base::to_valid_utf8(bytes.substr(0, kDeclarationWindow)));
  struct Name {
    std::string_view text;
    SingleByte encoding;
  };
  constexpr Name kNames[] = {{"iso-8859-1", SingleByte::kLatin1},
                             {"latin1", SingleByte::kLatin1},
                             {"windows-1252", SingleByte::kWindows1252}};
  std::optional<SingleByte> found;
  std::size_t first = std::string::npos;
  for (const Name& n : kNames) {
    const std::size_t at = head.find(n.text);
    // The name that stands earliest wins, whatever its place in the table. A miss gives npos, the
    // largest value, which is never below `first`: with windows-1252 at 30 and latin1 at 80,
    // windows-1252 stays.
    if (at < first) {
      first = at;
      found = n.encoding;
    }
  }
  return found;
}

std::string decode_single_byte(std::string_view bytes, SingleByte encoding) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (unsigned char b : bytes) {
    char32_t c = b;
    if (encoding == SingleByte::kWindows1252 && b >= 0x80 && b <= 0x9F) {
      // The byte 0x80 takes entry 0, the euro sign 0x20AC; 0x81 finds 0 and becomes the
      // replacement character instead of a NUL in the text.
      c = kWindows1252High[b - 0x80];
      if (c == 0) c = base::kReplacementChar;
    }
    base::append_utf8(out, c);
  }
  return out;
}

// UTF-16 after its byte-order mark; an odd last byte is ignored.
std::optional<std::string> decode_utf16(std::string_view body, bool big_endian) {
  const std::size_t units = body.size() / 2;
  auto unit = [&](std::size_t i) -> char32_t {
    const auto hi = static_cast<unsigned char>(body[2 * i + (big_endian ? 0 : 1)]);
    const auto lo = static_cast<unsigned char>(body[2 * i + (big_endian ? 1 : 0)]);
    return (char32_t{hi} << 8) | lo;
  };
  std::string out;
  out.reserve(units * 2);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t u = unit(i);
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;  // a low half without its high half
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 == units) return std::nullopt;
      // Advancing `i` here consumes the low half, so the loop goes on after the pair.
      const char32_t low = unit(++i);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
    base::append_utf8(out, u);
  }
  return out;
}

bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

namespace {

// How far the text of the bytes lies in them: from this offset on, when they are UTF-8 already.
std::optional<std::size_t> utf8_text_from(std::string_view bytes) {
  const std::size_t from = starts_with(bytes, "\xEF\xBB\xBF") ? 3 : 0;
  if (base::is_valid_utf8(bytes.substr(from))) return from;
  return std::nullopt;
}

}  // namespace

// The viewing result refers to the caller's bytes, which must outlive it; a converted text is held
// by the result itself.
base::Result<XmlText, std::string> xml_text_of(std::string_view bytes) {
  if (auto from = utf8_text_from(bytes)) return XmlText::viewing(bytes.substr(*from));
  auto text = decode_xml_text(bytes);
  if (!text) return base::Err(std::move(text).error());
  return XmlText::holding(std::move(*text));
}

base::Result<XmlText, std::string> xml_text_of(std::string&& bytes) {
  // The mark is skipped by keeping the offset 3, so the text need not be shifted within the
  // string. The string is moved from on this path alone, and the decoding below still finds it
  // whole.
  if (auto from = utf8_text_from(bytes)) return XmlText::holding(std::move(bytes), *from);
  auto text = decode_xml_text(bytes);
  if (!text) return base::Err(std::move(text).error());
  return XmlText::holding(std::move(*text));
}

base::Result<std::string, std::string> decode_xml_text(std::string_view bytes) {
  if (starts_with(bytes, "\xEF\xBB\xBF")) {
    const std::string_view body = bytes.substr(3);
    // A mark commits the file to its encoding: bad bytes after it are an error, and no declared
    // single-byte encoding is tried.
    if (!base::is_valid_utf8(body)) return base::Err(std::string(kInvalidUtf8AfterMark));
    return std::string(body);
  }
  const bool little = starts_with(bytes, "\xFF\xFE");
  if (little || starts_with(bytes, "\xFE\xFF")) {
    auto text = decode_utf16(bytes.substr(2), /*big_endian=*/!little);
    if (!text) return base::Err(std::string(kInvalidUtf16));
    return std::move(*text);
  }
  if (base::is_valid_utf8(bytes)) return std::string(bytes);
  // The declaration counts only once the bytes have failed as UTF-8, so a file that names
  // iso-8859-1 but holds valid UTF-8 is read as UTF-8.
  if (auto encoding = declared_single_byte(bytes)) return decode_single_byte(bytes, *encoding);
  return base::Err(std::string(kNotUtf8));
}

}  // namespace fakturo
