// Whole report objects of the built program, compared byte for byte with goldens that were
// written from the behaviour the program must have, not taken from its output.
//
// Each golden is the pretty-printed form of the expected report, with the text report in a file
// of its own; the program's standard output must be exactly its compact form (sorted keys, no
// white space) and one line feed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "fakturo/testing/read_file.hpp"

namespace {

using fakturo::test_io::read_file;

namespace fs = std::filesystem;

struct ProgramRun {
  std::string out;
  int status = -1;
};

// Runs the program in `dir` with the arguments (already shell-quoted where needed).
ProgramRun run_in(const fs::path& dir, const std::string& args) {
  const std::string command =
      "cd '" + dir.string() + "' && '" FAKTURO_CHECK_BINARY "' " + args + " 2>/dev/null";
  ProgramRun r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 65536> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.out.append(buffer.data(), n);
  const int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// The golden report object; its "report" text stands beside it in "<name>.report.txt",
// written line by line, without a final line break.
std::string golden(const std::string& name) {
  const fs::path dir = fs::path(FAKTURO_TEST_DATA_DIR) / "reports";
  nlohmann::json report = nlohmann::json::parse(read_file(dir / name));
  report["report"] = read_file(dir / (fs::path(name).stem().string() + ".report.txt"));
  return report.dump() + "\n";
}

struct Case {
  const char* name;
  const char* golden;
  std::string dir;   // where the program runs
  std::string args;  // its arguments
  // What the golden pins, for the reader of a failure.
  const char* pins;
};

std::vector<Case> cases() {
  const std::string samples = FAKTURO_SAMPLES_DIR;
  const std::string data = FAKTURO_TEST_DATA_DIR;
  return {
      {"cen_ubl_example", "cen-ubl-example6.json", samples,
       "--json xml/ubl/cen-en16931/examples/ubl-tc434-example6.xml",
       "UBL EN 16931 core invoice: xml row 'UBL, XML-Datei', profile row with the label "
       "'EN 16931 · EN 16931 (COMFORT) · UBL', xsd row 'ok' 'Aufbau entspricht dem "
       "Schema UBL 2.1 Invoice', rules row 'ok' ('alle Regeln erfüllt' with the number of "
       "checks and the rule-set description); verdict 'passed' with the label 'E-Rechnung "
       "(EN 16931)'; only the plausibility 'OK' finding, so no 'Befunde' block; ruleSets with the "
       "EN 16931 description; invoice summary from the UBL "
       "reader (dates as written, seller VAT id from the VAT tax scheme, three lines)"},
      {"cen_cii_example", "cen-cii-example6.json", samples,
       "--json xml/cii/cen-en16931/examples/CII_example6.xml",
       "CII EN 16931 core invoice: syntax 'CII', standard 'ZUGFeRD / Factur-X' in the label, "
       "dates rewritten from format 102, VAT id from schemeID VA, totals as written; its "
       "xsi:schemaLocation names the namespace alone (an odd token count): the unpaired hint "
       "is ignored, so the xsd row is 'ok' 'Aufbau entspricht dem Schema UN/CEFACT CII D16B', "
       "only the plausibility 'OK' finding remains and the verdict is 'passed' with the label "
       "'E-Rechnung (EN 16931)'"},
      {"zugferd1_xml", "zugferd1-konik.json", samples,
       "--json xml/zugferd1/zugferd-corpus/ZUGFeRDv1/correct/Konik/"
       "acme_invoice-42_ZUGFeRD.ZUGFeRD-invoice.xml",
       "ZUGFeRD 1.0 BASIC: no xsd row, syntax shown 'CII (ZUGFeRD 1.0)', the ZUGFeRD 1.0 "
       "profile row, rules row 'skip' with the ZUGFeRD 1.0 note, verdict 'profile_not_checked' "
       "with the ZUGFeRD 1.0 part; findings PROFIL, ZF1 and the errors BR-13, BR-15 and "
       "FORMAT-DATE (delivery month 2014-12) graded to warnings with ' (ZUGFeRD 1.0)', each "
       "with its btLabel; the one line without id, net amount, price and VAT category (BR-21, "
       "BR-24, BR-26, BR-CO-4), BT-106 of 100 over no line amount (BR-CO-10), no VAT breakdown "
       "(BR-CO-18), no seller identifier (BR-CO-26) and payment means without code (BR-49), all "
       "graded, and the ungraded warning on the debited account 'DE01234..' (IBAN); label "
       "'ZUGFeRD 1.0 · BASIC · CII 1.0'"},
      {"not_an_invoice", "not-an-invoice.json", samples,
       "--json xml/other/zugferd-corpus/fatturaPA/official/valid/IT01234567890_FPR01.xml",
       "root FatturaElettronica: classified as XML by its extension, refused with the "
       "unknown-root message (local name and namespace), which is the xml row text, the "
       "'XML'/'Format' finding and the reason of 'xml_unreadable'; invoice and ruleSets null, "
       "title the file name"},
      {"not_well_formed", "not-well-formed.json", data, "--json not-well-formed.xml",
       "mismatched end tag: 'XML ist nicht wohlgeformt: ' with the parser's description "
       "(line, column, English message), verdict 'xml_unreadable'"},
      {"empty_a_xml", "empty-a-xml.json", "", "--json a.xml",
       "empty file a.xml: XML by its extension, unreadable ('no element found'), size 0 and "
       "the SHA-256 of the empty input"},
  };
}

class ReportGolden : public testing::TestWithParam<Case> {};

TEST_P(ReportGolden, WholeReportByteForByte) {
  const Case& c = GetParam();
  fs::path dir = c.dir;
  fs::path temp;
  if (c.dir.empty()) {
    temp = fs::temp_directory_path() / ("fakturo_golden_" + std::to_string(::getpid()));
    fs::create_directories(temp);
    std::ofstream(temp / "a.xml").close();
    dir = temp;
  }
  const ProgramRun r = run_in(dir, c.args);
  if (!temp.empty()) fs::remove_all(temp);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, golden(c.golden)) << "pins: " << c.pins;
}

INSTANTIATE_TEST_SUITE_P(Reports, ReportGolden, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
