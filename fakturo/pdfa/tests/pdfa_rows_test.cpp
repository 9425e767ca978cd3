// The nine PDF/A-3 rows on small PDFs written here: one file that passes every row, and per row
// a table of changes to it with the row's expected status and text.
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <functional>
#include <qpdf/QPDF.hh>

#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/pdfa/pdfa.hpp"
#include "fakturo/testing/encrypted_pdf.hpp"
#include "fakturo/testing/pdf_test_files.hpp"

namespace {

using fakturo::analyze_pdf;
using fakturo::CheckStatus;
using fakturo::PdfaCheck;
using fakturo::testing::encrypted_copy;
using fakturo::testing::Encryption;
using fakturo::testing::flate_stored;
using fakturo::testing::PdfFile;
using fakturo::testing::stream_object;

// Puts `attributes` into the start tag of the one rdf:Description and `elements` between its tags,
// so a case can state the PDF/A marking in either form. Only the prefixes x, rdf, pdfaid and dc
// are declared here; text with another prefix has to bring its own declaration or the packet is
// not well-formed.
std::string packet(std::string_view attributes, std::string_view elements = {}) {
  return std::string(
             "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
             "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
             "rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" ") +
         std::string(attributes) + ">" + std::string(elements) +
         "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// The title is the same "Rechnung 1" that PdfaFile writes into the information dictionary. The two
// must change together, or the base file fails the row "info".
const std::string kTitle =
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Rechnung 1</rdf:li>"
    "</rdf:Alt></dc:title>";
// Built from kTitle when the program starts. Constants in one source file are initialised from top
// to bottom, so this line has to stay below kTitle.
const std::string kPacket = packet("pdfaid:part=\"3\" pdfaid:conformance=\"B\"", kTitle);
// Points at object 5, the stream that build() writes with the three bytes "icc" as its data. The
// base file passes with that, so the row "color" asks for a profile stream and does not read the
// profile.
const std::string kIntent =
    "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 5 0 R >>]";

// A one-page file that passes every row. Objects: 1 catalog, 2 page tree, 3 the page, 4 the
// metadata stream (null without one), 5 an ICC profile, 6 the page content, 7 the information
// dictionary; a case's own objects follow from 8 on.
struct PdfaFile {
  // The second line is the binary line: a percent sign and four bytes above 127. The cases on the
  // row "struct" vary its place, its start and the number of high bytes.
  std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::string catalog = kIntent;  // entries besides /Type, /Pages and /Metadata
  std::string kids = "3 0 R";
  std::string contents = "6 0 R";  // the page's /Contents
  std::string page;                // further entries of the page
  // The whole body of object 6, not just the drawing operators, so a case can also set it to
  // "null" or to a stream with filters. The default "0 g" sets black in device gray, which is why
  // the file needs an output intent.
  std::string content = stream_object("", "0 g\n");
  std::string metadata = kPacket;  // empty: the catalog has no /Metadata
  // Entries of object 7. They take effect through the /Info reference in `trailer`; a case that
  // replaces the trailer has to repeat that reference if it wants the dictionary to be used.
  std::string info = "/Title (Rechnung 1)";
  std::string trailer = "/ID [<0A0B0C> <0A0B0C>] /Info 7 0 R";
  std::vector<std::string> objects;
  std::string tail;  // bytes after the end marker

  // Adds an object and returns its reference text, such as "8 0 R".
  std::string add(std::string body) {
    // The number follows from the position in `objects`: the first added object has size 1 after
    // the push and becomes 7 + 1 = 8, the second 9. Cases that write such numbers by hand depend
    // on the order of their add() calls.
    objects.push_back(std::move(body));
    return std::to_string(7 + objects.size()) + " 0 R";
  }

  // Writes the seven fixed objects first and the case's own afterwards, the order from which the
  // numbers 1 to 7 and the results of add() are derived. Inserting another fixed object would
  // shift every reference written in the cases.
  std::string build() const {
    PdfFile f;
    f.header = header;
    f.add("<< /Type /Catalog /Pages 2 0 R " +
          std::string(metadata.empty() ? "" : "/Metadata 4 0 R ") + catalog + " >>");
    f.add("<< /Type /Pages /Kids [" + kids + "] /Count 1 >>");
    f.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + contents + " " +
          page + " >>");
    // Without metadata the place is filled with a null object instead of being left out; otherwise
    // the profile, the content and the information dictionary would each move down by one number.
    f.add(metadata.empty() ? "null" : stream_object("/Type /Metadata /Subtype /XML", metadata));
    f.add(stream_object("/N 3", "icc"));
    f.add(content);
    f.add("<< " + info + " >>");
    for (const std::string& o : objects) f.add(o);
    f.trailer = trailer;
    // The tail is appended to the finished file, so no offset in the cross-reference table changes
    // and the bytes really stand behind the end marker.
    return f.build() + tail;
  }
};

// Returns a pointer into `rows`, valid as long as that vector lives unchanged, or null if no row
// has the id. Callers test for null before they read the row.
const PdfaCheck* find_row(const std::vector<PdfaCheck>& rows, std::string_view id) {
  for (const PdfaCheck& r : rows) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// zlib data for `count` (at least 1) copies of `c`: one literal, then back references of 258
// bytes, so that a few kilobytes inflate to megabytes of white space.
std::string flate_repeat(char c, std::uint64_t count) {
  // The two-byte zlib header: deflate with a 32 KiB window, no preset dictionary. Read as one
  // number, 0x7801 is 30721 = 31 * 991, and zlib requires a multiple of 31.
  std::string out = "\x78\x01";
  std::uint32_t acc = 0;
  int bits = 0;
  // Deflate fills each byte from its lowest bit upwards, so new bits go above those still waiting.
  // Fewer than 8 bits wait between calls and at most 8 are added, so the accumulator cannot
  // overflow.
  auto put = [&](std::uint32_t v, int n) {
    acc |= v << bits;
    bits += n;
    while (bits >= 8) {
      out += static_cast<char>(acc & 0xFF);
      acc >>= 8;
      bits -= 8;
    }
  };
  // Huffman codes are the exception to that bit order: they are stored with their highest bit
  // first. They are therefore handed to put() one bit at a time from the top.
  auto code = [&](std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) put((v >> i) & 1, 1);
  };
  // The fixed Huffman table gives the bytes 0 to 143 codes of 8 bits from 0x30 and the bytes 144
  // to 255 codes of 9 bits from 0x190. A space, byte 32, becomes 0x30 + 0x20 = 0x50.
  auto literal = [&](unsigned char b) {
    if (b < 144) {
      code(0x30 + b, 8);
    } else {
      code(0x190 + (b - 144), 9);
    }
  };
  put(1, 1);  // last block
  put(1, 2);  // fixed Huffman codes
  literal(static_cast<unsigned char>(c));
  // One byte is already written as a literal, because a back reference needs something to copy
  // from. This is also why `count` must be at least 1: with 0 the unsigned subtraction would wrap
  // to a huge number.
  std::uint64_t rest = count - 1;
  // Each round costs 8 + 5 = 13 bits and yields 258 bytes. For 16 MiB, 16777215 bytes remain after
  // the first literal: 65027 rounds cover 16776966 of them and leave 249 for the loop below.
  for (; rest >= 258; rest -= 258) {
    // Length 258 is symbol 285. The fixed codes for the symbols from 280 start at 0xC0, so it gets
    // 0xC0 + 5 = 0xC5, and it takes no extra bits.
    code(0xC5, 8);  // length 258
    code(0, 5);     // distance 1
  }
  // The remainder is at most 257 bytes, so plain literals are cheap enough and no other length
  // codes with their extra bits are needed.
  for (; rest > 0; --rest) literal(static_cast<unsigned char>(c));
  code(0, 7);  // end of block
  // Fills the last byte with zero bits. The checksum has to start on a byte boundary, and bits
  // left in the accumulator would otherwise be lost.
  if (bits > 0) put(0, 8 - bits);
  // Adler-32 over the inflated bytes, not over the compressed ones; a decoder that verifies it
  // would reject the stream if it were wrong. For a single space, a is 1 + 32 = 33 and b is 33,
  // which gives 0x00210021.
  std::uint32_t a = 1, b = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    a = (a + static_cast<unsigned char>(c)) % 65521;
    b = (b + a) % 65521;
  }
  // Both halves are below 65521 and fit into 16 bits each. zlib stores this value with its highest
  // byte first.
  fakturo::testing::append_be32(out, (b << 16) | a);
  return out;
}

// LZW data for a short text: a clear code, one 9-bit code per byte and the end code.
std::string lzw(std::string_view text) {
  // Works while every code is 9 bits wide. A decoder adds a table entry for each byte after the
  // first, starting at 258, and changes to 10-bit codes when the table nears 512, so a text of
  // several hundred bytes would be misread.
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  auto put = [&](std::uint32_t v) {  // most significant bit first
    // Old bits are shifted up and out of the accumulator without being masked; that does no harm,
    // since at most 7 + 9 = 16 bits are still to be written and the output is cut to its low byte.
    acc = (acc << 9) | v;
    bits += 9;
    while (bits >= 8) {
      out += static_cast<char>((acc >> (bits - 8)) & 0xFF);
      bits -= 8;
    }
  };
  put(256);
  for (unsigned char c : text) put(c);
  put(257);
  // Fills the last byte with zero bits on the right. "0 g\n" gives 6 codes, 54 bits: six full
  // bytes and 6 bits that are moved up by 2 into a seventh.
  if (bits > 0) out += static_cast<char>((acc << (8 - bits)) & 0xFF);
  return out;
}

// The output intent is the only thing in the base file's `catalog`, so clearing it removes the
// intent. The row "color" then has to decide from the page content alone. `content_stream` is a
// whole object body; "null" gives a page without content.
std::string no_intent_with(std::string content_stream, PdfaFile f = {}) {
  f.catalog.clear();
  f.content = std::move(content_stream);
  return f.build();
}

// Fixes the order of the rows as well as their texts. DictionaryLimit below relies on that order
// when it reads the row "fonts" at index 4.
TEST(PdfaRows, AFileThatMeetsEveryRow) {
  auto a = analyze_pdf(PdfaFile().build());
  ASSERT_TRUE(a.ok()) << a.error();
  const std::vector<PdfaCheck> expected = {
      {"struct", "6.1", "Dateistruktur", CheckStatus::ok,
       "Dateikopf, Dokument-ID und Filter in Ordnung"},
      {"xmp", "6.6", "XMP-Metadaten", CheckStatus::ok, "vorhanden und als PDF/A-3 gekennzeichnet"},
      {"info", "6.6", "Info-Verzeichnis = XMP", CheckStatus::ok, "Angaben stimmen überein"},
      {"color", "6.2.3", "Farbprofil (OutputIntent)", CheckStatus::ok,
       "PDF/A-OutputIntent mit ICC-Profil vorhanden"},
      {"fonts", "6.2.11", "Schriften eingebettet", CheckStatus::ok, "alle 0 Schriften eingebettet"},
      {"active", "6.5", "Keine aktiven Inhalte", CheckStatus::ok,
       "kein JavaScript, keine unzulässigen Aktionen"},
      {"annots", "6.3", "Anmerkungen", CheckStatus::ok, "keine Anmerkungen"},
      {"files", "6.8", "Eingebettete Dateien", CheckStatus::ok,
       "0 Datei(en) korrekt als Associated File eingebettet"},
      {"images", "6.2.8", "Bilder und Formulare", CheckStatus::ok,
       "keine unzulässigen Bildeigenschaften"},
  };
  // An assertion that ends the test, because the loop reads the result by the index of the
  // expected rows and would run past its end if rows were missing.
  ASSERT_EQ(a->pdfa_checks.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const PdfaCheck& got = a->pdfa_checks[i];
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(got.id, expected[i].id);
    EXPECT_EQ(got.clause, expected[i].clause);
    EXPECT_EQ(got.label, expected[i].label);
    EXPECT_EQ(got.status, expected[i].status);
    EXPECT_EQ(got.detail, expected[i].detail);
  }
}

// One changed file and what a single row must say about it. The other rows are not compared, so a
// change may make them fail as well; a file without metadata, for example, is judged here by the
// row "xmp" only.
struct RowCase {
  const char* name;
  // A function instead of the finished bytes: the file is built when its test runs. The tables
  // themselves are filled at program start, where building files of several MiB would slow down
  // every run, even a filtered one.
  std::function<std::string()> file;
  const char* row;
  CheckStatus status;
  std::string detail;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of RowCase. Without it a case would be printed as a dump of its raw bytes.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class Row : public ::testing::TestWithParam<RowCase> {};

// Runs once for each entry of every table instantiated below. The PDF is built and analysed while
// the standard error stream is captured, so a warning printed by a library on the way also fails
// the test.
TEST_P(Row, StatusAndText) {
  const RowCase& c = GetParam();
  ::testing::internal::CaptureStderr();
  auto a = analyze_pdf(c.file());
  // Also ends the capture, so it comes before the assertions that can leave the test early;
  // otherwise the stream would stay redirected for the next case. As an expectation it reports
  // stray output and still lets the row be compared.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(a.ok()) << a.error();
  // Nine rows are required for broken files too: a problem in one row must not keep the others
  // from being reported.
  ASSERT_EQ(a->pdfa_checks.size(), 9u);
  const PdfaCheck* row = find_row(a->pdfa_checks, c.row);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->status, c.status);
  EXPECT_EQ(row->detail, c.detail);
}

// The case name becomes part of the test name. GoogleTest accepts letters, digits and underscores
// there and needs each name to be unique within its table.
std::string name_of(const ::testing::TestParamInfo<RowCase>& info) { return info.param.name; }

// Builds the file from the one that passes every row, changed by `change`.
std::function<std::string()> with(std::function<void(PdfaFile&)> change) {
  // `change` is captured by value, since the returned function runs long after the table entry was
  // initialised. Each call starts from a fresh PdfaFile, so cases cannot influence one another.
  return [change] {
    PdfaFile f;
    change(f);
    return f.build();
  };
}

// ---------------------------------------------------------------------------------------------
// The row "struct": header, binary line, trailer, end marker, counted streams.

const RowCase kStructCases[] = {
    {"binary_line_after_blank_lines",
     with([](PdfaFile& f) { f.header = "%PDF-1.7\r\n\r\n%\xE2\xE3\xCF\xD3\n"; }), "struct",
     CheckStatus::ok, "Dateikopf, Dokument-ID und Filter in Ordnung"},
    {"binary_line_with_three_high_bytes",
     with([](PdfaFile& f) { f.header = "%PDF-1.7\n%\xE2\xE3\xCFx\n"; }), "struct",
     CheckStatus::fail, "Die Binär-Kennzeile nach dem Dateikopf fehlt."},
    {"binary_line_high_bytes_after_64", with([](PdfaFile& f) {
       // The percent sign and 63 letters fill 64 bytes, so the first high byte is the 65th of the
       // line. High bytes that far along do not make it a binary line.
       f.header = "%PDF-1.7\n%" + std::string(63, 'x') + "\xE2\xE3\xCF\xD3\n";
     }),
     "struct", CheckStatus::fail, "Die Binär-Kennzeile nach dem Dateikopf fehlt."},
    {"binary_line_without_percent",
     with([](PdfaFile& f) { f.header = "%PDF-1.7\n\xE2\xE3\xCF\xD3\n"; }), "struct",
     CheckStatus::fail, "Die Binär-Kennzeile nach dem Dateikopf fehlt."},
    {"header_not_at_the_start",
     with([](PdfaFile& f) { f.header = "\n%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"; }), "struct",
     CheckStatus::fail, "Die Datei beginnt nicht mit dem PDF-Kopf (%PDF-)."},
    {"no_document_id", with([](PdfaFile& f) { f.trailer = "/Info 7 0 R"; }), "struct",
     CheckStatus::fail, "Die Dokument-ID (/ID im Trailer) fehlt."},
    {"end_marker_then_blanks", with([](PdfaFile& f) { f.tail = "\r\n \t\f"; }), "struct",
     CheckStatus::ok, "Dateikopf, Dokument-ID und Filter in Ordnung"},
    {"end_marker_then_zero_byte", with([](PdfaFile& f) { f.tail = std::string(1, '\0'); }),
     "struct", CheckStatus::fail, "Nach dem Dateiende-Marker (%%EOF) folgen weitere Daten."},
    {"no_end_marker_in_the_last_1024_bytes",
     with([](PdfaFile& f) { f.tail = "%" + std::string(1100, 'x') + "\n"; }), "struct",
     CheckStatus::ok, "Dateikopf, Dokument-ID und Filter in Ordnung"},
    {"two_problems_joined_by_a_space", with([](PdfaFile& f) {
       // Two independent problems in one file: the trailer loses its /ID but keeps /Info, and one
       // byte follows the end marker. The expected text fixes the order of the messages and the
       // space between them.
       f.trailer = "/Info 7 0 R";
       f.tail = "x";
     }),
     "struct", CheckStatus::fail,
     "Die Dokument-ID (/ID im Trailer) fehlt. Nach dem Dateiende-Marker (%%EOF) folgen weitere "
     "Daten."},
    {"lzw_streams_counted_once_each", with([](PdfaFile& f) {
       // Four streams, three of them counted: LZW second in a chain, LZW twice in one chain, which
       // counts once, and the short name /LZW. The last one has no LZW. Nothing refers to these
       // objects, so the row has to look through the file's objects and not just those reachable
       // from a page.
       f.add(stream_object("/Filter [/FlateDecode /LZWDecode]", "x"));
       f.add(stream_object("/Filter [/LZWDecode /LZWDecode]", "x"));
       f.add(stream_object("/Filter /LZW", "x"));
       f.add(stream_object("/Filter /FlateDecode", "x"));
     }),
     "struct", CheckStatus::fail, "3 Datenstrom/Datenströme mit dem unzulässigen LZW-Filter."},
    {"filter_through_a_reference", with([](PdfaFile& f) {
       // Object 8 is only the filter name, and the stream after it refers to it from its /Filter
       // array. The row has to resolve the array's elements before comparing names.
       f.add("/LZWDecode");
       f.add(stream_object("/Filter [8 0 R]", "x"));
     }),
     "struct", CheckStatus::fail, "1 Datenstrom/Datenströme mit dem unzulässigen LZW-Filter."},
    {"stream_data_in_an_external_file", with([](PdfaFile& f) {
       // In a stream dictionary /F names an external file that holds the data. The second stream
       // has an /F as well but is typed as an embedded file, and the expected count of 1 shows
       // that such streams are left out.
       f.add(stream_object("/F (daten.bin)", ""));
       f.add(stream_object("/Type /EmbeddedFile /F (eingebettet.bin)", ""));
     }),
     "struct", CheckStatus::fail, "1 Datenstrom/Datenströme verweisen auf externe Dateien."},
    {"encrypted_with_the_empty_password",
     [] { return encrypted_copy(PdfaFile().build(), "", Encryption::aes256); }, "struct",
     CheckStatus::fail, "Die PDF ist verschlüsselt."},
};
// The first argument becomes the prefix of the test names, as in
// Struct/Row.StatusAndText/no_document_id, so one table can be run alone with a filter.
INSTANTIATE_TEST_SUITE_P(Struct, Row, ::testing::ValuesIn(kStructCases), name_of);

// ---------------------------------------------------------------------------------------------
// The row "xmp": the metadata stream and its PDF/A identification; the row "info": the
// information dictionary.

const RowCase kXmpCases[] = {
    {"no_metadata_stream", with([](PdfaFile& f) { f.metadata.clear(); }), "xmp", CheckStatus::fail,
     "Die XMP-Metadaten im Dokumentkatalog fehlen."},
    {"part_2",
     with([](PdfaFile& f) { f.metadata = packet("pdfaid:part=\"2\" pdfaid:conformance=\"B\""); }),
     "xmp", CheckStatus::fail, "Die XMP-Daten kennzeichnen PDF/A-2, nicht PDF/A-3."},
    {"part_4_without_conformance",
     with([](PdfaFile& f) { f.metadata = packet("pdfaid:part=\"4\""); }), "xmp", CheckStatus::fail,
     "Die PDF/A-Konformitätsstufe (pdfaid:conformance) fehlt."},
    {"part_4",
     with([](PdfaFile& f) { f.metadata = packet("pdfaid:part=\"4\" pdfaid:conformance=\"F\""); }),
     "xmp", CheckStatus::ok, "vorhanden und als PDF/A-3 gekennzeichnet"},
    {"no_part_and_no_conformance", with([](PdfaFile& f) { f.metadata = packet(""); }), "xmp",
     CheckStatus::fail, "Die PDF/A-Kennzeichnung (pdfaid:part) fehlt in den XMP-Daten."},
    {"part_as_element", with([](PdfaFile& f) {
       // Gives part and conformance as child elements instead of attributes; XMP allows both forms
       // for simple values. Conformance A is accepted here just as B is in the base file.
       f.metadata = packet("",
                           "<pdfaid:part>3</pdfaid:part><pdfaid:conformance>A"
                           "</pdfaid:conformance>");
     }),
     "xmp", CheckStatus::ok, "vorhanden und als PDF/A-3 gekennzeichnet"},
    // Unbound prefixes: the packet does not parse, the text search still finds the marking.
    {"not_well_formed", with([](PdfaFile& f) {
       f.metadata =
           "<?xpacket begin=\"\"?><rdf:Description pdfaid:part=\"3\" "
           "pdfaid:conformance=\"B\"/><?xpacket end=\"w\"?>";
       f.info.clear();
     }),
     "xmp", CheckStatus::fail, "Die XMP-Daten sind nicht wohlgeformt."},
};
INSTANTIATE_TEST_SUITE_P(Xmp, Row, ::testing::ValuesIn(kXmpCases), name_of);

// Each case compares the information dictionary with the XMP packet in one direction: an entry of
// the dictionary needs an equal one in the packet. In texts_missing_in_xmp the packet still has a
// title and the dictionary has none, and no message results.
const RowCase kInfoCases[] = {
    {"title_against_a_padded_first_li", with([](PdfaFile& f) {
       // Only the first list item is compared, and blanks at both ends are dropped on both sides:
       // "Rechnung 1   " here and " Rechnung 1 " in the dictionary count as equal. The second
       // item, "Other", has no effect.
       f.metadata = packet("pdfaid:part=\"3\" pdfaid:conformance=\"B\"",
                           "<dc:title><rdf:Alt><rdf:li>Rechnung 1   </rdf:li><rdf:li>Other"
                           "</rdf:li></rdf:Alt></dc:title>");
       f.info = "/Title ( Rechnung 1 )";
     }),
     "info", CheckStatus::ok, "Angaben stimmen überein"},
    {"title_differs", with([](PdfaFile& f) { f.info = "/Title (Rechnung 2)"; }), "info",
     CheckStatus::fail, "Titel: Info „Rechnung 2“ ≠ XMP „Rechnung 1“."},
    {"title_as_a_name_is_not_compared", with([](PdfaFile& f) { f.info = "/Title /Rechnung2"; }),
     "info", CheckStatus::ok, "Angaben stimmen überein"},
    {"blank_title_is_skipped", with([](PdfaFile& f) { f.info = "/Title (  )"; }), "info",
     CheckStatus::ok, "Angaben stimmen überein"},
    {"texts_missing_in_xmp", with([](PdfaFile& f) {
       // Five texts that the packet lacks give five messages joined by spaces. The creator is
       // written as UTF-16 with a byte order mark and holds the single letter Ä, so a text outside
       // ASCII has to be recognised as present too.
       f.info =
           "/Author (Anna) /Producer (Werkzeug) /Creator <FEFF00C4> /Subject (S) "
           "/Keywords (K)";
     }),
     "info", CheckStatus::fail,
     "Autor steht im Info-Verzeichnis, fehlt aber in den XMP-Daten. Hersteller steht im "
     "Info-Verzeichnis, fehlt aber in den XMP-Daten. Erstellprogramm steht im "
     "Info-Verzeichnis, fehlt aber in den XMP-Daten. Thema steht im Info-Verzeichnis, fehlt aber "
     "in den XMP-Daten. Stichwörter steht im Info-Verzeichnis, fehlt aber in den XMP-Daten."},
    {"empty_creation_date_without_xmp_date",
     with([](PdfaFile& f) { f.info = "/CreationDate () /ModDate /D:2024"; }), "info",
     CheckStatus::fail, "Erstelldatum steht im Info-Verzeichnis, fehlt aber in den XMP-Daten."},
    {"information_dictionary_written_into_the_trailer",
     with([](PdfaFile& f) { f.trailer = "/ID [<0A> <0A>] /Info << /Title (Anders) >>"; }), "info",
     CheckStatus::ok, "Angaben stimmen überein"},
    {"part_2_still_compares", with([](PdfaFile& f) {
       // Part 2 makes the row "xmp" fail, but the comparison still takes place. The next case has
       // the same title conflict under part 4, where the row passes without comparing.
       f.metadata = packet("pdfaid:part=\"2\" pdfaid:conformance=\"B\"", kTitle);
       f.info = "/Title (Anders)";
     }),
     "info", CheckStatus::fail, "Titel: Info „Anders“ ≠ XMP „Rechnung 1“."},
    {"part_4_skips_the_comparison", with([](PdfaFile& f) {
       f.metadata = packet("pdfaid:part=\"4\" pdfaid:conformance=\"F\"", kTitle);
       f.info = "/Title (Anders) /Author (Anna)";
     }),
     "info", CheckStatus::ok, "Angaben stimmen überein"},
};
INSTANTIATE_TEST_SUITE_P(Info, Row, ::testing::ValuesIn(kInfoCases), name_of);

// ---------------------------------------------------------------------------------------------
// The row "color": output intent, default colour spaces, page content.

constexpr const char* kNoIntent =
    "Kein PDF/A-OutputIntent mit Farbprofil vorhanden – nötig, weil die Seiten geräteabhängige "
    "Farben verwenden (auch das voreingestellte Schwarz/Grau).";
// The text for pages on which nothing is drawn. Blanks and comments do not count as content, so a
// page may have a content stream and still need no output intent.
constexpr const char* kNoContent = "kein OutputIntent nötig – die Seiten haben keinen Inhalt";
constexpr std::uint64_t kMiB = 1 << 20;

// `n` pages without content before the page with "0 g".
std::string content_on_page(int n) {
  PdfaFile f;
  f.catalog.clear();
  f.kids.clear();
  // Adds n - 1 empty pages as objects from 8 on, and page 3 with its "0 g" goes last. With n = 200
  // there are 199 empty pages and the content is still found; with n = 201 it lies beyond the 200
  // pages that are searched.
  for (int i = 0; i < n - 1; ++i) f.kids += f.add("<< /Type /Page /Parent 2 0 R >>") + " ";
  f.kids += "3 0 R";
  return f.build();
}

// A page whose /Contents names `copies` times a stream of `stored` bytes that decodes to nothing.
std::string stored_but_empty(std::uint64_t stored, int copies) {
  PdfaFile f;
  f.catalog.clear();
  // Object 6 is not used here, because /Contents is replaced below. As null it cannot add content
  // of its own.
  f.content = "null";
  // An ASCIIHex decoder skips blanks and stops at ">", so the output is empty, while stored - 1
  // blanks and the end sign make up exactly `stored` bytes. That separates the limit on stored
  // bytes from the one on decoded bytes.
  std::string ref =
      f.add(stream_object("/Filter /ASCIIHexDecode", std::string(stored - 1, ' ') + ">"));
  f.contents = "[";
  // Names the same object again and again, so the file grows by a few bytes for each copy while
  // the bytes to be read grow by `stored`: 2 * 8 MiB just fits into 16 MiB, 3 * 8 MiB does not.
  for (int i = 0; i < copies; ++i) f.contents += ref + " ";
  f.contents += "]";
  return f.build();
}

// The line feed after each stream decides the two cases. With 8388608 bytes each, the first stream
// uses 8388609 of 16777216 and leaves 8388607, one too few. With 8388607 each, both streams and
// their line feeds fill the limit exactly.
std::string two_blank_streams(std::uint64_t each) {
  PdfaFile f;
  f.catalog.clear();
  std::string a = f.add(stream_object("/Filter /FlateDecode", flate_repeat(' ', each)));
  std::string b = f.add(stream_object("/Filter /FlateDecode", flate_repeat(' ', each)));
  f.contents = "[" + a + " " + b + "]";
  return f.build();
}

// Where a limit is exceeded the expected result is a failure, although the streams hold nothing
// but blanks: content that cannot be read to its end is treated as if it used device colours.
const RowCase kColorCases[] = {
    {"intents_without_a_profile_stream", with([](PdfaFile& f) {
       // Three intents and two messages. The first has a plain dictionary where the profile stream
       // belongs, the second is object 8 and has no profile at all, and the third is passed over
       // because its /S is not /GTS_PDFA1.
       f.catalog =
           "/OutputIntents [<< /S /GTS_PDFA1 /DestOutputProfile << /N 3 >> >> 8 0 R "
           "<< /S /GTS_PDFX >>]";
       f.add("<< /S /GTS_PDFA1 >>");
     }),
     "color", CheckStatus::fail,
     "Der PDF/A-OutputIntent enthält kein ICC-Farbprofil. Der PDF/A-OutputIntent enthält kein "
     "ICC-Farbprofil."},
    {"only_another_kind_of_intent", with([](PdfaFile& f) {
       f.catalog = "/OutputIntents [<< /S /GTS_PDFX /DestOutputProfile 5 0 R >>]";
     }),
     "color", CheckStatus::fail, kNoIntent},
    {"no_intent_and_default_black", [] { return no_intent_with(stream_object("", "0 g\n")); },
     "color", CheckStatus::fail, kNoIntent},
    {"no_intent_and_comments_only",
     [] { return no_intent_with(stream_object("", "% nur ein Kommentar\r\n\n \t\f\r%%EOF\n")); },
     "color", CheckStatus::ok, kNoContent},
    {"no_intent_and_no_contents", [] { return no_intent_with("null"); }, "color", CheckStatus::ok,
     kNoContent},
    {"default_colour_space_in_resources", with([](PdfaFile& f) {
       // The intent is removed and the content stays "0 g". The default colour space in the page's
       // resources is what makes the row pass, with a text of its own.
       f.catalog.clear();
       f.page = "/Resources << /ColorSpace << /DefaultRGB [/ICCBased 5 0 R] >> >>";
     }),
     "color", CheckStatus::ok, "kein OutputIntent nötig – Default-Farbräume definiert"},
    {"flate_content_is_decoded",
     [] { return no_intent_with(stream_object("/Filter /FlateDecode", flate_stored("% x\n \n"))); },
     "color", CheckStatus::ok, kNoContent},
    {"lzw_content_is_decoded",
     [] { return no_intent_with(stream_object("/Filter /LZWDecode", lzw("0 g\n"))); }, "color",
     CheckStatus::fail, kNoIntent},
    {"undecodable_stream_tested_as_stored",
     [] { return no_intent_with(stream_object("/Filter /FlateDecode", "% kein zlib\n")); }, "color",
     CheckStatus::ok, kNoContent},
    {"content_on_page_200", [] { return content_on_page(200); }, "color", CheckStatus::fail,
     kNoIntent},
    {"content_on_page_201_only", [] { return content_on_page(201); }, "color", CheckStatus::ok,
     kNoContent},
    {"16_mib_of_blanks",
     [] {
       return no_intent_with(stream_object("/Filter /FlateDecode", flate_repeat(' ', 16 * kMiB)));
     },
     "color", CheckStatus::ok, kNoContent},
    {"one_byte_over_16_mib",
     [] {
       return no_intent_with(
           stream_object("/Filter /FlateDecode", flate_repeat(' ', 16 * kMiB + 1)));
     },
     "color", CheckStatus::fail, kNoIntent},
    // Each stream is followed by a line feed: the second stream finds one byte less than it holds.
    {"two_streams_share_the_page_budget", [] { return two_blank_streams(8 * kMiB); }, "color",
     CheckStatus::fail, kNoIntent},
    {"two_smaller_streams_fit", [] { return two_blank_streams(8 * kMiB - 1); }, "color",
     CheckStatus::ok, kNoContent},
    // Stored bytes are bounded too, however often one stream is named.
    {"stored_bytes_within_16_mib", [] { return stored_but_empty(8 * kMiB, 2); }, "color",
     CheckStatus::ok, kNoContent},
    {"stored_bytes_over_16_mib", [] { return stored_but_empty(8 * kMiB, 3); }, "color",
     CheckStatus::fail, kNoIntent},
};
INSTANTIATE_TEST_SUITE_P(Color, Row, ::testing::ValuesIn(kColorCases), name_of);

// ---------------------------------------------------------------------------------------------
// The row "fonts".

std::string nested_font(int depth) {
  // The font lies inside `depth` arrays. The outermost array is the object itself at depth 0, so
  // the font's dictionary is at depth `depth`: 32 is still collected, 33 is not, and then the row
  // reports no fonts at all.
  PdfaFile f;
  f.add(std::string(depth, '[') + "<< /Type /Font /Subtype /Type1 /BaseFont /Tief >>" +
        std::string(depth, ']'));
  return f.build();
}

const RowCase kFontCases[] = {
    {"nine_fonts_without_programs", with([](PdfaFile& f) {
       // The descriptors are present but name no font file, so each of the nine fonts is missing
       // its program. The text lists the first eight names and leaves F9 out without a hint.
       for (int i = 1; i <= 9; ++i) {
         f.add("<< /Type /Font /Subtype /TrueType /BaseFont /F" + std::to_string(i) +
               " /FontDescriptor << /Type /FontDescriptor >> >>");
       }
     }),
     "fonts", CheckStatus::fail, "Nicht eingebettet: F1, F2, F3, F4, F5, F6, F7, F8."},
    {"type0_named_by_its_descendant", with([](PdfaFile& f) {
       // Three objects in a row: the composite font 8, its descendant 9 and the descriptor 10
       // without a font file. The program belongs to the descendant, so the message has the
       // descendant's name and not /Haupt.
       f.add("<< /Type /Font /Subtype /Type0 /BaseFont /Haupt /DescendantFonts [9 0 R] >>");
       f.add(
           "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Nachkomme /FontDescriptor 10 0 R >>");
       f.add("<< /Type /FontDescriptor /FontName /Nachkomme >>");
     }),
     "fonts", CheckStatus::fail, "Nicht eingebettet: Nachkomme."},
    {"type0_without_descendants", with([](PdfaFile& f) {
       // The array holds a number where a font dictionary belongs. With no usable descendant the
       // composite font is reported under its own name.
       f.add("<< /Type /Font /Subtype /Type0 /BaseFont /Leer /DescendantFonts [1] >>");
     }),
     "fonts", CheckStatus::fail, "Nicht eingebettet: Leer."},
    {"only_simple_and_descendant_fonts_counted", with([](PdfaFile& f) {
       // Two of the four fonts are counted: the descendant 9 with /FontFile3, and object 12, which
       // has no /Subtype. The Type0 font is represented by its descendant, and the Type3 font 10
       // draws its glyphs with content streams and has no program to embed. Descriptor 13 is the
       // dictionary of a stream and is accepted as well.
       f.add("<< /Type /Font /Subtype /Type0 /BaseFont /Haupt /DescendantFonts [9 0 R] >>");
       f.add("<< /Type /Font /Subtype /CIDFontType0 /FontDescriptor << /FontFile3 11 0 R >> >>");
       f.add("<< /Type /Font /Subtype /Type3 /BaseFont /Gezeichnet >>");
       f.add(stream_object("", "font program"));
       f.add("<< /Type /Font /BaseFont /OhneArt /FontDescriptor 13 0 R >>");
       f.add(stream_object("/Type /FontDescriptor /FontFile2 11 0 R", ""));
     }),
     "fonts", CheckStatus::ok, "alle 2 Schriften eingebettet"},
    {"unnamed_and_repeated_names_once", with([](PdfaFile& f) {
       // Objects 8 and 10 have no name and share the word "unbenannt"; 9 and 11 are both Arial.
       // Each name appears once, where it is first met. The descriptor of the last font points at
       // font 8, which has no font file.
       f.add("<< /Type /Font /Subtype /Type1 >>");
       f.add("<< /Type /Font /Subtype /Type1 /BaseFont /Arial >>");
       f.add("<< /Type /Font /Subtype /Type1 >>");
       f.add("<< /Type /Font /Subtype /Type1 /BaseFont /Arial /FontDescriptor 8 0 R >>");
     }),
     "fonts", CheckStatus::fail, "Nicht eingebettet: unbenannt, Arial."},
    // Dictionaries are collected to depth 32 inside one object (the object itself is depth 0).
    {"font_at_depth_32", [] { return nested_font(32); }, "fonts", CheckStatus::fail,
     "Nicht eingebettet: Tief."},
    {"font_at_depth_33", [] { return nested_font(33); }, "fonts", CheckStatus::ok,
     "alle 0 Schriften eingebettet"},
};
INSTANTIATE_TEST_SUITE_P(Fonts, Row, ::testing::ValuesIn(kFontCases), name_of);

// Collecting stops once the list holds more than the limit: with a limit of 3 the catalog, the
// page tree and two fonts are collected, the third font is not.
TEST(PdfaRows, DictionaryLimit) {
  PdfFile f;
  f.add("<< /Type /Catalog /Pages 2 0 R >>");
  f.add("<< /Type /Pages /Kids [] /Count 0 >>");
  f.add("<< /Type /Font /Subtype /Type1 /BaseFont /Erste >>");
  f.add("<< /Type /Font /Subtype /Type1 /BaseFont /Zweite >>");
  f.add("<< /Type /Font /Subtype /Type1 /BaseFont /Dritte >>");
  const std::string bytes = f.build();
  // Loads the document itself and calls check_pdfa3 directly, because the limit is an argument of
  // that function and is not offered by the analyze_pdf calls above.
  auto doc = fakturo::pdf::Document::load(bytes);
  ASSERT_TRUE(doc.ok()) << doc.error();
  const auto limited = fakturo::check_pdfa3(bytes, *doc, std::nullopt, 3);
  ASSERT_EQ(limited.size(), 9u);
  // Index 4 is the row "fonts". The names show which fonts were reached and in which order: Erste
  // and Zweite, the third and fourth dictionaries in the file.
  EXPECT_EQ(limited[4].detail, "Nicht eingebettet: Erste, Zweite.");
  // The same call without the last argument uses the default limit. It proves that Dritte was
  // missing above because of the limit and not because of the font itself.
  const auto all = fakturo::check_pdfa3(bytes, *doc, std::nullopt);
  EXPECT_EQ(all[4].detail, "Nicht eingebettet: Erste, Zweite, Dritte.");
}

// ---------------------------------------------------------------------------------------------
// The row "active": active content.

const RowCase kActiveCases[] = {
    {"every_problem_in_order", with([](PdfaFile& f) {
       // Adds to `catalog` instead of replacing it, which keeps the output intent. Object 8 is the
       // JavaScript name tree, 9 the script action, 10 a /Hide action that nothing refers to, and
       // 11 the PostScript object.
       f.catalog += " /Names << /JavaScript 8 0 R >> /AA << /WC 9 0 R >>";
       f.add("<< /Names [(a) 9 0 R] >>");
       f.add("<< /S /JavaScript /JS (app.alert(1)) >>");
       f.add("<< /S /Hide /T (x) >>");
       f.add(stream_object("/Type /XObject /Subtype /PS", "showpage"));
     }),
     "active", CheckStatus::fail,
     "Die PDF enthält JavaScript. Der Dokumentkatalog enthält automatische Aktionen (/AA). "
     "Unzulässige Aktionen: JavaScript, Hide. PostScript-Objekte sind enthalten."},
    {"actions_named_once_in_the_order_met", with([](PdfaFile& f) {
       // Launch stands inside an array and again under /Next, and is named once. /GoTo is allowed
       // and left out. The third action takes its type from object 11, so GoTo3DView appears only
       // if the reference is resolved.
       f.add("[<< /S /Launch /F (a.exe) >> << /S /GoTo /D [3 0 R /Fit] >>]");
       f.add("<< /S /ImportData /F (b.fdf) /Next << /S /Launch >> >>");
       f.add("<< /S 11 0 R >>");
       f.add("/GoTo3DView");
     }),
     "active", CheckStatus::fail, "Unzulässige Aktionen: Launch, ImportData, GoTo3DView."},
    {"postscript_form", with([](PdfaFile& f) {
       // Here the stream is an ordinary form by its /Subtype, and /Subtype2 marks it as
       // PostScript. Both spellings lead to the same message.
       f.add(stream_object("/Type /XObject /Subtype /Form /Subtype2 /PS", ""));
     }),
     "active", CheckStatus::fail, "PostScript-Objekte sind enthalten."},
    {"allowed_actions", with([](PdfaFile& f) {
       // /OpenAction is judged by the type of its action, unlike /AA, whose presence in the
       // catalog is a problem by itself. Going to a page, opening a URI and /NextPage pass.
       f.catalog += " /OpenAction << /S /GoTo /D [3 0 R /Fit] >>";
       f.add("<< /S /URI /URI (https://example.org) >>");
       f.add("<< /S /Named /N /NextPage >>");
     }),
     "active", CheckStatus::ok, "kein JavaScript, keine unzulässigen Aktionen"},
};
INSTANTIATE_TEST_SUITE_P(Active, Row, ::testing::ValuesIn(kActiveCases), name_of);

// ---------------------------------------------------------------------------------------------
// The row "annots": annotations.

std::string annotation(std::string_view subtype, std::string_view entries) {
  return "<< /Type /Annot /Subtype /" + std::string(subtype) + " " + std::string(entries) + " >>";
}

// Makes each text an object of its own, from 8 on, and lists them in the page's /Annots in the
// given order. The texts need not be dictionaries; one case passes the number 7.
std::function<std::string()> annots(std::vector<std::string> list) {
  return with([list](PdfaFile& f) {
    f.page = "/Annots [";
    for (const std::string& a : list) f.page += f.add(a) + " ";
    f.page += "]";
  });
}

// The appearance refers to object 5, the profile stream, just to have a stream there; the cases
// that pass with it show that the row does not examine what the appearance contains. The rectangle
// has an area, so the exception for empty widgets does not apply.
const std::string kAp = "/AP << /N 5 0 R >> /Rect [0 0 10 10]";
constexpr const char* kHidden =
    "Anmerkung „Text“ ist nicht als druckbar und sichtbar gekennzeichnet.";

// The new pages replace page 3 in /Kids, but object 3 stays in the file and serves as the target
// of the actions. Ten pages with /AA must still give a single message.
std::string pages_with_actions(int n) {
  PdfaFile f;
  f.kids.clear();
  for (int i = 0; i < n; ++i) {
    f.kids +=
        f.add("<< /Type /Page /Parent 2 0 R /AA << /O << /S /GoTo /D [3 0 R /Fit] >> >> >>") + " ";
  }
  return f.build();
}

// Two pages share one /Annots array, and one annotation is also named by a second array.
std::string shared_annotations() {
  PdfaFile f;
  // The objects are the annotations 8 and 9, the array 10 and the two further pages 11 and 12. The
  // annotations are named 2 + 2 + 1 = 5 times on three pages, and the expected count is 2: an
  // annotation counts as an object, however often it is listed.
  std::string first = f.add(annotation("Text", "/F 4 " + kAp));
  std::string second = f.add(annotation("Square", "/F 4 " + kAp));
  std::string list = f.add("[" + first + " " + second + "]");
  f.page = "/Annots " + list;
  f.kids += " " + f.add("<< /Type /Page /Parent 2 0 R /Annots " + list + " >>");
  f.kids += " " + f.add("<< /Type /Page /Parent 2 0 R /Annots [" + first + "] >>");
  return f.build();
}

// The flags in /F are bits: 2 is hidden, 4 is print, 32 is no view. So 6 = 4 + 2 and 36 = 32 + 4
// fail although the print bit is set. In each_problem_once_in_the_order_met, the entry without a
// /Subtype is named with empty quotes, and the number 7 gives no message.
const RowCase kAnnotCases[] = {
    {"print_flag", annots({annotation("Text", "/F 4 " + kAp)}), "annots", CheckStatus::ok,
     "1 Anmerkung(en) in Ordnung"},
    {"print_and_hidden", annots({annotation("Text", "/F 6 " + kAp)}), "annots", CheckStatus::fail,
     kHidden},
    {"print_and_no_view", annots({annotation("Text", "/F 36 " + kAp)}), "annots", CheckStatus::fail,
     kHidden},
    {"flags_as_a_real_number", annots({annotation("Text", "/F 4.0 " + kAp)}), "annots",
     CheckStatus::fail, kHidden},
    {"no_flags", annots({annotation("Text", kAp)}), "annots", CheckStatus::fail, kHidden},
    {"popup_is_not_tested", annots({annotation("Popup", "")}), "annots", CheckStatus::ok,
     "1 Anmerkung(en) in Ordnung"},
    {"link_needs_no_appearance", annots({annotation("Link", "/F 4 /Rect [0 0 10 10]")}), "annots",
     CheckStatus::ok, "1 Anmerkung(en) in Ordnung"},
    {"widget_without_area", annots({annotation("Widget", "/F 4 /Rect [0 0 0 0]")}), "annots",
     CheckStatus::ok, "1 Anmerkung(en) in Ordnung"},
    {"widget_area_as_real_number", annots({annotation("Widget", "/F 4 /Rect [0.0 0 0 0]")}),
     "annots", CheckStatus::fail, "Anmerkung „Widget“ ohne Erscheinungsbild (/AP)."},
    {"widget_without_appearance", annots({annotation("Widget", "/F 4 /Rect [0 0 10 10]")}),
     "annots", CheckStatus::fail, "Anmerkung „Widget“ ohne Erscheinungsbild (/AP)."},
    {"each_problem_once_in_the_order_met",
     annots({annotation("Widget", "/F 4"), annotation("Text", "/F 2 " + kAp),
             annotation("Widget", "/F 4"), "<< /F 4 >>", "7"}),
     "annots", CheckStatus::fail,
     "Anmerkung „Widget“ ohne Erscheinungsbild (/AP). Anmerkung „Text“ ist nicht als druckbar "
     "und sichtbar gekennzeichnet. Anmerkung „“ ohne Erscheinungsbild (/AP)."},
    {"page_actions_once_for_ten_pages", [] { return pages_with_actions(10); }, "annots",
     CheckStatus::fail, "Seiten enthalten automatische Aktionen (/AA)."},
    {"shared_annotations_counted_once", [] { return shared_annotations(); }, "annots",
     CheckStatus::ok, "2 Anmerkung(en) in Ordnung"},
};
INSTANTIATE_TEST_SUITE_P(Annots, Row, ::testing::ValuesIn(kAnnotCases), name_of);

// ---------------------------------------------------------------------------------------------
// The row "files": file specifications of embedded files.

std::function<std::string()> file_spec(std::string spec, std::string stream_dict) {
  // The two added objects depend on each other by number: the file specification is 8 and points
  // at the embedded stream 9. `spec` and `stream_dict` go into their dictionaries, so a case
  // leaves out an entry simply by not writing it.
  return with([spec, stream_dict](PdfaFile& f) {
    f.add("<< /Type /Filespec " + spec + " /EF << /F 9 0 R >> >>");
    f.add(stream_object("/Type /EmbeddedFile " + stream_dict, "<x/>"));
  });
}

const std::string kNames = "/F (a.xml) /UF (a.xml) /AFRelationship /Alternative";
// In a PDF name #2F stands for a slash, so the type reads text/xml. A bare slash would start a new
// name.
const std::string kStream = "/Subtype /text#2Fxml /Params << /ModDate (D:20240101) >>";

// A file is named in the message by /UF, otherwise by /F, and as "?" if it has neither. The
// missing entries follow in a fixed order. Where /EF holds a string instead of a stream, type and
// date are not asked for and the file still counts.
const RowCase kFileCases[] = {
    {"complete", file_spec(kNames, kStream), "files", CheckStatus::ok,
     "1 Datei(en) korrekt als Associated File eingebettet"},
    {"without_params", file_spec(kNames, "/Subtype /text#2Fxml"), "files", CheckStatus::fail,
     "„a.xml“: es fehlt Änderungsdatum (/Params /ModDate)."},
    {"without_mime_type", file_spec(kNames, "/Params << /ModDate (D:20240101) >>"), "files",
     CheckStatus::fail, "„a.xml“: es fehlt MIME-Typ (/Subtype)."},
    {"without_names_and_relationship", file_spec("", kStream), "files", CheckStatus::fail,
     "„?“: es fehlt /F, /UF, /AFRelationship."},
    {"named_by_f", file_spec("/F (b.txt)", ""), "files", CheckStatus::fail,
     "„b.txt“: es fehlt /UF, /AFRelationship, MIME-Typ (/Subtype), Änderungsdatum (/Params "
     "/ModDate)."},
    {"named_by_uf_in_utf16", file_spec("/F (a) /UF <FEFF00E4002E0078006D006C>", kStream), "files",
     CheckStatus::fail, "„ä.xml“: es fehlt /AFRelationship."},
    {"embedded_data_that_is_no_stream",
     with([](PdfaFile& f) { f.add("<< /Type /Filespec " + kNames + " /EF << /F (nichts) >> >>"); }),
     "files", CheckStatus::ok, "1 Datei(en) korrekt als Associated File eingebettet"},
    {"file_specification_without_embedded_file",
     with([](PdfaFile& f) { f.add("<< /Type /Filespec /F (extern.pdf) >>"); }), "files",
     CheckStatus::ok, "0 Datei(en) korrekt als Associated File eingebettet"},
};
INSTANTIATE_TEST_SUITE_P(Files, Row, ::testing::ValuesIn(kFileCases), name_of);

// ---------------------------------------------------------------------------------------------
// The row "images": image and form properties.

std::string image(std::string_view entries) {
  // One gray pixel of 8 bits needs exactly one byte of data, which the "x" provides. The image is
  // valid without further entries, so what a case adds is the only thing the row can object to.
  return stream_object(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
      "/ColorSpace /DeviceGray " +
          std::string(entries),
      "x");
}

const RowCase kImageCases[] = {
    {"interpolation_and_reference_forms_each_named_once", with([](PdfaFile& f) {
       // The form with /Ref is object 8 and comes before the two images, yet interpolation is
       // named first: the order of the text is fixed by the row and not by the file. The second
       // image adds nothing to the text.
       f.add(
           stream_object("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Ref << /F (a.pdf) "
                         "/Page 0 >>",
                         ""));
       f.add(image("/Interpolate true"));
       f.add(image("/Interpolate true"));
     }),
     "images", CheckStatus::fail,
     "Unzulässig: Bildinterpolation (/Interpolate true), Referenz-XObjects (/Ref)."},
    {"interpolation_through_a_reference", with([](PdfaFile& f) {
       // /Interpolate refers to object 9, which is just the value true. The row has to follow the
       // reference before it tests the value.
       f.add(image("/Interpolate 9 0 R"));
       f.add("true");
     }),
     "images", CheckStatus::fail, "Unzulässig: Bildinterpolation (/Interpolate true)."},
    {"interpolation_false", with([](PdfaFile& f) { f.add(image("/Interpolate false")); }), "images",
     CheckStatus::ok, "keine unzulässigen Bildeigenschaften"},
    {"alternates_and_opi", with([](PdfaFile& f) {
       // The image is object 8 and names itself as its alternate; the presence of the entry is
       // what counts. /Alternates comes before OPI in the text although it is written after it
       // here.
       f.add(image("/OPI << /2.0 << >> >> /Alternates [<< /Image 8 0 R >>]"));
     }),
     "images", CheckStatus::fail, "Unzulässig: Alternativbilder (/Alternates), OPI-Verweise."},
};
INSTANTIATE_TEST_SUITE_P(Images, Row, ::testing::ValuesIn(kImageCases), name_of);

}  // namespace
