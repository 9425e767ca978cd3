/*
 * Runs decode_pdf_text over a table of byte strings and compares the UTF-8 it returns. The leading
 * bytes select the reading: FE FF means UTF-16BE, EF BB BF means UTF-8, and anything else is
 * PDFDocEncoding. Bad sequences and undefined codes come out as U+FFFD.
 */
#include <gtest/gtest.h>

#include "fakturo/pdf/text.hpp"

namespace {

struct TextCase {
  const char* name;
  // Inputs holding a zero byte need the constructor with a length, because a plain literal would
  // stop at the first zero.
  std::string bytes;
  std::string text;
};

TEST(DecodePdfText, ReadsTheThreeEncodings) {
  // The surrogate pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. Literals are
  // split where a hex digit follows an escape, which would otherwise swallow it.
  const TextCase cases[] = {
      {"empty", "", ""},
      {"ASCII", "Rechnung 1", "Rechnung 1"},
      {"UTF-16BE", std::string("\xFE\xFF\x00R\x00\xE4", 6), "R\xC3\xA4"},
      {"UTF-16BE surrogate pair", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80"},
      {"UTF-16BE lone high surrogate, then the next unit on its own",
       std::string("\xFE\xFF\xD8\x3D\x00\x41", 6),
       "\xEF\xBF\xBD"
       "A"},
      {"UTF-16BE lone low surrogate", std::string("\xFE\xFF\xDC\x00", 4), "\xEF\xBF\xBD"},
      {"UTF-16BE odd last byte ignored", std::string("\xFE\xFF\x00\x41\x00", 5), "A"},
      {"UTF-8 after its byte-order mark",
       "\xEF\xBB\xBF"
       "Stra\xC3\x9F"
       "e",
       "Stra\xC3\x9F"
       "e"},
      {"UTF-8 ill-formed sequence",
       "\xEF\xBB\xBF"
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // PDFDocEncoding, not ISO-8859-1: these bytes name other characters.
      {"bullet, dashes and euro", "\x80 \x84 \x85 \xA0",
       "\xE2\x80\xA2 \xE2\x80\x94 \xE2\x80\x93 \xE2\x82\xAC"},
      {"quotes",
       "\x8D"
       "x"
       "\x8E",
       "\xE2\x80\x9C"
       "x"
       "\xE2\x80\x9D"},
      {"spacing accents below 0x20", "\x18\x1F", "\xCB\x98\xCB\x9C"},
      {"Latin-1 range is unchanged", "\xE4\xFC\xFF", "\xC3\xA4\xC3\xBC\xC3\xBF"},
      {"undefined codes", "\x7F\x9F\xAD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"FE alone is PDFDocEncoding", "\xFE", "\xC3\xBE"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fakturo::decode_pdf_text(c.bytes), c.text);
  }
}

}  // namespace
