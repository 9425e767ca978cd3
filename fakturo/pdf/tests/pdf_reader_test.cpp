#include "fakturo/pdf/reader.hpp"

#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <qpdf/QPDF.hh>

#include "fakturo/testing/encrypted_pdf.hpp"
#include "fakturo/testing/pdf_test_files.hpp"
#include "fakturo/testing/read_file.hpp"

namespace {

using fakturo::pdf::DecodeError;
using fakturo::pdf::Document;
using fakturo::pdf::LoadProblem;
using fakturo::pdf::Object;
using fakturo::pdf::ObjectId;
using fakturo::testing::encrypted_copy;
using fakturo::testing::Encryption;
using fakturo::testing::flate_stored;
using fakturo::testing::flate_zeros;
using fakturo::testing::PdfFile;
using fakturo::testing::stream_object;

PdfFile two_page_file() {
  PdfFile f;
  f.add("<< /Type /Catalog /Pages 2 0 R >>");
  f.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  f.add("<< /Type /Page /Parent 2 0 R >>");
  f.add("<< /Type /Page /Parent 2 0 R >>");
  f.add("<< /Title (Rechnung 7) >>");
  f.trailer = "/Info 5 0 R";
  return f;
}

struct LoadCase {
  const char* name;
  std::string bytes;
  bool loads;
  bool encrypted;
  size_t pages;
  const char* error_part;  // a piece of the reader's description when loading fails
  // What kind of problem the reader names when loading fails. The kinds rest on qpdf's error
  // codes: these rows fail when qpdf reports them otherwise.
  fakturo::pdf::LoadProblem problem = fakturo::pdf::LoadProblem::other;
};

TEST(PdfReader, LoadsTheUsualFileFormsAndRefusesBrokenOnes) {
  const std::string plain = two_page_file().build();
  std::string bad_xref = plain;
  bad_xref.replace(bad_xref.find("startxref\n") + 10, 3, "999");
  std::string many_objects = "%PDF-1.7\n";
  for (size_t i = 1; i <= 1'000'001; ++i) many_objects += "1 0 obj ";
  const LoadCase cases[] = {
      {"classic cross-reference table", plain, true, false, 2, ""},
      {"xref stream with PNG predictor, object stream", two_page_file().build_packed(), true, false,
       2, ""},
      {"wrong startxref is reconstructed", bad_xref, true, false, 2, ""},
      {"AES-256 with the empty user password", encrypted_copy(plain, "", Encryption::aes256), true,
       true, 2, ""},
      {"AES-128 with the empty user password", encrypted_copy(plain, "", Encryption::aes128), true,
       true, 2, ""},
      {"user password needed", encrypted_copy(plain, "geheim", Encryption::aes256), false, false, 0,
       "password", LoadProblem::password},
      {"no objects at all", "%PDF-1.4\nnothing but words\n", false, false, 0, "trailer",
       LoadProblem::damaged},
      {"cut short before its cross-reference table", plain.substr(0, plain.find("xref")), false,
       false, 0, "trailer", LoadProblem::damaged},
      {"more objects than the limit", many_objects, false, false, 0, "1.000.000",
       LoadProblem::limit},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    LoadProblem problem = LoadProblem::other;
    auto doc = Document::load(c.bytes, &problem);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(doc.ok(), c.loads) << (doc ? "" : doc.error());
    if (!doc) {
      EXPECT_NE(doc.error().find(c.error_part), std::string::npos) << doc.error();
      EXPECT_EQ(problem, c.problem);
      continue;
    }
    EXPECT_EQ(doc->version(), "1.7");
    EXPECT_EQ(doc->encrypted(), c.encrypted);
    EXPECT_EQ(doc->pages().size(), c.pages);
    // Strings come back decrypted.
    Object info = doc->trailer().get("Info");
    EXPECT_EQ(info.get("Title").string().value_or("?"), "Rechnung 7");
  }
}

// Files encrypted by another crypto provider (qpdf's GnuTLS one) with the empty user
// password, one per method: the keys (MD5, SHA-2), RC4 and AES in cipher-block chaining over
// several blocks must agree with it, not just with our own writer.
TEST(PdfReader, DecryptsWhatAnotherProviderEncrypted) {
  struct Case {
    const char* file;
    const char* method;
  };
  const Case cases[] = {
      {"rc4_40.pdf", "RC4 with a 40-bit key"},
      {"rc4_128.pdf", "RC4 with a 128-bit key"},
      {"aes_128.pdf", "AES-128"},
      {"aes_256.pdf", "AES-256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const std::string bytes =
        fakturo::test_io::read_file(std::string(FAKTURO_TEST_DATA_DIR) + "/encrypted/" + c.file);
    auto doc = Document::load(bytes);
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_TRUE(doc->encrypted());
    EXPECT_EQ(doc->pages().size(), 1u);
    Object info = doc->trailer().get("Info");
    EXPECT_EQ(info.get("Title").string().value_or("?"),
              "Rechnung 7 with a title that runs over several cipher blocks");
  }
}

// An object stream whose catalog is followed by 256 MiB of zero bytes (white space in PDF):
// without a bound qpdf would inflate all of it into memory to read the catalog. The bound
// stops the inflation, so the catalog cannot be read.
TEST(PdfReader, ObjectStreamBombIsCutOff) {
  std::string bomb = flate_zeros(256ull << 20, "1 0 << /Type /Catalog /Pages 3 0 R >>");
  std::string out = "%PDF-1.7\n";
  size_t objstm_at = out.size();
  out += "2 0 obj\n" + stream_object("/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode", bomb) +
         "\nendobj\n";
  size_t pages_at = out.size();
  out += "3 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  std::string rows;
  auto row = [&](int type, std::uint32_t f2, int f3) {
    rows += static_cast<char>(type);
    for (int s = 24; s >= 0; s -= 8) rows += static_cast<char>((f2 >> s) & 0xFF);
    rows += static_cast<char>((f3 >> 8) & 0xFF);
    rows += static_cast<char>(f3 & 0xFF);
  };
  size_t xref_at = out.size();
  row(0, 0, 65535);
  row(2, 2, 0);  // the catalog, object 1, inside the bomb
  row(1, static_cast<std::uint32_t>(objstm_at), 0);
  row(1, static_cast<std::uint32_t>(pages_at), 0);
  row(1, static_cast<std::uint32_t>(xref_at), 0);
  out += "4 0 obj\n" + stream_object("/Type /XRef /Size 5 /W [1 4 2] /Root 1 0 R", rows) +
         "\nendobj\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";

  testing::internal::CaptureStderr();
  auto doc = Document::load(out);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  if (doc) {
    EXPECT_FALSE(doc->catalog().ok());
  }
}

// An object stream with `members` objects 10, 11, ... at the given offsets into `body`, and a
// catalog outside it.
std::string object_stream_file(const std::vector<size_t>& offsets, const std::string& body) {
  std::string header;
  for (size_t i = 0; i < offsets.size(); ++i) {
    header += std::to_string(10 + i) + " " + std::to_string(offsets[i]) + " ";
  }
  std::string data = flate_stored(header + body);
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> at(4, 0);
  at[1] = out.size();
  out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  at[2] = out.size();
  out += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  at[3] = out.size();
  out += "3 0 obj\n" +
         stream_object("/Type /ObjStm /N " + std::to_string(offsets.size()) + " /First " +
                           std::to_string(header.size()) + " /Filter /FlateDecode",
                       data) +
         "\nendobj\n";
  std::string rows;
  auto row = [&](int type, std::uint32_t f2, int f3) {
    rows += static_cast<char>(type);
    for (int s = 24; s >= 0; s -= 8) rows += static_cast<char>((f2 >> s) & 0xFF);
    rows += static_cast<char>((f3 >> 8) & 0xFF);
    rows += static_cast<char>(f3 & 0xFF);
  };
  size_t xref_at = out.size();
  row(0, 0, 65535);
  for (int i = 1; i <= 3; ++i) row(1, static_cast<std::uint32_t>(at[i]), 0);
  row(1, static_cast<std::uint32_t>(xref_at), 0);
  for (int i = 5; i < 10; ++i) row(0, 0, 0);
  for (size_t i = 0; i < offsets.size(); ++i) row(2, 3, static_cast<int>(i));
  out += "4 0 obj\n" +
         stream_object(
             "/Type /XRef /Size " + std::to_string(10 + offsets.size()) + " /W [1 4 2] /Root 1 0 R",
             rows) +
         "\nendobj\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  return out;
}

// 2000 members that all start at one run of 16 MiB of white space: qpdf would read that run
// once for every member (32 GB). The object stream counts as damaged instead.
TEST(PdfReader, OverlappingObjectStreamMembersAreNotParsedOverAndOver) {
  std::string body = "<< /A 1 >>";
  const std::string bytes_hostile =
      object_stream_file(std::vector<size_t>(2000, 0), std::string(16u << 20, ' ') + body);
  auto doc = Document::load(bytes_hostile);
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_TRUE(doc->catalog().ok());
  for (int n = 10; n < 2010; n += 199) EXPECT_TRUE(doc->object({n, 0}).is_null());

  // Members in their own places are read, with much white space between them too.
  const std::string padding(1u << 20, ' ');
  std::string two = "<< /A 1 >>" + padding + "<< /B 2 >>";
  const std::string bytes_plain = object_stream_file({0, 10 + padding.size()}, two);
  auto plain = Document::load(bytes_plain);
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(plain->object({10, 0}).get("A").integer(), 1);
  EXPECT_EQ(plain->object({11, 0}).get("B").integer(), 2);
}

struct DecodeCase {
  const char* name;
  std::string dict;
  std::string data;
  size_t limit;
  std::string expected;  // when no error
  std::optional<DecodeError> error;
};

TEST(PdfReader, DecodesTheListedFiltersWithinTheLimit) {
  const std::string lzw_example("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9);
  const std::string brotli_text(
      "\x1B\x3A\x00\xF8\x8D\xD4\x61\xCD\x9D\x07\xD2\x1B\xBE\xBF\xE4\xE0\x72\x9D\x0A\x6A\x13\x2F"
      "\x39\x09\x3F\x06\x25\x0C\x93\x2C\x34\x0A\x8E\x04\x8E\x1C\x8F\xDC\x76\xE6\xB8\xEF\x52",
      43);
  const std::string brotli_5mib_zeros("\x9B\xFF\xFF\x4F\xF8\x27\x00\xE2\xB1\x40\x20\xF7\xFE\x09",
                                      14);
  std::string png_rows(
      "\x02"
      "abc"
      "\x02"
      "\x00\x00\x01",
      8);                                // "abc", then "abd" by "up"
  std::string tiff_row("a\x01\x01", 3);  // "abc" by left differences
  std::string hex;
  for (unsigned char c : flate_stored("chain")) {
    static const char* digits = "0123456789ABCDEF";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  hex += '>';
  const size_t kLimit = 4u << 20;
  const DecodeCase cases[] = {
      {"no filter", "", "as stored", kLimit, "as stored", {}},
      {"Flate", "/Filter /FlateDecode", flate_stored("hallo"), kLimit, "hallo", {}},
      {"Flate, abbreviated name", "/Filter /Fl", flate_stored("kurz"), kLimit, "kurz", {}},
      {"Flate with PNG predictor",
       "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 3 >>",
       flate_stored(png_rows),
       kLimit,
       "abcabd",
       {}},
      {"Flate with TIFF predictor",
       "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 3 >>",
       flate_stored(tiff_row),
       kLimit,
       "abc",
       {}},
      {"LZW", "/Filter /LZWDecode", lzw_example, kLimit, "-----A---B", {}},
      {"ASCIIHex", "/Filter /ASCIIHexDecode", "48 61 6C6C6F>", kLimit, "Hallo", {}},
      {"ASCII85", "/Filter /ASCII85Decode", "87cURD_*#4AScH3~>", kLimit, "Hello, Welt!", {}},
      {"ASCIIHex, then Flate", "/Filter [/ASCIIHexDecode /FlateDecode]", hex, kLimit, "chain", {}},
      {"Brotli",
       "/Filter /BrotliDecode",
       brotli_text,
       kLimit,
       "<rsm:CrossIndustryInvoice>Brotli</rsm:CrossIndustryInvoice>",
       {}},
      {"output exactly at the limit",
       "/Filter /FlateDecode",
       flate_stored("12345"),
       5,
       "12345",
       {}},
      {"one byte over the limit", "/Filter /FlateDecode", flate_stored("12345"), 4, "",
       DecodeError::limit_exceeded},
      {"Flate bomb", "/Filter /FlateDecode", flate_zeros(64u << 20), kLimit, "",
       DecodeError::limit_exceeded},
      {"Brotli bomb", "/Filter /BrotliDecode", brotli_5mib_zeros, kLimit, "",
       DecodeError::limit_exceeded},
      {"unknown filter", "/Filter /Unbekannt", "xyz", kLimit, "", DecodeError::failed},
      {"image filter is not decoded", "/Filter /DCTDecode", "\xFF\xD8", kLimit, "",
       DecodeError::failed},
      {"run-length is not among the filters", "/Filter /RunLengthDecode",
       "\x02"
       "abc\x80",
       kLimit, "", DecodeError::failed},
      {"damaged Flate data", "/Filter /FlateDecode", "kein zlib", kLimit, "", DecodeError::failed},
      {"truncated Brotli data", "/Filter /BrotliDecode", brotli_text.substr(0, 20), kLimit, "",
       DecodeError::failed},
      {"predictor outside the standard", "/Filter /FlateDecode /DecodeParms << /Predictor 7 >>",
       flate_stored("abc"), kLimit, "", DecodeError::failed},
      {"PNG row tag outside 0-4",
       "/Filter /FlateDecode /DecodeParms << /Predictor 10 /Columns 1 >>", flate_stored("\x09x"),
       kLimit, "", DecodeError::failed},
  };
  PdfFile f;
  f.add("<< /Type /Catalog /Pages 2 0 R >>");
  f.add("<< /Type /Pages /Kids [] /Count 0 >>");
  for (const DecodeCase& c : cases) f.add(stream_object(c.dict, c.data));
  const std::string bytes = f.build();
  testing::internal::CaptureStderr();
  auto doc = Document::load(bytes);
  ASSERT_TRUE(doc.ok());
  int number = 3;
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = doc->decoded(doc->object({number++, 0}), c.limit);
    if (c.error) {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error(), *c.error);
    } else {
      ASSERT_TRUE(out.ok());
      EXPECT_EQ(*out, c.expected);
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PdfReader, RawContentIsTheStoredBytes) {
  PdfFile f;
  f.add("<< /Type /Catalog /Pages 2 0 R >>");
  f.add("<< /Type /Pages /Kids [] /Count 0 >>");
  const std::string packed = flate_stored(std::string(1000, 'x'));
  f.add(stream_object("/Filter /FlateDecode", packed));
  const std::string bytes = f.build();
  auto doc = Document::load(bytes);
  ASSERT_TRUE(doc.ok());
  Object s = doc->object({3, 0});
  EXPECT_EQ(doc->raw_length(s), packed.size());
  EXPECT_EQ(doc->raw_prefix(s, 10), packed.substr(0, 10));
  EXPECT_EQ(doc->raw_prefix(s, 1u << 20), packed);
  EXPECT_FALSE(doc->raw_length(doc->object({1, 0})).has_value());  // no stream
}

struct PageCase {
  const char* name;
  std::vector<std::string> objects;  // object 1 is the catalog
  std::vector<int> pages;            // object numbers in page order
};

TEST(PdfReader, WalksThePageTreeOnceInOrder) {
  const PageCase cases[] = {
      {"nested nodes keep page order",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] >>",
        "<< /Type /Pages /Kids [4 0 R 5 0 R] >>", "<< /Type /Page >>", "<< /Type /Page >>",
        "<< /Type /Page >>"},
       {4, 5, 6}},
      {"a kid that points back to the root",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 2 0 R] >>", "<< /Type /Page >>"},
       {3}},
      {"a subtree listed twice is read once",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R] >>",
        "<< /Type /Pages /Kids [4 0 R] >>", "<< /Type /Page >>"},
       {4}},
      {"without /Type: /Kids makes a node, else a page",
       {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R 4 0 R] >>", "<< /Kids [5 0 R] >>", "<< >>",
        "<< /MediaBox [0 0 1 1] >>"},
       {5, 4}},
      {"kids that are no dictionaries or missing are passed over",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 9 0 R (text) 4 0 R] >>", "42",
        "<< /Type /Page >>"},
       {4}},
      {"direct nodes that name their own kids array",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids 3 0 R >>", "[<< /Kids 3 0 R >> 4 0 R]",
        "<< /Type /Page >>"},
       {4}},
      {"a kids array shared by two nodes is read once",
       {"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [<< /Kids 3 0 R >> << /Kids 3 0 R >>] >>",
        "[<< /Type /Page >>]"},
       {0}},
      {"no page tree", {"<< /Type /Catalog >>"}, {}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    PdfFile f;
    for (const std::string& o : c.objects) f.add(o);
    const std::string bytes = f.build();
    auto doc = Document::load(bytes);
    ASSERT_TRUE(doc.ok()) << doc.error();
    std::vector<int> got;
    for (const Object& p : doc->pages()) got.push_back(p.id().number);
    EXPECT_EQ(got, c.pages);
  }
}

TEST(PdfReader, DeepPageTreeNeedsNoRecursion) {
  constexpr int kDepth = 20000;
  PdfFile f;
  f.add("<< /Type /Catalog /Pages 2 0 R >>");
  for (int i = 2; i < kDepth; ++i) {
    f.add("<< /Type /Pages /Kids [" + std::to_string(i + 1) + " 0 R] >>");
  }
  f.add("<< /Type /Page >>");
  const std::string bytes = f.build();
  auto doc = Document::load(bytes);
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(doc->pages().size(), 1u);
  EXPECT_EQ(doc->pages()[0].id().number, kDepth);
}

TEST(PdfReader, ObjectsExposeValuesByTypeOnly) {
  PdfFile f;
  f.add("<< /Type /Catalog /Pages 2 0 R /M /text#2Fxml /N null /R 9 0 R /I 7 /B true >>");
  f.add("<< /Type /Pages /Kids [] /Count 0 >>");
  const std::string bytes = f.build();
  auto doc = Document::load(bytes);
  ASSERT_TRUE(doc.ok());
  Object cat = *doc->catalog();
  EXPECT_TRUE(cat.is_reference());
  EXPECT_TRUE(cat.id() == (ObjectId{1, 0}));
  EXPECT_EQ(cat.get("M").name(), "text/xml");
  EXPECT_FALSE(cat.get("M").string().has_value());
  EXPECT_FALSE(cat.has("N"));                // null counts as absent
  EXPECT_TRUE(cat.get("R").is_reference());  // a reference to nothing ...
  EXPECT_TRUE(cat.get("R").is_null());       // ... behaves as null
  EXPECT_EQ(cat.get("I").integer(), 7);
  EXPECT_EQ(cat.get("B").boolean(), true);
  EXPECT_EQ(cat.get("I").size(), 0u);            // no array
  EXPECT_TRUE(cat.get("I").get("X").is_null());  // no dictionary
  std::vector<std::string> keys;
  for (auto& [k, v] : cat.entries()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "I", "M", "Pages", "R", "Type"}));
}

}  // namespace

namespace {

// A file of the catalog (object 1) and an empty page tree (object 2), then `sections`: each
// is the text of one cross-reference section, written in order; "{PREV}" in a section is
// replaced by the offset of the section before it, and startxref names the last one.
std::string file_with_sections(const std::vector<std::string>& sections,
                               const std::string& head = "%PDF-1.7\n") {
  std::string out = head + "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  out += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  size_t last = 0;
  for (std::string s : sections) {
    if (size_t at = s.find("{PREV}"); at != std::string::npos) {
      s.replace(at, 6, std::to_string(last - head.find("%PDF")));
    }
    last = out.size();
    out += s;
  }
  out += "startxref\n" + std::to_string(last - head.find("%PDF")) + "\n%%EOF\n";
  return out;
}

// An xref stream object (number 3) with the given dictionary entries and `entries` entries of
// two bytes (/W [1 1 0]): object 0 free, every other one at offset 9, where object 1 starts.
std::string xref_stream(const std::string& dict, size_t entries) {
  std::string data(2, '\0');
  for (size_t i = 1; i < entries; ++i) data += "\x01\x09";
  return "3 0 obj\n" + stream_object("/Type /XRef /W [1 1 0] /Root 1 0 R " + dict, data) +
         "\nendobj\n";
}

std::string classic_table(size_t entries) {
  std::string s = "xref\n0 " + std::to_string(entries) + "\n";
  for (size_t i = 0; i < entries; ++i)
    s += i == 0 ? "0000000000 65535 f \n" : "0000000009 00000 n \n";
  return s + "trailer\n<< /Size " + std::to_string(entries) + " /Root 1 0 R >>\n";
}

struct ObjectLimitCase {
  const char* name;
  std::string bytes;
  bool refused;
};

// qpdf keeps an entry of about 200 bytes for every object a file declares, and a few bytes of
// xref stream declare one each: above 1,000,000 objects a file is refused before qpdf reads
// it, whichever way the objects are declared.
TEST(PdfReader, FilesWithMoreThanAMillionObjectsAreRefused) {
  constexpr size_t kLimit = 1'000'000;
  std::string keywords = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  for (size_t i = 2; i <= kLimit + 1; ++i) keywords += std::to_string(i) + " 0 obj<<>>endobj\n";
  keywords += "trailer\n<< /Root 1 0 R >>\n";
  // Object 0 heads the free list: kLimit + 1 entries are kLimit objects.
  const ObjectLimitCase cases[] = {
      {"classic table at the limit", file_with_sections({classic_table(kLimit + 1)}), false},
      {"classic table over the limit", file_with_sections({classic_table(kLimit + 2)}), true},
      {"xref stream at the limit", file_with_sections({xref_stream("/Size 1000001", kLimit + 1)}),
       false},
      {"xref stream: /Size over the limit",
       file_with_sections({xref_stream("/Size 1000002", kLimit + 2)}), true},
      {"xref stream: /Index ranges over the limit, /Size small",
       file_with_sections({xref_stream("/Size 4 /Index [0 600000 700000 400002]", kLimit + 2)}),
       true},
      {"xref stream: escaped key names",
       file_with_sections({xref_stream("/S#69ze 4 /Ind#65x [0 1000002]", kLimit + 2)}), true},
      {"two xref streams joined by /Prev, disjoint",
       file_with_sections({xref_stream("/Size 600000", 600'000),
                           xref_stream("/Size 4 /Index [600000 400003] /Prev {PREV}", 400'003)}),
       true},
      {"two xref streams joined by /Prev, the same objects twice",
       file_with_sections({xref_stream("/Size 600000", 600'000),
                           xref_stream("/Size 600000 /Prev {PREV}", 600'000)}),
       false},
      {"/Prev that points to itself",
       file_with_sections({xref_stream("/Size 10 /Prev {PREV}", 10)}), false},
      {"header after leading bytes, offsets from the header",
       file_with_sections({xref_stream("/Size 1000002", kLimit + 2)}, "garbage\n%PDF-1.7\n"), true},
      {"no table: more \"obj\" keywords than the limit", keywords, true},
  };
  for (const ObjectLimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = Document::load(c.bytes);
    if (c.refused) {
      EXPECT_EQ(doc ? "loaded" : doc.error(), "mehr als 1.000.000 Objekte");
    } else {
      EXPECT_TRUE(doc.ok()) << doc.error();
    }
  }
}

}  // namespace

namespace {

using fakturo::pdf::PlainObject;

// The keys of what the reader resolves for `id`, or none when it is no dictionary; whether a
// value holds a dictionary (references not followed).
std::optional<std::vector<std::string>> resolved_keys(const Object& o) {
  if (!o.is_dictionary()) return std::nullopt;
  std::vector<std::string> keys;
  for (auto& [k, v] : o.entries()) keys.push_back(k);
  return keys;
}
bool holds_dictionary(const Object& o, int depth = 0) {
  if (depth > 0 && o.is_reference()) return false;
  if (o.is_dictionary() || o.is_stream()) return true;
  for (std::size_t i = 0; i < o.size(); ++i) {
    if (holds_dictionary(o.at(i), depth + 1)) return true;
  }
  return false;
}

// What plain_object tells of each object of a document, asked before any object is resolved,
// checked against the objects the reader resolves; the number of objects it told.
std::size_t check_plain_objects(const Document& doc, const std::string& name) {
  const std::vector<ObjectId> ids = doc.object_ids();
  std::vector<std::optional<PlainObject>> plain;
  for (const ObjectId& id : ids) plain.push_back(doc.plain_object(id));
  std::size_t told = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!plain[i]) continue;
    ++told;
    const Object o = doc.object(ids[i]);
    const std::string where = name + " object " + std::to_string(ids[i].number);
    EXPECT_FALSE(o.is_stream()) << where;
    if (plain[i]->dictionary) {
      std::vector<std::string> keys(plain[i]->keys.begin(), plain[i]->keys.end());
      std::sort(keys.begin(), keys.end());
      EXPECT_EQ(resolved_keys(o), keys) << where;
      for (auto& [k, v] : o.entries()) EXPECT_FALSE(holds_dictionary(v, 1)) << where << " /" << k;
    } else {
      EXPECT_FALSE(holds_dictionary(o)) << where;
    }
  }
  return told;
}

// An object's own bytes tell the PDF/A pass what it is without the reader resolving it, only
// where no reader could take them otherwise; the reader must agree on every object so told.
TEST(PdfReader, PlainObjectsAgreeWithTheReader) {
  struct Case {
    const char* name;
    std::string body;  // object 3
    std::optional<std::vector<std::string>>
        keys;  // plain: the dictionary's keys, or {} for a value
    bool plain;
  };
  const Case cases[] = {
      {"empty dictionary", "<<>>", std::vector<std::string>{}, true},
      {"dictionary of plain values",
       "<< /A 1 /B -2.5 /C /Name /D (s (nested) \\) x) /E <41 42> /F [1 2 [3 /x null] 4 0 R]\n"
       "/G true /H 5 0 R\t/I false >>",
       std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H", "I"}, true},
      {"integer", "42", std::nullopt, true},
      {"array", "[null 1 (x) 2 0 R]", std::nullopt, true},
      {"null", "null", std::nullopt, true},
      {"reference alone", "4 0 R", std::nullopt, false},
      {"nested dictionary", "<< /A << /B 1 >> >>", std::nullopt, false},
      {"dictionary in an array", "<< /A [1 <<>>] >>", std::nullopt, false},
      {"key with null", "<< /A null >>", std::nullopt, false},
      {"escaped name", "<< /A#42 1 >>", std::nullopt, false},
      {"comment", "<< /A 1 % note\n>>", std::nullopt, false},
      {"key twice", "<< /A 1 /A 2 >>", std::nullopt, false},
      {"form feed", "<<\f/A 1 >>", std::nullopt, false},
      {"number with a sign", "<< /A +1 >>", std::nullopt, false},
      {"number without digits before the point", "<< /A .5 >>", std::nullopt, false},
      {"word after a number", "<< /A 12x >>", std::nullopt, false},
      {"stream", stream_object("/A 1", "data"), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfFile f;
    f.add("<< /Type /Catalog /Pages 2 0 R >>");
    f.add("<< /Type /Pages /Kids [] /Count 0 >>");
    f.add(c.body);
    f.add("<< /Type /Font >>");
    const std::string bytes = f.build();
    auto doc = Document::load(bytes);
    ASSERT_TRUE(doc.ok()) << doc.error();
    const std::optional<PlainObject> plain = doc->plain_object({3, 0});
    EXPECT_EQ(plain.has_value(), c.plain);
    if (plain && c.keys) {
      EXPECT_TRUE(plain->dictionary);
      EXPECT_EQ(std::vector<std::string>(plain->keys.begin(), plain->keys.end()), *c.keys);
    } else if (plain) {
      EXPECT_FALSE(plain->dictionary);
    }
    EXPECT_FALSE(doc->plain_object({3, 1}));  // another generation
    EXPECT_FALSE(doc->plain_object({9, 0}));  // not in the table
    check_plain_objects(*doc, c.name);
  }
}

// Where the bytes of the file are not what the reader reads (objects in object streams, an
// encrypted file, leading bytes before the header), or once the reader has repaired something,
// nothing is told from the bytes.
TEST(PdfReader, PlainObjectsOnlyWhereTheBytesAreWhatTheReaderReads) {
  PdfFile f;
  f.add("<< /Type /Catalog /Pages 2 0 R >>");
  f.add("<< /Type /Pages /Kids [] /Count 0 >>");
  f.add("<< /A 1 >>");
  const std::string plain = f.build();
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"object stream", f.build_packed()},
      {"encrypted", encrypted_copy(plain, "", Encryption::aes256)},
      {"bytes before the header", "garbage\n" + plain},
  };
  {
    auto doc = Document::load(plain);
    ASSERT_TRUE(doc.ok());
    EXPECT_TRUE(doc->plain_object({3, 0}));
  }
  for (const Case& c : cases) {
    auto doc = Document::load(c.bytes);
    ASSERT_TRUE(doc.ok()) << c.name << ": " << doc.error();
    EXPECT_FALSE(doc->plain_object({3, 0})) << c.name;
    check_plain_objects(*doc, c.name);
  }
}

// An object whose table entry points elsewhere makes qpdf rebuild its table when the object is
// first resolved, and it warns first: from then on nothing is told from the bytes and the
// object list is the rebuilt one, here with an object only the rebuild finds. (Fails when qpdf
// no longer warns before it rebuilds its table.)
TEST(PdfReader, ARebuiltTableEndsPlainReads) {
  PdfFile f;
  f.add("<< /Type /Catalog /Pages 2 0 R >>");
  f.add("<< /Type /Pages /Kids [] /Count 0 >>");
  f.add("<< /A 1 >>");
  f.add("<< /B 2 >>");
  std::string bytes = f.build();
  // Object 4's entry points at object 3; object 5 stands in the body but not in the table.
  const std::size_t third = bytes.find("3 0 obj");
  const std::size_t fourth = bytes.find("4 0 obj");
  auto entry = [](std::size_t offset) {
    std::string n = std::to_string(offset);
    return std::string(10 - n.size(), '0') + n + " 00000 n \n";
  };
  bytes.replace(bytes.find(entry(fourth)), 20, entry(third));
  const std::size_t xref = bytes.find("xref\n");
  const std::string extra = "5 0 obj\n<< /C 3 >>\nendobj\n";
  bytes.insert(xref, extra);
  const std::size_t startxref = bytes.rfind("startxref\n") + 10;
  bytes.replace(startxref, bytes.find('\n', startxref) - startxref,
                std::to_string(xref + extra.size()));

  auto doc = Document::load(bytes);
  ASSERT_TRUE(doc.ok()) << doc.error();
  const std::vector<ObjectId> before = doc->object_ids();
  EXPECT_EQ(before.size(), 4u);
  EXPECT_TRUE(doc->plain_object({3, 0}));
  EXPECT_FALSE(doc->plain_object({4, 0}));           // "3 0 obj" where 4 is expected
  EXPECT_TRUE(doc->object({4, 0}).is_dictionary());  // found by the rebuild
  EXPECT_FALSE(doc->plain_object({3, 0}));
  const std::vector<ObjectId> after = doc->object_ids();
  EXPECT_NE(std::find(after.begin(), after.end(), ObjectId{5, 0}), after.end());
}

// The same agreement on every object of every shared sample PDF.
TEST(PdfReader, PlainObjectsOfTheSamplesAgreeWithTheReader) {
  std::size_t files = 0;
  std::size_t told = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(FAKTURO_SAMPLES_DIR) + "/pdf")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".pdf") continue;
    const std::string bytes = fakturo::test_io::read_file(entry.path().string());
    auto doc = Document::load(bytes);
    if (!doc) continue;
    ++files;
    told += check_plain_objects(*doc, entry.path().filename().string());
  }
  EXPECT_GT(files, 100u);
  EXPECT_GT(told, 1000u);
}

}  // namespace
