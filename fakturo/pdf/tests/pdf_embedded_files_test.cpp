/*
 * Builds small PDFs in memory and checks what analyze_pdf reports about the files embedded in
 * them: which are listed and under which name, what content is kept, which one is taken as the
 * invoice XML, and where the limits on size, count and depth take hold. Most tests are tables of
 * rows. Helpers write the name tree, file specifications and streams as PDF text, and
 * attachments() assembles and analyzes the document. Objects are numbered by the order in which
 * they are added, so references in the text must match that order. The limit tests use highly
 * compressible streams, which keeps most inputs small while their decoded size is large.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/testing/pdf_test_files.hpp"

namespace {

using fakturo::analyze_pdf;
using fakturo::EmbeddedFile;
using fakturo::testing::flate_stored;
using fakturo::testing::flate_zeros;
using fakturo::testing::PdfFile;
using fakturo::testing::stream_object;

// An empty root element with its namespace is all there is here, and the tests expect that to be
// enough for the content to count as an invoice.
constexpr const char* kCii =
    "<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:"
    "CrossIndustryInvoice:100\"/>";
constexpr const char* kUbl =
    "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:"
    "Invoice-2\"/>";
// The messages are compared in full, so a change of wording in the analyzer has to be repeated
// here.
constexpr const char* kTooLarge = "Nicht geladen: Die Datei ist größer als 64 MB.";
constexpr const char* kNotDecodable =
    "Nicht geladen: Die Datei ist entpackt größer als 64 MB oder beschädigt (angegebene Größe = "
    "gepackte Größe).";
constexpr const char* kTotal =
    "Nicht geladen: Die eingebetteten Dateien dieser PDF überschreiten zusammen 256 MB.";

// Objects 1 and 2 are the catalog (with `catalog_entries`) and an empty page tree; the
// objects given follow from 3 on.
std::vector<EmbeddedFile> attachments(const std::string& catalog_entries,
                                      const std::vector<std::string>& objects,
                                      std::optional<size_t>* invoice = nullptr) {
  // The first object added gets number 1, which is why the catalog can name the page tree as 2 0 R
  // before it exists.
  PdfFile f;
  f.add("<< /Type /Catalog /Pages 2 0 R " + catalog_entries + " >>");
  f.add("<< /Type /Pages /Kids [] /Count 0 >>");
  for (const std::string& o : objects) f.add(o);
  auto a = analyze_pdf(f.build());
  // A failed analysis is recorded here, since the empty list returned below would otherwise
  // satisfy a row that expects no files.
  EXPECT_TRUE(a.ok()) << a.error();
  if (!a) return {};
  // Written only after a successful analysis; on failure the caller's value stays as it was.
  if (invoice != nullptr) *invoice = a->invoice_attachment;
  return a->attachments;
}

// `stream` is the object number of the embedded stream. No name is written unless `entries` has
// one, so filespec("", 4) tests the fallback to the key of the name tree.
std::string filespec(const std::string& entries, int stream) {
  return "<< /Type /Filespec " + entries + " /EF << /F " + std::to_string(stream) + " 0 R >> >>";
}

// A tree of a single node. `names` alternates keys and values, as in "(a) 3 0 R (b) 5 0 R".
std::string tree(const std::string& names) {
  return "/Names << /EmbeddedFiles << /Names [" + names + "] >> >>";
}

// `data` is stored as given. To have it decoded, the caller must both pack it and name the filter
// in `dict`.
std::string file_stream(const std::string& data, const std::string& dict = "") {
  return stream_object("/Type /EmbeddedFile " + dict, data);
}

// The part of an EmbeddedFile that the structure tests compare. The default values let a row give
// only its leading members: {"f.xml"} also demands that the file is not in /AF and has no MIME
// type, relationship or description.
struct Listed {
  std::string name;
  bool in_af = false;
  std::optional<std::string> mime = {};
  std::optional<std::string> af_relationship = {};
  std::optional<std::string> description = {};
  friend bool operator==(const Listed&, const Listed&) = default;
};

// GoogleTest uses this operator to print the values when a comparison fails; it finds it because
// it stands in the same namespace as Listed.
std::ostream& operator<<(std::ostream& os, const Listed& l) {
  return os << "{" << l.name << (l.in_af ? ", in AF" : "") << ", mime " << l.mime.value_or("-")
            << ", rel " << l.af_relationship.value_or("-") << ", desc "
            << l.description.value_or("-") << "}";
}

struct StructureCase {
  const char* name;
  std::string catalog;
  std::vector<std::string> objects;  // from object 3 on
  std::vector<Listed> expected;
};

// File specifications that are references are told apart by their own object number, not by their
// stream. In the third row objects 3 and 5 share stream 4 and both are listed, while object 6 has
// no /EF and is dropped. Only when a direct specification is involved does a common stream merge
// two entries. In the last row key (2) names object 3 again, already listed under (1), so the
// result is 1, 3, 4.
TEST(EmbeddedFiles, FileSpecificationsFromTheNameTreeAndAf) {
  const StructureCase cases[] = {
      {"in the name tree and in /AF: listed once, named by /UF",
       tree("(key.xml) 3 0 R") + " /AF [3 0 R]",
       {filespec("/F (f.xml) /UF (uf.xml)", 4), file_stream("x")},
       {{"uf.xml", true}}},
      {"/F when there is no /UF",
       tree("(key.xml) 3 0 R"),
       {filespec("/F (f.xml)", 4), file_stream("x")},
       {{"f.xml"}}},
      {"the tree's key when neither; found only in /AF: no name",
       tree("(key.xml) 3 0 R") + " /AF [5 0 R 6 0 R]",
       {filespec("", 4), file_stream("x"), filespec("", 4), "<< /Direct true >>"},
       {{"key.xml"}, {"", true}}},
      // A file specification written directly is read as a referenced one; having no object
      // number, it is known by its embedded stream.
      {"written directly into the tree",
       tree("(a.xml) << /EF << /F 3 0 R >> >>"),
       {file_stream("x")},
       {{"a.xml"}}},
      {"written directly into /AF",
       "/AF [<< /UF (af.xml) /AFRelationship /Data /EF << /F 3 0 R >> >>]",
       {file_stream("x")},
       {{"af.xml", true, std::nullopt, "Data"}}},
      {"written directly into the tree and /AF with one stream: listed once, in /AF",
       tree("(t.xml) << /UF (d.xml) /EF << /F 3 0 R >> >>") +
           " /AF [<< /UF (d.xml) /EF << /F 3 0 R >> >>]",
       {file_stream("x")},
       {{"d.xml", true}}},
      {"a reference in /AF and a direct one in the tree with one stream: listed once",
       tree("(d.xml) << /EF << /F 3 0 R >> >>") + " /AF [4 0 R]",
       {file_stream("x"), filespec("/UF (r.xml)", 3)},
       {{"d.xml", true}}},
      {"a direct one in /AF and a reference in the tree with one stream: listed once",
       tree("(r.xml) 3 0 R") + " /AF [<< /UF (d.xml) /EF << /F 4 0 R >> >>]",
       {filespec("/UF (r.xml)", 4), file_stream("x")},
       {{"r.xml", true}}},
      {"a reference and a direct one with one stream in the tree: listed once, in /AF",
       tree("(r.xml) 4 0 R (d.xml) << /UF (d.xml) /EF << /F 3 0 R >> >>") +
           " /AF [<< /EF << /F 3 0 R >> >>]",
       {file_stream("x"), filespec("/UF (r.xml)", 3)},
       {{"r.xml", true}}},
      {"two direct ones with two streams, one without a stream",
       tree("(a) << /EF << /F 3 0 R >> >> (b) << /EF << /F 4 0 R >> >> (c) << /F (c) >>"),
       {file_stream("x"), file_stream("y")},
       {{"a"}, {"b"}}},
      {"without /EF, /EF without a stream, /UF of /EF that is no stream",
       tree("(a) 3 0 R (b) 4 0 R (c) 5 0 R"),
       {"<< /Type /Filespec /F (a) >>", "<< /Type /Filespec /F (b) /EF << /F 7 >> >>",
        "<< /Type /Filespec /F (c) /EF << /UF (x) /F 6 0 R >> >>", file_stream("x")},
       {}},
      {"MIME type with #2F, description, relationship only when written as a name",
       tree("(a) 3 0 R (b) 5 0 R"),
       {filespec("/UF (a.xml) /Desc (Rechnung) /AFRelationship /Data", 4),
        file_stream("x", "/Subtype /application#2Fxml"),
        filespec("/UF (b.xml) /AFRelationship 6 0 R", 4), "/Source"},
       {{"a.xml", false, "application/xml", "Data", "Rechnung"},
        {"b.xml", false, "application/xml"}}},
      {"UTF-16 file name",
       tree("(x) 3 0 R"),
       {filespec("/UF <FEFF00E4002E0078006D006C>", 4), file_stream("x")},
       {{"\xC3\xA4.xml"}}},
      {"kids in order, pairs of a node before its kids",
       "/Names << /EmbeddedFiles << /Names [(1) 3 0 R] /Kids [5 0 R 6 0 R] >> >>",
       {filespec("", 4), file_stream("x"), "<< /Names [(2) 3 0 R (3) 7 0 R] >>",
        "<< /Kids [8 0 R] >>", filespec("", 4), "<< /Names [(4) 9 0 R] >>", filespec("", 4)},
       {{"1"}, {"3"}, {"4"}}},
  };
  for (const StructureCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Listed> got;
    for (const EmbeddedFile& f : attachments(c.catalog, c.objects)) {
      // An absent name would show up as "?", so the row that expects "" needs a name that is set
      // but empty.
      got.push_back({f.name.value_or("?"), f.in_af, f.mime, f.af_relationship, f.description});
    }
    EXPECT_EQ(got, c.expected);
  }
}

// In these rows `size` is the length of the content when it was extracted and the stored length
// when it was not: the damaged stream "kaputt" has size 6.
struct ContentCase {
  const char* name;
  std::string stream;
  std::string data;
  std::uint64_t size;
  std::optional<std::string> not_extracted;
};

// The limit is inclusive: 64 MiB of decoded zeros are kept, one byte more is refused. Stored data
// over the limit gets a message of its own, whereas a decoded size over the limit shares one with
// damaged data and unknown filters.
TEST(EmbeddedFiles, ContentWithinItsLimits) {
  const std::string packed = flate_stored(kCii);
  const ContentCase cases[] = {
      {"Flate decoded", file_stream(packed, "/Filter /FlateDecode"), kCii, strlen(kCii), {}},
      {"no /Filter: kept as stored, however it looks",
       file_stream(packed),
       packed,
       packed.size(),
       {}},
      {"damaged: the stored length", file_stream("kaputt", "/Filter /FlateDecode"), "", 6,
       kNotDecodable},
      {"unknown filter", file_stream("abc", "/Filter /JBIG2Decode"), "", 3, kNotDecodable},
      {"more than 64 MiB decoded", file_stream(flate_zeros((64u << 20) + 1), "/Filter /Fl"), "",
       flate_zeros((64u << 20) + 1).size(), kNotDecodable},
      {"exactly 64 MiB decoded",
       file_stream(flate_zeros(64u << 20), "/Filter /Fl"),
       std::string(64u << 20, '\0'),
       64u << 20,
       {}},
      {"more than 64 MiB stored", file_stream(std::string((64u << 20) + 1, 'x')), "",
       (64u << 20) + 1, kTooLarge},
  };
  for (const ContentCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto files = attachments(tree("(a) 3 0 R"), {filespec("", 4), c.stream});
    // Must end the test on a mismatch, because files[0] is read next.
    ASSERT_EQ(files.size(), 1u);
    // EXPECT_EQ would print both strings on a mismatch, and they can be 64 MiB long.
    EXPECT_TRUE(files[0].data == c.data);
    EXPECT_EQ(files[0].size, c.size);
    EXPECT_EQ(files[0].not_extracted, c.not_extracted);
    // The hash is there exactly when the content was extracted; its value is not checked here.
    EXPECT_EQ(files[0].sha256.empty(), c.not_extracted.has_value());
  }
}

// `chosen` is an index into `files`, and empty when no file qualifies.
struct ChoiceCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name, content
  std::optional<size_t> chosen;
};

// Both name and content count. In the row with the longer name both files hold an invoice, so
// picking index 1 shows that order-x.xml is a candidate name and factur-x.xml.bak is not; were
// neither one, the first invoice content at index 0 would win.
TEST(EmbeddedFiles, ChoosesTheInvoiceXml) {
  const ChoiceCase cases[] = {
      {"a candidate name in capitals beats an earlier invoice of another name",
       {{"rechnung.xml", kCii}, {"FACTUR-X.XML", kCii}},
       1},
      {"a candidate name without invoice content is passed over",
       {{"factur-x.xml", "<a/>"}, {"beleg.xml", kUbl}},
       1},
      {"candidates in their order of preference",
       {{"xrechnung.xml", kUbl}, {"zugferd-invoice.xml", kCii}},
       1},
      {"a longer name is no candidate", {{"factur-x.xml.bak", kCii}, {"order-x.xml", kCii}}, 1},
      {"no candidate name: the first invoice content", {{"a.pdf", "%PDF"}, {"b.xml", kCii}}, 1},
      {"no invoice content at all", {{"factur-x.xml", "Hallo"}}, std::nullopt},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string names;
    std::vector<std::string> objects;
    for (const auto& [name, content] : c.files) {
      // Two objects are added per file, so file 0 gets specification 3 and stream 4, file 1 gets 5
      // and 6.
      int spec = 3 + static_cast<int>(objects.size());
      // The pairs keep the order of the row and are not sorted by key, so index i of the result is
      // file i of the row.
      names += "(" + name + ") " + std::to_string(spec) + " 0 R ";
      objects.push_back(filespec("/UF (" + name + ")", spec + 1));
      objects.push_back(file_stream(content));
    }
    std::optional<size_t> chosen;
    auto files = attachments(tree(names), objects, &chosen);
    EXPECT_EQ(chosen, c.chosen);
    // Comparing an empty optional with i gives false, so when nothing is chosen no file may carry
    // the flag.
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].is_invoice_xml, chosen == i);
  }
}

// Without an invoice XML to use, one that is there is still named, with why it went unused.
struct UnusedCase {
  const char* name;
  std::string catalog;               // entries of the catalog
  std::string page;                  // entries of the one page
  std::vector<std::string> objects;  // from object 4 on
  // Empty when the analysis must not report an unused invoice.
  std::optional<fakturo::UnusedInvoiceXml> expected;
};

// Builds its documents itself instead of calling attachments(), because it needs a page for the
// annotations and reads unused_invoice. A file that could not be extracted is judged by its name,
// in any case of letters, or by its MIME type: "daten" counts because of text/xml, logo.png does
// not count.
TEST(EmbeddedFiles, InvoiceXmlThatCouldNotBeUsed) {
  using Why = fakturo::UnusedInvoiceXml::Why;
  // The decoded content starts with an invoice element, but the zeros after it take it over the
  // limit for one file.
  const std::string bomb = file_stream(flate_zeros((64u << 20) + 1, kCii), "/Filter /Fl");
  // The file specification is written directly into the annotation and points at object 4, so a
  // row that uses it must give the stream as its first object.
  const std::string annot_spec =
      "/Annots [<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 10 10] /FS << /Type "
      "/Filespec /UF (factur-x.xml) /EF << /F 4 0 R >> >> >>]";
  const UnusedCase cases[] = {
      {"a decompression bomb under a candidate name",
       tree("(x) 4 0 R"),
       "",
       {filespec("/UF (factur-x.xml)", 5), bomb},
       fakturo::UnusedInvoiceXml{Why::not_extracted, "factur-x.xml", kNotDecodable}},
      {"an unknown filter on an XML name",
       tree("(a) 4 0 R"),
       "",
       {filespec("/UF (Rechnung.XML)", 5), file_stream("abc", "/Filter /JBIG2Decode")},
       fakturo::UnusedInvoiceXml{Why::not_extracted, "Rechnung.XML", kNotDecodable}},
      {"an unknown filter on an XML type",
       tree("(a) 4 0 R"),
       "",
       {filespec("/UF (daten)", 5), file_stream("abc", "/Filter /Bogus /Subtype /text#2Fxml")},
       fakturo::UnusedInvoiceXml{Why::not_extracted, "daten", kNotDecodable}},
      {"a candidate name before another XML name",
       tree("(a) 4 0 R (b) 6 0 R"),
       "",
       {filespec("/UF (beleg.xml)", 5), file_stream("abc", "/Filter /Bogus"),
        filespec("/UF (zugferd-invoice.xml)", 7), file_stream("abc", "/Filter /Bogus")},
       fakturo::UnusedInvoiceXml{Why::not_extracted, "zugferd-invoice.xml", kNotDecodable}},
      {"an image that could not be decoded is no invoice",
       tree("(a) 4 0 R"),
       "",
       {filespec("/UF (logo.png)", 5), file_stream("abc", "/Filter /Bogus")},
       std::nullopt},
      {"an invoice attached to a page only",
       "",
       annot_spec,
       {file_stream(kCii)},
       fakturo::UnusedInvoiceXml{Why::annotation_only, "factur-x.xml", ""}},
      {"a page attachment that is no invoice",
       "",
       annot_spec,
       {file_stream("<notiz/>")},
       std::nullopt},
      {"a document-level invoice is used, the page attachment is not looked at",
       tree("(f) 5 0 R"),
       annot_spec,
       {file_stream(kCii), filespec("/UF (factur-x.xml)", 4)},
       std::nullopt},
  };
  for (const UnusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    PdfFile f;
    f.add("<< /Type /Catalog /Pages 2 0 R " + c.catalog + " >>");
    f.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    f.add("<< /Type /Page /Parent 2 0 R " + c.page + " >>");
    for (const std::string& o : c.objects) f.add(o);
    auto a = analyze_pdf(f.build());
    ASSERT_TRUE(a.ok()) << a.error();
    // Ends the test on a mismatch, which keeps the accesses to unused_invoice below from reading
    // an empty optional.
    ASSERT_EQ(a->unused_invoice.has_value(), c.expected.has_value());
    // Rows without an expected report stop here, since one of them does have a usable invoice and
    // would fail the next check.
    if (!c.expected) continue;
    EXPECT_FALSE(a->invoice_attachment);
    EXPECT_EQ(a->unused_invoice->why, c.expected->why);
    EXPECT_EQ(a->unused_invoice->name, c.expected->name);
    EXPECT_EQ(a->unused_invoice->reason, c.expected->reason);
  }
}

// 256 MiB of decoded content in all: six files of 50 MiB, then a file too large on its own.
TEST(EmbeddedFiles, AllFilesTogetherAtMost256MiB) {
  // Five files make 250 MiB and fit; the sixth would make 300 MiB.
  const std::string fifty = flate_zeros(50u << 20);
  std::string names;
  std::vector<std::string> objects;
  for (int i = 0; i < 7; ++i) {
    // Specification and stream alternate: file 0 uses objects 3 and 4, file 6 uses 15 and 16.
    int spec = 3 + 2 * i;
    names += "(f" + std::to_string(i) + ") " + std::to_string(spec) + " 0 R ";
    objects.push_back(filespec("", spec + 1));
    objects.push_back(i < 6 ? file_stream(fifty, "/Filter /FlateDecode")
                            : file_stream(std::string((64u << 20) + 1, 'x')));
  }
  auto files = attachments(tree(names), objects);
  ASSERT_EQ(files.size(), 7u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(files[i].not_extracted, std::nullopt);
    EXPECT_EQ(files[i].size, 50u << 20);
  }
  EXPECT_EQ(files[5].not_extracted, kTotal);
  // Refused for the total, yet its size is the decoded 50 MiB and not the much smaller packed
  // length.
  EXPECT_EQ(files[5].size, 50u << 20);
  EXPECT_TRUE(files[5].data.empty());
  EXPECT_EQ(files[6].not_extracted, kTotal);  // in place of its own message
  EXPECT_EQ(files[6].size, (64u << 20) + 1);
}

// The name tree and /AF together give at most 500 file specifications; a single node or
// /AF alone cannot add more.
TEST(EmbeddedFiles, AtMost500FileSpecificationsFromAllSources) {
  // 400 entries in one name tree node, 200 more file specifications only in /AF.
  std::string names, af;
  std::vector<std::string> objects{file_stream("x")};  // object 3
  for (int i = 0; i < 600; ++i) {
    std::string ref = std::to_string(4 + i) + " 0 R ";
    // All 600 specifications share stream 3. They still count one by one, because each is an
    // object of its own.
    objects.push_back(filespec("", 3));
    if (i < 400) {
      names += "(n" + std::to_string(i) + ") " + ref;
    } else {
      af += ref;
    }
  }
  auto files = attachments(tree(names) + " /AF [" + af + "]", objects);
  // All 400 from the tree and the first 100 of the 200 in /AF.
  EXPECT_EQ(files.size(), 500u);
}

// Every node is read once: kids that repeat cannot multiply the work, and the depth is 16.
TEST(EmbeddedFiles, NameTreeNodesAreReadOnceUpToDepth16) {
  // The two depths on either side of the limit: a leaf at 16 is still read, one at 17 is not.
  for (int leaf_depth : {16, 17}) {
    SCOPED_TRACE(leaf_depth);
    // Object 3 the file specification, 4 its stream, 5 + d the node at depth d + 1.
    std::vector<std::string> objects{filespec("/UF (a.xml)", 4), file_stream("x")};
    for (int d = 1; d <= leaf_depth; ++d) {
      if (d == leaf_depth) {
        objects.push_back("<< /Names [(a) 3 0 R] >>");
        break;
      }
      // The node at depth d is object 4 + d, so its kid is 5 + d. For d = 1 that is object 5
      // pointing at object 6.
      std::string kid = std::to_string(5 + d) + " 0 R ";
      std::string kids;
      // Ten references to the same kid at every level give 10^16 paths from the root to a leaf at
      // depth 16, which could not be walked in time if repeated nodes were read again.
      for (int k = 0; k < 10; ++k) kids += kid;
      objects.push_back("<< /Kids [" + kids + "] >>");
    }
    std::string kids;
    for (int k = 0; k < 10; ++k) kids += "5 0 R ";
    auto start = std::chrono::steady_clock::now();
    // Written out because tree() can only make a node with /Names. This root has depth 0 and its
    // kid, object 5, depth 1.
    auto files = attachments("/Names << /EmbeddedFiles << /Kids [" + kids + "] >> >>", objects);
    EXPECT_EQ(files.size(), leaf_depth == 16 ? 1u : 0u);
    // A generous bound, meant to tell a walk over the nodes from a walk over the paths, not to
    // measure speed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

// Many file specifications of one stream: it is decoded once, whatever the outcome.
TEST(EmbeddedFiles, OneStreamIsDecodedOnce) {
  std::string names;
  // Far over the limit for one file, so decoding has to fail.
  std::vector<std::string> objects{file_stream(flate_zeros(256u << 20), "/Filter /FlateDecode")};
  for (int i = 0; i < 400; ++i) {
    objects.push_back(filespec("", 3));
    names += "(n" + std::to_string(i) + ") " + std::to_string(4 + i) + " 0 R ";
  }
  auto files = attachments(tree(names), objects);
  ASSERT_EQ(files.size(), 400u);
  // The message is the proof. Were the stream decoded anew for each specification, the failed
  // attempts would use up the 256 MiB and later files would report kTotal, as in the next test.
  for (const EmbeddedFile& f : files) EXPECT_EQ(f.not_extracted, kNotDecodable);
}

// Decoding stops once 256 MiB have been decoded, also when every file fails.
TEST(EmbeddedFiles, DecodingStopsAtTheTotal) {
  // One MiB over the limit for a single file, so each attempt to decode it fails.
  const std::string bomb = flate_zeros(65u << 20);
  std::string names;
  std::vector<std::string> objects;
  for (int i = 0; i < 6; ++i) {
    int spec = 3 + 2 * i;
    names += "(b" + std::to_string(i) + ") " + std::to_string(spec) + " 0 R ";
    objects.push_back(filespec("", spec + 1));
    objects.push_back(file_stream(bomb, "/Filter /FlateDecode"));
  }
  auto files = attachments(tree(names), objects);
  ASSERT_EQ(files.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    // Failed attempts count toward the total with the 64 MiB a file may have: 4 x 64 = 256, so
    // files 0 to 3 report their own failure and files 4 and 5 the total.
    EXPECT_EQ(files[i].not_extracted, i < 4 ? kNotDecodable : kTotal);
    // The stored length under both messages, as no file here was decoded in full.
    EXPECT_EQ(files[i].size, bomb.size());
  }
}

}  // namespace
