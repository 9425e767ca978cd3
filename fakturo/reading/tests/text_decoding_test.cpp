/*
 * Checks how the bytes of a file become UTF-8 text: by byte-order mark first, then as plain UTF-8,
 * and then by a single-byte encoding named near the start. One table holds input, expected text
 * and expected message, and a single loop runs it, so a new case is just a new row. A short test
 * of the SHA-256 helper against fixed digests follows.
 */
#include "fakturo/reading/text_decoding.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/sha256.hpp"

namespace fakturo {
namespace {

using namespace std::string_literals;

// The messages tell which path refused the bytes: UTF-8 after a mark, UTF-16 after a mark, or no
// mark at all. The last one also answers an encoding name that is not supported, as in the
// ISO-8859-2 row.
constexpr const char* kBadUtf8Mark = "Ungültiges UTF-8";
constexpr const char* kBadUtf16 = "Ungültiges UTF-16";
constexpr const char* kNotUtf8 = "Die Datei ist kein gültiges UTF-8.";

// Decoding leaves the declaration in the text as it was, old encoding name included, so the rows
// repeat it in the expected text.
const std::string kLatin1Decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
const std::string kCp1252Decl = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";

// An empty error means that decoding must succeed, even where the expected text is empty too, as
// for a file that holds just a mark.
struct Case {
  const char* name;
  std::string bytes;
  std::string text;   // expected text when error is empty
  std::string error;  // expected message
};

TEST(DecodeXmlText, Table) {
  const std::string pad(200, ' ');
  // A hex escape takes in all hex digits that follow, so "\xFF\xFE" stands apart from "A\0B";
  // joined, \xFEA would be one escape. The name iso-8859-1 has 10 characters: after 190 blanks it
  // ends exactly at byte 200 and counts, after 191 its last character falls outside and the bytes
  // are refused. In the pair D83D DE00 the halves give 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600,
  // which is F0 9F 98 80 in UTF-8.
  const Case cases[] = {
      // UTF-8 without mark.
      {"empty", "", "", ""},
      {"one byte", "A", "A", ""},
      {"plain UTF-8", "<a>\xC3\xA4\xE2\x82\xAC</a>", "<a>\xC3\xA4\xE2\x82\xAC</a>", ""},
      {"declared latin1 but valid UTF-8", kLatin1Decl + "<a>\xC3\xA4</a>",
       kLatin1Decl + "<a>\xC3\xA4</a>", ""},
      {"invalid UTF-8 undeclared", "<a>\xE4</a>", "", kNotUtf8},
      {"overlong UTF-8 undeclared", "<a>\xC0\xAF</a>", "", kNotUtf8},
      {"encoded surrogate undeclared", "<a>\xED\xA0\x80</a>", "", kNotUtf8},
      // UTF-8 with mark: no other decoding is tried.
      {"mark and UTF-8", "\xEF\xBB\xBF<a>\xC3\xA4</a>", "<a>\xC3\xA4</a>", ""},
      {"mark only", "\xEF\xBB\xBF", "", ""},
      {"mark and byte FF", "\xEF\xBB\xBF<a>\xFF</a>", "", kBadUtf8Mark},
      {"mark, latin1 declared, byte E4", "\xEF\xBB\xBF" + kLatin1Decl + "<a>\xE4</a>", "",
       kBadUtf8Mark},
      // UTF-16 with mark.
      {"LE mark only", "\xFF\xFE", "", ""},
      {"BE mark only", "\xFE\xFF", "", ""},
      {"LE odd last byte ignored",
       "\xFF\xFE"
       "A\0B"s,
       "A", ""},
      {"LE text",
       "\xFF\xFE"
       "<\0a\0/\0>\0"s,
       "<a/>", ""},
      {"BE text with umlaut",
       "\xFE\xFF"
       "\0A\0\xE4"s,
       "A\xC3\xA4", ""},
      {"BE NUL unit",
       "\xFE\xFF"
       "\0\0"s,
       "\0"s, ""},
      {"BE surrogate pair", "\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80", ""},
      {"LE surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80", ""},
      {"BE high half then letter", "\xFE\xFF\xD8\x00\x00\x41"s, "", kBadUtf16},
      {"BE high half last", "\xFE\xFF\x00\x41\xD8\x00"s, "", kBadUtf16},
      {"BE lone low half", "\xFE\xFF\xDC\x00\x00\x41"s, "", kBadUtf16},
      {"LE two high halves", "\xFF\xFE\x00\xD8\x00\xD8\x00\xDC"s, "", kBadUtf16},
      // ISO-8859-1 declared within the first 200 bytes.
      {"latin1 declaration", kLatin1Decl + "<a>\xE4</a>", kLatin1Decl + "<a>\xC3\xA4</a>", ""},
      {"latin1 all high bytes", kLatin1Decl + "\x80\x9F\xA0\xFF",
       kLatin1Decl + "\xC2\x80\xC2\x9F\xC2\xA0\xC3\xBF", ""},
      {"latin1 named in a comment", "<!-- latin1 --><a>\xE4</a>", "<!-- latin1 --><a>\xC3\xA4</a>",
       ""},
      {"latin1 in upper case", "<?xml encoding=\"LATIN1\"?>\xE4",
       "<?xml encoding=\"LATIN1\"?>\xC3\xA4", ""},
      {"latin1 declaration after byte 200", pad + kLatin1Decl + "<a>\xE4</a>", "", kNotUtf8},
      {"latin1 declaration ending at byte 200", std::string(190, ' ') + "iso-8859-1\xE4",
       std::string(190, ' ') + "iso-8859-1\xC3\xA4", ""},
      {"latin1 declaration cut at byte 200", std::string(191, ' ') + "iso-8859-1\xE4", "",
       kNotUtf8},
      // windows-1252: the code page's characters for 0x80-0x9F, U+FFFD for its five holes.
      {"cp1252 euro, quotes, dash, ellipsis", kCp1252Decl + "\x80\x84\x93\x96\x85",
       kCp1252Decl + "\xE2\x82\xAC\xE2\x80\x9E\xE2\x80\x9C\xE2\x80\x93\xE2\x80\xA6", ""},
      {"cp1252 all of 80-9F",
       kCp1252Decl + std::string("\x80\x81\x82\x83\x84\x85\x86\x87\x88"
                                 "\x89\x8A\x8B\x8C\x8D\x8E\x8F\x90\x91"
                                 "\x92\x93\x94\x95\x96\x97\x98\x99\x9A"
                                 "\x9B\x9C\x9D\x9E\x9F"),
       kCp1252Decl + "€\xEF\xBF\xBD‚ƒ„…†‡ˆ‰Š‹Œ\xEF\xBF\xBDŽ\xEF\xBF\xBD\xEF\xBF\xBD‘’“”•–—˜™š›œ"
                     "\xEF\xBF\xBDžŸ",
       ""},
      {"cp1252 above 9F like latin1", kCp1252Decl + "\xA0\xE4\xFF",
       kCp1252Decl + "\xC2\xA0\xC3\xA4\xC3\xBF", ""},
      {"cp1252 in upper case", "<?xml encoding=\"WINDOWS-1252\"?>\x80",
       "<?xml encoding=\"WINDOWS-1252\"?>\xE2\x82\xAC", ""},
      {"latin1 named before windows-1252", kLatin1Decl + "<!-- windows-1252 -->\x80",
       kLatin1Decl + "<!-- windows-1252 -->\xC2\x80", ""},
      {"windows-1252 named before latin1", kCp1252Decl + "<!-- latin1 -->\x80",
       kCp1252Decl + "<!-- latin1 -->\xE2\x82\xAC", ""},
      {"cp1252 declaration after byte 200", pad + kCp1252Decl + "\x80", "", kNotUtf8},
      {"other single-byte encoding", "<?xml encoding=\"ISO-8859-2\"?>\xA4", "", kNotUtf8},
  };
  for (const Case& c : cases) {
    const auto r = decode_xml_text(c.bytes);
    // The ASSERT in either branch leaves the test at the first row with the wrong outcome, before
    // the text of a failed result or the error of a good one is compared. Later rows then do not
    // run.
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      EXPECT_EQ(*r, c.text) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

// Fixed digests tie the helper to the standard. The attachment test of the UBL reader computes its
// expected digest with this same helper, so it could not notice a wrong one by itself.
TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(base::sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(base::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace fakturo
