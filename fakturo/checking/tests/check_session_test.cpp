/*
 * Tests the way from a file name and its bytes to a filled check session: how names are cut and
 * compared, how content and name decide between PDF and XML, and what the session holds
 * afterwards. Most tests build their input in memory; the digest test writes real files, reads
 * them with load_input_file and hands them to load_pdf or set_xml_file. A session keeps PDF and
 * XML apart, so a refused PDF must leave the XML alone.
 */
#include "fakturo/checking/check_session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/sha256.hpp"

namespace {

// Trailing slashes and "." components are dropped first, so "dir/a.xml//." still gives "a.xml",
// while ".." and "a/.." give nothing. The stem ends at the last dot unless that dot is the first
// character: "archiv.tar.gz" loses only ".gz", ".profile" stays whole, and "..x" is cut at its
// second dot.
TEST(InputNames, LastComponentAndLowerStem) {
  struct {
    const char* path;
    const char* component;
    const char* stem;
  } cases[] = {
      {"rechnung.xml", "rechnung.xml", "rechnung"},
      {"dir/sub/Rechnung.PDF", "Rechnung.PDF", "rechnung"},
      {"dir/a.xml/", "a.xml", "a"},
      {"dir/a.xml//.", "a.xml", "a"},
      {"/", "", ""},
      {"", "", ""},
      {".", "", ""},
      {"..", "", ""},
      {"a/..", "", ""},
      {".profile", ".profile", ".profile"},
      {"archiv.tar.gz", "archiv.tar.gz", "archiv.tar"},
      {"punkt.", "punkt.", "punkt"},
      {"..x", "..x", "."},
      {"\xC3\x84RGER.XML", "\xC3\x84RGER.XML", "\xC3\xA4rger"},  // full Unicode lower case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fakturo::last_path_component(c.path), c.component) << c.path;
    EXPECT_EQ(fakturo::file_stem_lower(c.path), c.stem) << c.path;
  }
}

// Only the lower-case stems count, not extension or case. Both texts say that the files are not
// confirmed to belong together, since an equal name proves nothing.
TEST(InputNames, PairingNoteComparesLowerStems) {
  const std::string same =
      "PDF und XML aufgrund des Dateinamens zusammen angezeigt; Zusammengehörigkeit nicht "
      "bestätigt";
  const std::string other =
      "PDF und XML gemeinsam geöffnet und zusammen angezeigt; Zusammengehörigkeit nicht "
      "bestätigt";
  EXPECT_EQ(fakturo::pairing_note("Rechnung.PDF", "rechnung.xml"), same);
  EXPECT_EQ(fakturo::pairing_note("a.pdf", "b.xml"), other);
  EXPECT_EQ(fakturo::pairing_note("/", "x/"), other);  // "" and "x"
  EXPECT_EQ(fakturo::pairing_note("", "."), same);     // both stems empty
}

// The marker "%PDF-" has five bytes and must end within the first 1024: after 1019 bytes of filler
// it ends at 1024 and counts, after 1020 it ends at 1025 and does not. An extension can make empty
// content XML, but "x.pdf" with a cut marker stays neither.
TEST(InputClassification, ContentDecidesBeforeName) {
  const std::string ubl =
      "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"/>";
  struct {
    const char* name;
    std::string bytes;
    const char* path;
    fakturo::InputClass kind;
  } cases[] = {
      {"pdf_at_start", "%PDF-1.7\n", "x.bin", fakturo::InputClass::pdf},
      {"pdf_marker_ends_at_1024", std::string(1019, 'a') + "%PDF-", "x", fakturo::InputClass::pdf},
      {"pdf_marker_ends_at_1025", std::string(1020, 'a') + "%PDF-", "x",
       fakturo::InputClass::neither},
      {"pdf_named_xml", "%PDF-1.4", "r.xml", fakturo::InputClass::pdf},
      {"short_marker", "%PDF", "x.pdf", fakturo::InputClass::neither},
      {"invoice_named_pdf", ubl, "r.pdf", fakturo::InputClass::xml},
      {"empty_xml_by_extension", "", "a.xml", fakturo::InputClass::xml},
      {"extension_any_case", "", "dir/A.XmL", fakturo::InputClass::xml},
      {"empty_txt", "", "a.txt", fakturo::InputClass::neither},
      {"hidden_xml_is_no_extension", "", ".xml", fakturo::InputClass::neither},
      {"extension_of_last_component_only", "", "a.xml/b", fakturo::InputClass::neither},
      {"longer_extension", "", "a.xmlx", fakturo::InputClass::neither},
      {"other_xml_root", "<order/>", "a.txt", fakturo::InputClass::neither},
  };
  for (const auto& c : cases) {
    fakturo::InputFile f;
    f.bytes = c.bytes;
    EXPECT_EQ(fakturo::classify_input(f, c.path), c.kind) << c.name;
  }
  EXPECT_EQ(fakturo::unrecognised_input_message("a.txt"),
            "a.txt: Weder PDF noch Rechnungs-XML (UBL/CII).");
}

TEST(CheckSessionFill, XmlFileIsCheckedAndPdfErrorKept) {
  fakturo::CheckSession session;
  fakturo::InputFile xml;
  xml.name = "a.xml";
  fakturo::set_xml_file(session, xml);
  EXPECT_EQ(session.xml_source, fakturo::FileSource::file);
  // Comparing the two flags with != demands exactly one of them: a result or an error, not both
  // and not neither.
  EXPECT_TRUE(session.xml_result.has_value() != session.xml_error.has_value());

  fakturo::InputFile pdf;
  pdf.name = "a.pdf";
  pdf.bytes = "no marker";
  fakturo::load_pdf(session, pdf);
  EXPECT_TRUE(std::holds_alternative<fakturo::UnreadablePdf>(session.pdf));
  EXPECT_EQ(session.pdf_error, "Die Datei ist keine PDF-Datei.");
  ASSERT_TRUE(session.pdf_file);
  EXPECT_EQ(session.pdf_file->name, "a.pdf");
  EXPECT_EQ(session.xml_file->name, "a.xml");  // untouched by the PDF

  // With no XML left, checking again must clear what the first check stored, or the session would
  // show an outcome for a file it no longer has.
  session.xml_file.reset();
  fakturo::check_current_xml(session);
  EXPECT_FALSE(session.xml_result || session.xml_error);
}

// A larger file is read unhashed and hashed when the session takes it: beside the check of the
// XML (on a thread of its own, or while the rules run) or after the analysis of the PDF; a
// small one is hashed when it is read. Every file of the session ends up with the digest of
// its bytes.
TEST(CheckSessionFill, EveryFileGetsItsDigest) {
  struct Case {
    const char* name;
    std::size_t size;
    bool pdf;
  };
  const std::size_t later = fakturo::kHashedLaterFrom;
  const std::size_t from = fakturo::kHashedBesideFrom;
  const Case cases[] = {
      {"small_xml", 200, false},
      {"xml_below_later", later - 1, false},
      {"xml_at_later", later, false},
      {"xml_just_below", from - 1, false},
      {"xml_at_the_size", from, false},
      {"large_xml", 3 * from + 5, false},
      {"pdf_below_later", later - 1, true},
      {"pdf_at_later", later, true},
      {"pdf_just_below", from - 1, true},
      {"large_pdf", 2 * from + 3, true},
  };
  // The process id keeps test runs going on at the same time out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fakturo_digest_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An invoice root padded by a comment, or a PDF header with filler.
    std::string bytes =
        c.pdf ? "%PDF-1.7\n%"
              : "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'><!--";
    // Head and tail of the XML take 89 bytes, so even the 200-byte case has room for filler. The
    // filler letters include no hyphen, which keeps the XML comment well-formed.
    const std::string tail = c.pdf ? "\n" : "--></Invoice>";
    std::size_t at = 0;
    while (bytes.size() + tail.size() < c.size) bytes.push_back("abcdefgh"[at++ % 8]);
    bytes += tail;
    ASSERT_EQ(bytes.size(), c.size);
    const std::filesystem::path path = dir / c.name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(path, std::ios::binary) << bytes;

    auto file = fakturo::load_input_file(path.string(), std::nullopt);
    ASSERT_TRUE(file.ok()) << file.error();
    // From exactly kHashedLaterFrom bytes on, reading leaves the digest empty and the session has
    // to fill it in.
    EXPECT_EQ(file->sha256.empty(), c.size >= later);
    fakturo::CheckSession session;
    if (c.pdf) {
      fakturo::load_pdf(session, std::move(file).value());
      ASSERT_TRUE(session.pdf_file);
      EXPECT_EQ(session.pdf_file->sha256, base::sha256_hex(bytes));
    } else {
      fakturo::set_xml_file(session, std::move(file).value());
      ASSERT_TRUE(session.xml_file);
      EXPECT_EQ(session.xml_file->sha256, base::sha256_hex(bytes));
      EXPECT_TRUE(session.xml_result.has_value() != session.xml_error.has_value());
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
