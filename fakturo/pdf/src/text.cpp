#include "fakturo/pdf/text.hpp"

#include <array>

#include "base/utf8.hpp"

namespace fakturo {
namespace {

// PDFDocEncoding where it differs from ISO-8859-1: 18-1F hold spacing accents, 80-A0
// typographic characters and the euro sign; 7F, 9F and AD are undefined.
constexpr std::array<char32_t, 8> kLow = {
    0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC,  // 18-1F
};
constexpr std::array<char32_t, 34> kHigh = {
    0xFFFD,                                                          // 7F
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 80-87
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,  // 88-8F
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,  // 90-97
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD,  // 98-9F
    0x20AC,                                                          // A0
};

char32_t pdf_doc_char(unsigned char b) {
  if (b >= 0x18 && b <= 0x1F) return kLow[b - 0x18];
  if (b >= 0x7F && b <= 0xA0) return kHigh[b - 0x7F];
  if (b == 0xAD) return base::kReplacementChar;
  return b;
}

std::string decode_utf16be(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  auto unit = [&](size_t at) {
    return static_cast<char32_t>((static_cast<unsigned char>(s[at]) << 8) |
                                 static_cast<unsigned char>(s[at + 1]));
  };
  while (i + 1 < s.size()) {
    char32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size()) {
      char32_t low = unit(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 2;
        base::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    // A lone surrogate of either kind; what followed a lone high one is read on its own.
    base::append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? base::kReplacementChar : u);
  }
  return out;
}

}  // namespace

std::string decode_pdf_text(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    return decode_utf16be(bytes.substr(2));
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    return base::to_valid_utf8(bytes.substr(3));
  }
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) base::append_utf8(out, pdf_doc_char(b));
  return out;
}

}  // namespace fakturo
