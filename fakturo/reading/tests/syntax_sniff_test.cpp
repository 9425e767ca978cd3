/*
 * Checks that the syntax of an invoice is told from the name of its root element, on raw bytes
 * that may be cut short or badly encoded. Each test sends its bytes through one helper, which
 * turns the optional code into text, so that a refusal compares like any other result.
 * Hand-written prologs come first, then the edge of the search window, then the sample files on
 * disk, whose expected codes come from the recorded root elements.
 */
#include "fakturo/reading/syntax_sniff.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace fakturo {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// An empty optional becomes "none", so the tables and maps below can hold a refusal as plain text
// next to the real codes.
std::string sniffed(std::string_view bytes) {
  auto code = sniff_syntax(bytes);
  return code ? std::string(syntax_code_text(*code)) : "none";
}

TEST(SniffSyntax, Table) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* code;
  };
  // The UTF-16 row needs the s suffix: its text holds NUL bytes, and a plain literal would end at
  // the first of them. In the row "<!--><Invoice>" the two dashes of the opening do not count for
  // the close as well, so the comment stays open and hides the root.
  const Case cases[] = {
      {"declaration, comment, prefixed UBL root",
       "<?xml version=\"1.0\"?>\n<!-- x > y -->\n<ubl:Invoice xmlns:ubl=\"u\">", "UBL"},
      {"CreditNote", "<CreditNote xmlns=\"x\"></CreditNote>", "UBL-CN"},
      {"self-closing CII root", "<rsm:CrossIndustryInvoice/>", "CII"},
      {"CII root with attributes on a new line", "<CrossIndustryInvoice\n xmlns=\"a\">", "CII"},
      {"ZUGFeRD 1.0 root with any prefix", "<foo:CrossIndustryDocument xmlns:foo=\"bar\">", "ZF1"},
      {"byte-order mark and blanks", "\xEF\xBB\xBF \r\n\t<Invoice>", "UBL"},
      {"UTF-16 little endian", "\xFF\xFE<\0I\0n\0v\0o\0i\0c\0e\0>\0"s, "UBL"},
      {"no-break space and U+FEFF inside the prolog", "\xC2\xA0\xEF\xBB\xBF<Invoice>", "UBL"},
      {"processing instructions and comments repeated", "<?a?><!--b--><?c d?>  <!-- e --><Invoice>",
       "UBL"},
      {"latin1 bytes in a comment", "<?xml encoding=\"latin1\"?><!-- \xE4 --><Invoice>", "UBL"},
      {"invalid UTF-8 undeclared still sniffed", "<!-- \xFF --><Invoice>", "UBL"},
      // The bytes after the root's start tag do not change what it is named.
      {"latin1 bytes after the root", "<?xml encoding=\"latin1\"?><Invoice><a>\xE4</a>", "UBL"},
      {"invalid UTF-8 after the root", "<CrossIndustryInvoice>\xFF\xFE", "CII"},
      {"UTF-16 mark before an ASCII root", "\xFF\xFE<Invoice>", "none"},
      {"latin1 byte in the root's prefix", "<?xml encoding=\"latin1\"?><p\xE4:Invoice>", "UBL"},
      {"root named beyond ASCII", "<Invoic\xC3\xA9>", "none"},
      {"extra leading angle brackets", "<<Invoice>", "UBL"},
      {"document type declaration", "<?xml version=\"1.0\"?><!DOCTYPE Invoice><Invoice>", "none"},
      {"unterminated comment", "<!-- <Invoice>", "none"},
      {"unterminated declaration", "<?xml version=\"1.0\" <Invoice>", "none"},
      {"comment close needs its own dashes", "<!--><Invoice>", "none"},
      {"no closing bracket", "<Invoice", "none"},
      {"other root", "<Order xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Order-2\">",
       "none"},
      {"case matters", "<invoice>", "none"},
      {"prefix only", "<a:b:Invoice>", "UBL"},
      {"empty", "", "none"},
      {"single character", "<", "none"},
      {"PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(sniffed(c.bytes), c.code) << c.name;
}

TEST(SniffSyntax, LooksAtTheFirstMebibyteOnly) {
  // The comment alone is kSniffWindow + 7 bytes long, so the root starts behind the window. In the
  // second text the root starts at kSniffWindow - 13 and its 9 bytes end 4 bytes before the limit.
  const std::string comment = "<!--" + std::string(kSniffWindow, 'x') + "-->";
  EXPECT_EQ(sniffed(comment + "<Invoice>"), "none");
  const std::string near = "<!--" + std::string(kSniffWindow - 20, 'x') + "--><Invoice>";
  EXPECT_EQ(sniffed(near), "UBL");
  // A window that cuts a multi-byte character still gives a text.
  std::string cut = "<Invoice><a>" + std::string(kSniffWindow - 13, 'x') + "\xE2\x82\xAC";
  // The 12 bytes of the two tags and the filler make kSniffWindow - 1 bytes, so the window holds
  // just the first of the euro sign's three bytes.
  EXPECT_EQ(sniffed(cut), "UBL");
}

std::string read_prefix(const fs::path& p, std::size_t max) {
  std::ifstream in(p, std::ios::binary);
  std::string s(max, '\0');
  in.read(s.data(), static_cast<std::streamsize>(max));
  // Cuts the buffer to the bytes really read; a file shorter than max would otherwise end in NUL
  // padding.
  s.resize(static_cast<std::size_t>(in.gcount()));
  return s;
}

// Every XML sample gives the code of the root element that the recorded outcomes name, and
// that code agrees with the sample's folder.
TEST(SniffSyntax, EverySampleXml) {
  const fs::path samples = FAKTURO_SAMPLES_DIR;
  std::ifstream in(samples / "expected" / "rules.json");
  ASSERT_TRUE(in) << "rules.json not found";
  const nlohmann::json rules = nlohmann::json::parse(in);
  const std::map<std::string, std::string> by_root = {
      {"Invoice", "UBL"},
      {"CreditNote", "UBL-CN"},
      {"CrossIndustryInvoice", "CII"},
      {"CrossIndustryDocument", "ZF1"},
  };
  const std::map<std::string, std::string> by_folder_syntax = {
      {"ubl-invoice", "UBL"}, {"ubl-creditnote", "UBL-CN"},  {"cii-d16b", "CII"},
      {"zugferd1", "ZF1"},    {"cen-unit-test-set", "none"},
  };
  std::size_t checked = 0;
  for (const auto& e : fs::recursive_directory_iterator(samples / "xml")) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), samples).generic_string();
    // The const operator[] used next must not be given an absent key, so a sample without a record
    // stops the test here.
    ASSERT_TRUE(rules.contains(rel)) << rel;
    const nlohmann::json& r = rules[rel];
    const std::string root = r["root"].get<std::string>();
    // Drops a namespace written in braces: "{urn:x}Invoice" gives "Invoice". Without a brace, npos
    // + 1 wraps to 0 and the whole name stays.
    const std::string local = root.substr(root.find('}') + 1);
    const auto known = by_root.find(local);
    const std::string expected = known == by_root.end() ? "none" : known->second;
    const std::string syntax = r["syntax"].get<std::string>();
    if (by_folder_syntax.count(syntax)) {
      EXPECT_EQ(by_folder_syntax.at(syntax), expected) << rel;
    }
    // Hands over up to twice the window, so that with a large sample the sniffer has to apply its
    // own limit.
    EXPECT_EQ(sniffed(read_prefix(e.path(), 2 * kSniffWindow)), expected) << rel;
    ++checked;
  }
  // The loop passes when it finds no files, so the count guards against an empty or shrunken
  // sample folder.
  EXPECT_GE(checked, 335u);
}

TEST(SniffSyntax, NoSamplePdfIsAnXml) {
  const fs::path pdfs = fs::path(FAKTURO_SAMPLES_DIR) / "pdf";
  std::size_t checked = 0;
  for (const auto& e : fs::recursive_directory_iterator(pdfs)) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(sniffed(read_prefix(e.path(), kSniffWindow)), "none") << e.path();
    ++checked;
  }
  EXPECT_GT(checked, 200u);
}

}  // namespace
}  // namespace fakturo
