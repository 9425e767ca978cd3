/*
 * Feeds analyze_pdf with PDF files built in memory and checks what comes back: a German error text
 * for input it refuses, otherwise a filled PdfAnalysis. hybrid() supplies the common sample, which
 * tests pad, cut, encrypt or give another metadata object. expect_hybrid_record compares the
 * result with kPacket and kInvoice, from which that sample is made, so a change to either literal
 * or to the sample's objects has to be carried into the expectations. The size limit is tested on
 * mapped sparse files instead, and the last tests build smaller PDFs of their own.
 */
#include "fakturo/checking/pdf_analysis.hpp"

// Has to stand before the qpdf headers, which read it to decide how much of the old PointerHolder
// interface remains; 4 leaves only the standard smart pointers.
#define POINTERHOLDER_TRANSITION 4
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <qpdf/QPDF.hh>

#include "base/utf8.hpp"
#include "fakturo/testing/encrypted_pdf.hpp"
#include "fakturo/testing/pdf_test_files.hpp"

namespace {

using fakturo::analyze_pdf;
using fakturo::PdfAnalysis;
using fakturo::testing::encrypted_copy;
using fakturo::testing::Encryption;
using fakturo::testing::flate_stored;
using fakturo::testing::flate_zeros;
using fakturo::testing::PdfFile;
using fakturo::testing::stream_object;

constexpr const char* kNotAPdf = "Die Datei ist keine PDF-Datei.";

const char* kPacket =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
    "xmlns:fx=\"urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#\" pdfaid:part=\"3\" "
    "pdfaid:conformance=\"B\" fx:DocumentType=\"INVOICE\" fx:DocumentFileName=\"factur-x.xml\" "
    "fx:Version=\"1.0\" fx:ConformanceLevel=\"EN 16931\"/></rdf:RDF></x:xmpmeta>"
    "<?xpacket end=\"w\"?>";

const char* kInvoice =
    "<rsm:CrossIndustryInvoice "
    "xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\"/>";

// A hybrid invoice: two pages, an information dictionary, XMP metadata (in object 5) and the
// invoice XML as factur-x.xml, listed in the name tree and in /AF.
PdfFile hybrid(const std::string& metadata_stream = stream_object("/Type /Metadata", kPacket)) {
  // The references are fixed numbers that rely on the order of the add calls: catalog 1, page tree
  // 2, pages 3 and 4, metadata 5, file specification 6, invoice stream 7, information dictionary
  // 8. An object inserted in between shifts the later ones and breaks the references.
  PdfFile f;
  f.add(
      "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /AF [6 0 R] "
      "/Names << /EmbeddedFiles << /Names [(factur-x.xml) 6 0 R] >> >> >>");
  f.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  f.add("<< /Type /Page /Parent 2 0 R >>");
  f.add("<< /Type /Page /Parent 2 0 R >>");
  // Added as a complete object body, so a caller can also pass a plain dictionary where a stream
  // belongs.
  f.add(metadata_stream);
  f.add(
      "<< /Type /Filespec /F (factur-x.xml) /UF (factur-x.xml) /AFRelationship /Alternative "
      "/EF << /F 7 0 R >> >>");
  // In a PDF name #2F stands for a slash, so this subtype must come back as the MIME type
  // text/xml.
  f.add(stream_object("/Type /EmbeddedFile /Subtype /text#2Fxml /Filter /FlateDecode",
                      flate_stored(kInvoice)));
  f.add("<< /Title (Rechnung \x80 \xA0) /Producer /Werkzeug /Creator 99 >>");
  f.trailer = "/Info 8 0 R";
  return f;
}

// Puts spaces before the header, so that its marker starts at byte `offset`. With 1020 the four
// characters of "%PDF" take bytes 1020 to 1023 and just fit into the first 1024; with 1021 the
// last one falls outside.
std::string with_offset_header(size_t offset) {
  PdfFile f = hybrid();
  f.header = std::string(offset, ' ') + f.header;
  return f.build();
}

struct RefusalCase {
  const char* name;
  std::string bytes;
  const char* error;  // the whole text, or its start for reader messages
};

TEST(AnalyzePdf, RefusesWhatIsNoReadablePdf) {
  std::string damaged = "%PDF-1.4\n" + std::string(200, 'x') + "\n";
  // Kept whole here and halved in the table: the cut removes the end of the file, where a reader
  // looks for startxref and the trailer.
  const std::string cut_short = hybrid().build();
  const char* const kDamaged =
      "PDF kann nicht gelesen werden: Die Datei ist beschädigt oder unvollständig, zum Beispiel "
      "abgeschnitten (technische Meldung: ";
  const RefusalCase cases[] = {
      {"three bytes", "%PD", kNotAPdf},
      {"three bytes of anything", std::string("\0\0\0", 3), kNotAPdf},
      {"no header at all", "<?xml version=\"1.0\"?><x/>", kNotAPdf},
      {"header starting at offset 1021", with_offset_header(1021), kNotAPdf},
      // Unreadable: why in German, the reader's words after it.
      {"damaged beyond repair", damaged, kDamaged},
      {"cut short", cut_short.substr(0, cut_short.size() / 2), kDamaged},
      {"encrypted with a password that is not known",
       encrypted_copy(hybrid().build(), "geheim", Encryption::aes256),
       "PDF kann nicht gelesen werden: Die Datei ist verschlüsselt und lässt sich ohne ihr "
       "Kennwort nicht öffnen (technische Meldung: "},
      {"no /Root in the trailer",
       "%PDF-1.4\n1 0 obj\n<< >>\nendobj\nxref\n0 2\n0000000000 65535 f \n0000000009 00000 n \n"
       "trailer\n<< /Size 2 >>\nstartxref\n29\n%%EOF\n",
       "PDF ohne Katalog: Der Dokumentkatalog, von dem Seiten und Anhänge ausgehen, fehlt oder ist "
       "nicht lesbar (technische Meldung: "},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The analysis must report through its result and print nothing, not even warnings of the PDF
    // reader. The capture is ended before the first ASSERT, since an early return would otherwise
    // leave it running.
    testing::internal::CaptureStderr();
    auto a = analyze_pdf(c.bytes);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(a.ok());
    // rfind from position 0 can only match at the very start, so this is a prefix test.
    EXPECT_EQ(a.error().rfind(c.error, 0), 0u) << a.error();
    // A trailing space marks an expected text that is only a beginning: "(technische Meldung: "
    // must be followed by the reader's words and closed by ").", while kNotAPdf ends in a full
    // stop and skips this branch.
    if (std::string_view(c.error).back() == ' ') {
      EXPECT_GT(a.error().size(), strlen(c.error));  // the reader's description follows
      EXPECT_TRUE(a.error().ends_with(").")) << a.error();
    }
  }
  // Only the header rule is of interest here, so success and any other error both pass.
  auto at_1020 = analyze_pdf(with_offset_header(1020));
  EXPECT_TRUE(at_1020.ok() || at_1020.error() != kNotAPdf);
}

// A file of the given size that takes no memory: a sparse file mapped read-only.
class SparseFile {
 public:
  // The name is unlinked right after opening, while the descriptor keeps the file alive. Nothing
  // stays behind in the temporary folder, and a second SparseFile can use the same path without
  // truncating the first. If a step fails, map_ keeps MAP_FAILED and ok() returns false, so
  // callers check ok() before bytes().
  explicit SparseFile(std::uint64_t size) : size_(size) {
    std::string path = testing::TempDir() + "/sparse.pdf";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ::unlink(path.c_str());
    // ftruncate extends the file without writing data; the unwritten range reads as zeros.
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) return;
    map_ = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
  }
  ~SparseFile() {
    if (map_ != MAP_FAILED) ::munmap(map_, size_);
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return map_ != MAP_FAILED; }
  std::string_view bytes() const { return {static_cast<const char*>(map_), size_}; }

 private:
  std::uint64_t size_;
  int fd_ = -1;
  // mmap reports failure with MAP_FAILED, not with a null pointer, so this is the value for
  // "nothing mapped".
  void* map_ = MAP_FAILED;
};

TEST(AnalyzePdf, SizeLimitIs256MiB) {
  // One byte over the limit: 256 * 1,048,576 + 1. This file is all zeros too, so getting the size
  // message and not kNotAPdf shows that the size is tested before the header.
  SparseFile over(268'435'457);
  ASSERT_TRUE(over.ok());
  auto a = analyze_pdf(over.bytes());
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "PDF-Datei ist zu groß.");
  // Exactly 256 MiB passes the size test and fails at the header (the file is all zeros).
  SparseFile exact(268'435'456);
  ASSERT_TRUE(exact.ok());
  auto b = analyze_pdf(exact.bytes());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), kNotAPdf);
}

// Holds for each form of the sample file; only the encryption flag differs. The ASSERT lines guard
// the dereference and the index after them, and on failure they leave this helper, not the calling
// test.
void expect_hybrid_record(const PdfAnalysis& a, bool encrypted) {
  EXPECT_EQ(a.pdf_version, "1.7");
  EXPECT_EQ(a.pages, 2u);
  EXPECT_EQ(a.encrypted, encrypted);
  // PDFDocEncoding: 0x80 is the bullet, 0xA0 the euro sign.
  EXPECT_EQ(a.title, "Rechnung \xE2\x80\xA2 \xE2\x82\xAC");
  EXPECT_EQ(a.producer, "Werkzeug");   // a name is read like a string
  EXPECT_EQ(a.creator, std::nullopt);  // a number is no text
  EXPECT_EQ(a.pdfa_part, "3");
  EXPECT_EQ(a.pdfa_conformance, "B");
  EXPECT_EQ(a.fx_document_type, "INVOICE");
  EXPECT_EQ(a.fx_document_file_name, "factur-x.xml");
  EXPECT_EQ(a.fx_version, "1.0");
  EXPECT_EQ(a.fx_conformance_level, "EN 16931");
  EXPECT_EQ(a.fx_namespace, "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#");
  ASSERT_TRUE(a.xmp.has_value());
  EXPECT_EQ(*a.xmp, kPacket);
  EXPECT_FALSE(a.has_javascript);
  EXPECT_EQ(a.pdfa_checks.size(), 9u);  // the PDF/A-3 rows, tested on their own
  // /AF and the name tree both point to object 6, which must still be listed only once, with in_af
  // set.
  ASSERT_EQ(a.attachments.size(), 1u);
  const fakturo::EmbeddedFile& f = a.attachments[0];
  EXPECT_EQ(f.name, "factur-x.xml");
  EXPECT_EQ(f.mime, "text/xml");
  EXPECT_EQ(f.af_relationship, "Alternative");
  EXPECT_TRUE(f.in_af);
  EXPECT_EQ(f.data, kInvoice);
  // The size is that of the decoded XML, not of the stream as stored in the file.
  EXPECT_EQ(f.size, strlen(kInvoice));
  EXPECT_EQ(f.sha256.size(), 64u);
  EXPECT_EQ(f.not_extracted, std::nullopt);
  EXPECT_TRUE(f.is_invoice_xml);
  // An index into attachments, so 0 means the first file; no choice would be nullopt.
  EXPECT_EQ(a.invoice_attachment, 0u);
}

TEST(AnalyzePdf, ReadsAHybridInvoiceInEachFileForm) {
  struct Case {
    const char* name;
    std::string bytes;
    bool encrypted;
  } cases[] = {
      {"classic cross-reference table", hybrid().build(), false},
      {"object stream and xref stream with PNG predictor", hybrid().build_packed(), false},
      // Encryption is reported although the reader decrypts the file transparently.
      {"AES-256, empty user password", encrypted_copy(hybrid().build(), "", Encryption::aes256),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    auto a = analyze_pdf(c.bytes);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(a.ok()) << a.error();
    expect_hybrid_record(*a, c.encrypted);
  }
}

TEST(AnalyzePdf, MetadataStreamIsDecodedWithinFourMiB) {
  // An XMP packet with pdfaid:part 3, Brotli-compressed (204 bytes).
  const std::string brotli_packet(
      "\x1B\xCB\x00\x00\xE4\xDC\x5A\xAA\x48\x3E\xB4\x69\x62\xAC\x7F\x68\x22\x6A\xCB\xD3"
      "\x4C\x03\xC0\xFE\xAE\xEB\x0A\xB0\x70\x3C\x9C\x8C\x76\x37\xA1\x21\xA4\xBE\x6F\x6C"
      "\x4A\xCA\x42\x22\x72\x1C\xF9\x74\x9F\xF9\xE6\x6D\xAE\xAF\xFC\x56\xD4\xFA\x3C\xE9"
      "\x57\x37\x04\x55\xC7\x49\x70\x47\xD5\x98\x2C\x26\xAB\x79\x54\x8D\x27\x53\x1C\x45"
      "\xBB\x2D\x12\x98\x50\x5C\x29\xE8\xE0\xFC\x97\x2B\xFF\x60\x39\xA9\x93\x33\x41\x75"
      "\x46\xDB\x9B\xF7\x15\x8E\xBC\xEF\x67\x80\x7E\xE7\xCB\xC9\xFB\x8A\x13\x24\xC8\xBE"
      "\x32\x8F\x90\x59\x34\xE1\xC1\xF1\xB0\x84\x2D\x89\x08",
      133);
  // The limit has to act on the decoded output: the stored stream is small enough for the whole
  // PDF to pass the size test. As it is also shorter than 4 MiB, the substr below keeps all of it.
  const std::string bomb = flate_zeros(256ull << 20);  // 256 MiB of zeros in 1.6 MB
  struct Case {
    const char* name;
    std::string stream;
    bool identified;
    std::optional<std::string> xmp;
  } cases[] = {
      {"Brotli", stream_object("/Filter /BrotliDecode", brotli_packet), true, std::nullopt},
      // Decoding stops at the limit; the first 4 MiB as stored become the packet text.
      {"Flate bomb", stream_object("/Filter /FlateDecode", bomb), false,
       base::to_valid_utf8(bomb.substr(0, 4u << 20))},
      {"damaged Flate: the bytes as stored", stream_object("/Filter /FlateDecode", "<a/>"), false,
       "<a/>"},
      {"metadata that is no stream", "<< /Type /Metadata >>", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = analyze_pdf(hybrid(c.stream).build());
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->pdfa_part.has_value(), c.identified);
    // For the Brotli row the xmp column is unused; the decoded length and the part found in the
    // packet stand in for a comparison of the text.
    if (c.identified) {
      EXPECT_EQ(a->xmp.value_or("").size(), 204u);
    } else {
      EXPECT_EQ(a->xmp, c.xmp);
    }
  }
}

struct JsCase {
  const char* name;
  std::string catalog_entries;
  bool javascript;
};

// The flag covers more than its name says: an action that launches a program sets it as well, and
// a /JavaScript name tree does so even with no entries. Merely going to a page does not.
TEST(AnalyzePdf, ActiveContentFlag) {
  const JsCase cases[] = {
      {"nothing", "", false},
      {"document JavaScript", "/Names << /JavaScript << /Names [] >> >>", true},
      {"open action runs JavaScript", "/OpenAction << /S /JavaScript /JS (app.alert(1)) >>", true},
      {"open action launches a program", "/OpenAction 9 0 R", true},
      {"open action goes to a page", "/OpenAction << /S /GoTo /D [3 0 R /Fit] >>", false},
      {"open action as destination array", "/OpenAction [3 0 R /Fit]", false},
      {"automatic actions", "/AA << /WC << /S /JavaScript /JS () >> >>", true},
  };
  for (const JsCase& c : cases) {
    SCOPED_TRACE(c.name);
    PdfFile f;
    f.add("<< /Type /Catalog /Pages 2 0 R " + c.catalog_entries + " >>");
    f.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    f.add("<< /Type /Page /Parent 2 0 R >>");
    // Fills numbers 4 to 8, so that the launch action becomes object 9, which one case refers to.
    // The other cases contain it unreferenced, and that alone must not set the flag.
    for (int i = 4; i < 9; ++i) f.add("null");
    f.add("<< /S /Launch /F (calc.exe) >>");  // object 9
    auto a = analyze_pdf(f.build());
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->has_javascript, c.javascript);
  }
}

TEST(AnalyzePdf, InformationDictionaryOnlyThroughAReference) {
  PdfFile f;
  f.add("<< /Type /Catalog /Pages 2 0 R >>");
  f.add("<< /Type /Pages /Kids [] /Count 0 >>");
  // The dictionary stands directly in the trailer instead of behind a reference such as "8 0 R",
  // so its title must be ignored without the analysis failing.
  f.trailer = "/Info << /Title (direkt) >>";
  auto a = analyze_pdf(f.build());
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->title, std::nullopt);
  EXPECT_EQ(a->xmp, std::nullopt);
  EXPECT_TRUE(a->attachments.empty());
  EXPECT_EQ(a->invoice_attachment, std::nullopt);
}

}  // namespace
