// Runs the built program on prepared files and compares its whole standard output, its
// standard error and its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/sha256.hpp"
#include "fakturo/testing/read_file.hpp"

namespace {

using fakturo::test_io::read_file;

constexpr std::uint64_t kLimit = 268'435'456;  // 256 MiB

// What one run of the program left behind. The status is the exit status, or 128 plus the signal
// number when a signal ended the process.
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

// Opens, in the child, what the program gets as standard output.
using OpenStdout = int (*)();

// Owns one temporary folder for the whole suite, filled once and then only read by the rows. Each
// run writes its captured output to the same two files in it, so runs must follow one another and
// not overlap.
class CommandLine : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/fakturo_cli_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The marker has five bytes, so after 1019 fillers it ends exactly at byte 1024 and the file
    // must count as a PDF. In late.bin one filler more lets it end at 1025, and the file must be
    // refused. The same string is hashed below, so the file and its expected digest cannot drift
    // apart.
    const std::string early = std::string(1019, 'x') + "%PDF-";
    // This text is 38 bytes long, and the row for inv.pdf states that size literally; a changed
    // text needs a changed size there.
    const std::string invoice =
        "<Invoice xmlns=\"urn:example:not-ubl\"/>";  // an invoice root, yet unreadable
    const std::map<std::string, std::string> files = {
        {"a.xml", ""},
        {"b.xml", ""},
        {"a.txt", ""},
        {"early.bin", early},
        {"late.bin", std::string(1020, 'x') + "%PDF-"},
        {"two.pdf", "%PDF-1.7\n"},
        {"pdf.xml", "%PDF-1.4\n"},
        {"inv.pdf", invoice},
        {"bad.xml", "<x>\xff</x>"},
        {"sub/inner.xml", ""},
        {"empty.json", "[]"},
        {"ws.json", " \n[\"Seite 1\"]\r\n"},
        {"num.json", R"(["a",1])"},
        {"comma.json", R"(["a",])"},
        {"garbage.json", "[] x"},
        {"object.json", "{}"},
        {"Rechnung\xE4.xml", ""},  // a Latin-1 name, as old file servers write them
    };
    ::mkdir((dir_ + "/sub").c_str(), 0700);
    ::mkdir((dir_ + "/dir").c_str(), 0700);
    // The folder sub must exist by now, since a stream does not create folders. Each temporary
    // stream is closed at the end of its statement, so the content is on file before the next
    // step. Binary mode keeps the bytes as given.
    for (const auto& [name, content] : files) {
      std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
    }
    // The target is relative and is resolved from the folder of the link, so it names the a.xml
    // beside it.
    ASSERT_EQ(::symlink("a.xml", (dir_ + "/link.xml").c_str()), 0);
    // Nobody ever writes to these pipes. A plain blocking open for reading would wait for a writer
    // forever, so a program that opened them that way would hang the test instead of failing a
    // row.
    ASSERT_EQ(::mkfifo((dir_ + "/fifo.xml").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir_ + "/pages.fifo").c_str(), 0600), 0);
    // Sparse files: the size is real, the disk blocks are not.
    sparse("exact.xml", kLimit);
    // One byte over the limit is the smallest size that must be refused.
    sparse("over.xml", kLimit + 1);
    sparse("over.json", kLimit + 1);

    // Digests stand in the expected texts as names between @ signs and are filled in by expand
    // just before the comparison. The table of cases is built before this setup runs, so it cannot
    // hold these values itself. All but @ZEROS@ are computed from the fixture content; that one is
    // a fixed text, used by the row for exact.xml.
    vars_ = {
        {"@EMPTY@", base::sha256_hex("")},
        {"@EARLY@", base::sha256_hex(early)},
        {"@PDFXML@", base::sha256_hex("%PDF-1.4\n")},
        {"@INV@", base::sha256_hex(invoice)},
        {"@BAD@", base::sha256_hex("<x>\xff</x>")},
        {"@ZEROS@", "a6d72ac7690f53be6ae46ba88506bd97302a093f7108472bd9efc3cefda06484"},
    };
  }

  // Removes the folder with the pipes, the link and the large files in it.
  static void TearDownTestSuite() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Makes a file of the given size without writing its content: ftruncate extends the empty file,
  // and the added range reads as zero bytes.
  static void sparse(const std::string& name, std::uint64_t size) {
    int fd = ::open((dir_ + "/" + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }

  // Replaces every placeholder in its own copy of the text, so the table of cases stays unchanged.
  static std::string expand(std::string text) {
    for (const auto& [key, value] : vars_) {
      // The search starts from the front after each replacement. It ends because a digest consists
      // of hex digits and so never brings a new placeholder in.
      for (std::size_t p; (p = text.find(key)) != std::string::npos;)
        text.replace(p, key.size(), value);
    }
    return text;
  }

  // Runs the program in the fixture folder; standard output and error go to files, or
  // standard output to what `open_stdout` opens.
  static Outcome run(const std::vector<std::string>& args, OpenStdout open_stdout = nullptr) {
    // The folder path is absolute, so these paths mean the same file in the child after its chdir
    // and in the parent afterwards.
    const std::string out_path = dir_ + "/.stdout";
    const std::string err_path = dir_ + "/.stderr";
    ::unlink(out_path.c_str());
    // The child leaves only through execv or _exit. An ordinary exit would run the test program's
    // own exit handlers and flush its buffered output a second time.
    pid_t pid = ::fork();
    if (pid == 0) {
      // The rows name their files relative to the fixture folder, and the report repeats those
      // paths, so the program must start there. Status 126 marks a failed preparation and 127 a
      // failed start; no row expects either, so both show up as a failure.
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      // Opened in the child, so the parent never holds a descriptor of the device or pipe under
      // test.
      int out = open_stdout ? open_stdout()
                            : ::open(out_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
      int err = ::open(err_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
      // Standard input is empty, so the result does not depend on the terminal or pipe the tests
      // were started with.
      int in = ::open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || in < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      std::vector<char*> argv;
      // The path is resolved after the chdir, so a relative one would be looked up in the fixture
      // folder.
      std::string binary = FAKTURO_CHECK_BINARY;
      argv.push_back(binary.data());
      // execv wants pointers to writable characters, while args is const. The copy is complete
      // before the first pointer is taken and is not resized afterwards, so the pointers stay
      // valid until the call.
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      // The null pointer ends the list; without it execv would read past the last argument.
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
    Outcome o;
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // A process ended by SIGPIPE would give 128 + 13 = 141, which cannot be mistaken for the
    // statuses 0, 1 and 2 of the program.
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    // With a special standard output there is no captured file: the old one was unlinked and the
    // child did not create a new one.
    o.out = open_stdout ? "" : read_file(out_path);
    o.err = read_file(err_path);
    return o;
  }

  static inline std::string dir_;
  static inline std::map<std::string, std::string> vars_;
};

// One row: the arguments after the program name and the complete expected answer. The expected
// text may contain placeholders and must pass through expand before it is compared.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string out;  // whole standard output without the final line feed
  int status;
};

const std::string kUsageLine =
    "Aufruf: fakturo_check --json [--xml] [--pages <seiten.json>] [--name <anzeigename>]... "
    "<datei> [<datei2>] | --version";
// Built from kUsageLine, which must stay above it: constants in one source file are initialised
// from top to bottom. The same order matters for the other composed texts further down.
const std::string kUsageError = "{\"core\":\"v1.0.4\",\"error\":\"" + kUsageLine + "\"}";

// Inserts the message as it is, without JSON escaping. It suits messages that have no quotation
// mark, backslash or control character.
std::string error_object(const std::string& message) {
  return "{\"core\":\"v1.0.4\",\"error\":\"" + message + "\"}";
}

// The keys stand in byte order because the JSON library sorts object keys when it writes them. The
// order in which version_object lists them has no effect on the output.
const std::string kVersion =
    "{\"core\":\"v1.0.4\","
    "\"en16931\":\"EN 16931 Validation Artefacts 1.3.15 (CEN/TC 434)\","
    "\"program\":\"fakturo_check\","
    "\"ruleSet\":\"XML-Schemaprüfung (UBL 2.1 bzw. UN/CEFACT CII D16B – ohne "
    "profilspezifische FeRD-Schemata); eigene Ausführung der veröffentlichten "
    "Schematron-Regeln EN 16931 1.3.15 (CEN) und XRechnung 2.5.0 für XRechnung 3.0.2 (KoSIT) "
    "– in Sonderfällen sind Abweichungen vom offiziellen Validator möglich; bei "
    "ZUGFeRD/Factur-X Teilprüfung ausgewählter PDF/A-3-Anforderungen (ISO 19005-3); ergänzt "
    "um HOLVIK-Plausibilitätsprüfungen\","
    "\"scope\":\"Maßgeblich sind nur die hier als ausgeführt aufgeführten Prüfungen und "
    "Regelstände. Das Ergebnis bestätigt weder die inhaltliche Richtigkeit der Rechnung noch "
    "die Erbringung der Leistung oder die Berechtigung zum Vorsteuerabzug. Keine Steuer- oder "
    "Rechtsberatung.\","
    "\"xrechnung\":\"XRechnung-Schematron 2.5.0 für XRechnung 3.0.2 (KoSIT)\","
    "\"xsd\":\"XML-Schemata UBL 2.1 (OASIS) und UN/CEFACT CII D16B\"}";

// The same wording as ruleSet in kVersion, needed here on its own for the summary of each report.
// A change of the wording has to be made in both places.
const std::string kMethod =
    "XML-Schemaprüfung (UBL 2.1 bzw. UN/CEFACT CII D16B – ohne profilspezifische "
    "FeRD-Schemata); eigene Ausführung der veröffentlichten Schematron-Regeln EN 16931 1.3.15 "
    "(CEN) und XRechnung 2.5.0 für XRechnung 3.0.2 (KoSIT) – in Sonderfällen sind Abweichungen "
    "vom offiziellen Validator möglich; bei ZUGFeRD/Factur-X Teilprüfung ausgewählter "
    "PDF/A-3-Anforderungen (ISO 19005-3); ergänzt um HOLVIK-Plausibilitätsprüfungen";
const std::string kScope =
    "Maßgeblich sind nur die hier als ausgeführt aufgeführten Prüfungen und Regelstände. Das "
    "Ergebnis bestätigt weder die inhaltliche Richtigkeit der Rechnung noch die Erbringung der "
    "Leistung oder die Berechtigung zum Vorsteuerabzug. Keine Steuer- oder Rechtsberatung.";

// What the checks of a run say, by the verdict: the keys checks, findings, result and
// summary of the report. The fixtures are XML files that cannot be read and PDF files that
// cannot be analysed, so that the rows show the command line, not the checks behind it.
struct Verdict {
  // These four are finished JSON fragments that report inserts unchanged. The members below are
  // plain text, which text_report escapes as a whole.
  std::string checks, findings, result, summary;
  // The same, as the text report shows them: the result's title and text, the check lines
  // and the findings block (with its empty line before it).
  std::string title, text;
  // The findings block brings its own empty line and heading, so a run without findings leaves the
  // vector empty and no heading appears.
  std::vector<std::string> check_lines, finding_lines;
};

// An XML that the XML check cannot read, with the check's message.
Verdict xml_unreadable(const std::string& message) {
  // The message appears four times: as detail of the check, as message of the finding, and once
  // each in the check line and the finding line of the text report. The first two go into JSON
  // unescaped, so it must not need escaping. The values follow the order of the members of
  // Verdict, and swapping two strings would still compile.
  return {
      R"J([{"detail":")J" + message +
          R"J(","id":"xml","label":"Rechnungs-XML lesbar","status":"fail"}])J",
      R"J([{"layer":"Format","message":")J" + message + R"J(","rule":"XML","severity":"error"}])J",
      R"J({"code":"xml_unreadable","en16931Data":false,"fileCheckPassed":false,"scope":")J" +
          kScope +
          R"J(","status":"invalid","text":"Die Rechnungs-XML ist fehlerhaft oder hat kein unterstütztes Format. Bitte beim Rechnungssteller eine korrekte E-Rechnung anfordern.","title":"Technische Prüfung: Rechnungs-XML nicht lesbar","xmlCheckPassed":false})J",
      R"J({"errors":1,"infos":0,"ruleSet":")J" + kMethod + R"J(","status":"error","warnings":0})J",
      "Technische Prüfung: Rechnungs-XML nicht lesbar",
      "Die Rechnungs-XML ist fehlerhaft oder hat kein unterstütztes Format. Bitte beim "
      "Rechnungssteller eine korrekte E-Rechnung anfordern.",
      {"  [FEHLER] Rechnungs-XML lesbar – " + message},
      {"", "Befunde (1):", "  - [Fehler] XML: " + message}};
}
const Verdict kEmptyXml =
    xml_unreadable("XML ist nicht wohlgeformt: line 1, column 1: no element found");
// The fixtures are a header line without any object: the PDF reader finds no trailer.
const std::string kPdfError =
    "PDF kann nicht gelesen werden: Die Datei ist beschädigt oder unvollständig, zum Beispiel "
    "abgeschnitten (technische Meldung: unable to find trailer dictionary while recovering "
    "damaged file).";
// The value of the key pdf when reading failed: the reason is given and info is null. Reports
// without a PDF have null for the whole key instead.
const std::string kPdfUnread = R"({"error":")" + kPdfError + R"(","info":null})";
// A PDF that could not be read says so and why, and nothing of its content.
const std::string kPdfUnreadableText =
    kPdfError +
    " Der Inhalt der Datei wurde daher nicht geprüft; ob sie strukturierte Rechnungsdaten "
    "enthält, ist nicht bekannt. Bitte beim Rechnungssteller eine lesbare Datei anfordern.";
// An unreadable PDF appears as a failed check and not as a finding. Findings are therefore an
// empty array and the summary counts 0 errors with status ok, although the result itself is
// invalid. The last, empty initialiser leaves the findings block out of the text report.
const Verdict kUnreadablePdf = {
    R"J([{"detail":")J" + kPdfError +
        R"J(","id":"xml","label":"Strukturierte Rechnungsdaten (XML)","status":"fail"}])J",
    "[]",
    R"J({"code":"no_einvoice","en16931Data":false,"fileCheckPassed":false,"scope":")J" + kScope +
        R"J(","status":"invalid","text":")J" + kPdfUnreadableText +
        R"J(","title":"Technische Prüfung: PDF-Datei nicht lesbar","xmlCheckPassed":false})J",
    R"J({"errors":0,"infos":0,"ruleSet":")J" + kMethod + R"J(","status":"ok","warnings":0})J",
    "Technische Prüfung: PDF-Datei nicht lesbar",
    kPdfUnreadableText,
    {"  [FEHLER] Strukturierte Rechnungsdaten (XML) – " + kPdfError},
    {}};
// The inner quotation marks belong to the value: it is a complete JSON string, so the same
// parameter can also take the word null. This note is expected for Rechnung.PDF with rechnung.xml,
// names that agree apart from case and extension.
const std::string kSameStem =
    R"("PDF und XML aufgrund des Dateinamens zusammen angezeigt; Zusammengehörigkeit nicht bestätigt")";
// Expected for a.xml with early.bin, whose names differ before the extension.
const std::string kOtherStems =
    R"("PDF und XML gemeinsam geöffnet und zusammen angezeigt; Zusammengehörigkeit nicht bestätigt")";

// The text report of a run without invoice data and without comparison, as a JSON string.
std::string text_report(const Verdict& v, const std::string& files, const std::string& pair_note) {
  // The file items arrive as JSON objects joined by commas. Brackets around them make an array, so
  // one file and a pair take the same path; a pair gives "Rechnung.PDF + rechnung.xml".
  // Placeholders do no harm to the parsing, because they stand inside strings.
  std::string names;
  for (const nlohmann::json& f : nlohmann::json::parse("[" + files + "]")) {
    if (!names.empty()) names += " + ";
    names += f["name"].get<std::string>();
    if (f["source"] == "embedded") names += " (eingebettet)";
  }
  std::vector<std::string> lines = {
      "HOLVIK PDF – E-Rechnungsprüfung (Prüfkern HOLVIK | E-Rechnung v1.0.4) – Prüfbericht", "",
      "Datei:      " + names};
  // Parsing turns the word null into a JSON null, which is no string, so a run with a single file
  // gets no note line.
  const nlohmann::json note = nlohmann::json::parse(pair_note);
  if (note.is_string()) lines.push_back("Hinweis:    " + note.get<std::string>());
  // From here on the order of the insertions is the order of the report: result, checks, findings,
  // and the disclaimer at the end after an empty line.
  lines.insert(lines.end(), {"", "ERGEBNIS:   " + v.title, v.text, "", "Prüfpunkte:"});
  lines.insert(lines.end(), v.check_lines.begin(), v.check_lines.end());
  lines.insert(lines.end(), v.finding_lines.begin(), v.finding_lines.end());
  lines.insert(lines.end(), {"", kScope});
  std::string text;
  // The line feed goes before every line except the first, so the text does not end with one.
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  // Serialising adds the outer quotation marks and escapes line feeds and inner quotation marks,
  // while umlauts stay as UTF-8. The result can be inserted into the report as it stands.
  return nlohmann::json(text).dump();
}

// The whole report object of a run, its keys in byte order.
std::string report(const Verdict& v, const std::string& files, const std::string& kind,
                   const std::string& pair_note, const std::string& pdf, const std::string& title,
                   const std::string& xml_text = "") {
  // An empty xml_text means that the key xmlText is absent. For a key with an empty text the
  // caller passes the two quotation marks of an empty JSON string, as the row with --xml on an
  // empty file does. The title is inserted unescaped.
  return R"({"checks":)" + v.checks + R"(,"compare":null,"compareView":null,"files":[)" + files +
         R"(],"findings":)" + v.findings + R"(,"invoice":null,"kind":")" + kind +
         R"(","pairNote":)" + pair_note + R"(,"pdf":)" + pdf +
         R"(,"program":{"core":"v1.0.4","name":"fakturo_check"},"report":)" +
         text_report(v, files, pair_note) + R"(,"result":)" + v.result +
         R"(,"ruleSets":null,"summary":)" + v.summary + R"(,"title":")" + title + "\"" +
         (xml_text.empty() ? "" : R"(,"xmlText":)" + xml_text) + "}";
}

// The report of an XML-only run.
std::string xml_report(const std::string& file_item, const std::string& title,
                       const std::string& xml_text = "", const Verdict& verdict = kEmptyXml) {
  // No pairing note and no PDF part, so both keys are null.
  return report(verdict, file_item, "xml", "null", "null", title, xml_text);
}

// The report of a PDF-only run.
std::string pdf_report(const std::string& file_item, const std::string& title) {
  // Here the pdf key holds an object with the error, while the pairing note stays null.
  return report(kUnreadablePdf, file_item, "pdf", "null", kPdfUnread, title);
}

// The item for a.xml named directly on the command line, where name and path agree. Rows that give
// the file a --name need their own item, because path is then null.
const std::string kEmptyA =
    R"({"name":"a.xml","path":"a.xml","sha256":"@EMPTY@","size":0,"source":"file"})";
// The size is that of the fixture: 1019 fillers and 5 marker bytes.
const std::string kEarlyItem =
    R"({"name":"early.bin","path":"early.bin","sha256":"@EARLY@","size":1024,"source":"file"})";

// Rows can be added freely, since each runs in a process of its own. Where an error states a
// column, it is the 1-based place of the first fault: in ["a",1] the digit is character 6, in [] x
// the letter is character 4. A report of an unreadable invoice still ends with status 0, because
// the report was delivered; 1 stands for an unusable input and 2 for wrong usage. The file of
// exactly 256 MiB shows two limits: it is accepted as input, and then the XML check refuses it
// with a message of its own.
const Case kCases[] = {
    // Options and their order.
    {"no_arguments", {}, kUsageError, 2},
    {"version", {"--version"}, kVersion, 0},
    {"version_then_unknown_option", {"--version", "--bogus"}, kVersion, 0},
    {"unknown_option_then_version", {"--bogus", "--version"}, kUsageError, 2},
    {"options_are_case_sensitive", {"--Version"}, kUsageError, 2},
    {"double_dash_alone", {"--", "a.xml"}, kUsageError, 2},
    {"help_with_three_files", {"-h", "x", "y", "z"}, kUsageLine, 0},
    {"help_after_missing_file", {"missing.xml", "--help"}, kUsageLine, 0},
    {"single_dash_is_a_file", {"-x"}, error_object("-x: No such file or directory"), 1},
    {"empty_argument_is_a_file", {""}, error_object(": No such file or directory"), 1},
    {"name_without_value", {"a.xml", "--name"}, kUsageError, 2},
    {"pages_without_value", {"a.xml", "--pages"}, kUsageError, 2},
    {"three_files_fail_before_opening", {"m1.xml", "m2.xml", "m3.xml"}, kUsageError, 2},
    {"only_options", {"--json", "--xml"}, kUsageError, 2},
    {"json_is_accepted", {"--json", "a.xml"}, xml_report(kEmptyA, "a.xml"), 0},
    {"name_takes_an_option_as_value",
     {"--name", "--xml", "a.xml"},
     xml_report(R"({"name":"--xml","path":null,"sha256":"@EMPTY@","size":0,"source":"file"})",
                "--xml"),
     0},
    // Any bytes name a file; the report shows each byte that is no UTF-8 as U+FFFD.
    {"latin1_file_name",
     {"Rechnung\xE4.xml"},
     xml_report("{\"name\":\"Rechnung\uFFFD.xml\",\"path\":\"Rechnung\uFFFD.xml\","
                "\"sha256\":\"@EMPTY@\",\"size\":0,\"source\":\"file\"}",
                "Rechnung\uFFFD.xml"),
     0},
    {"missing_file_not_utf8",
     {"\xff.xml"},
     error_object("\uFFFD.xml: No such file or directory"),
     1},
    {"name_value_not_utf8_each_byte_replaced",
     {"--name", "\xE2\x82(\xC3", "a.xml"},
     xml_report("{\"name\":\"\uFFFD\uFFFD(\uFFFD\",\"path\":null,"
                "\"sha256\":\"@EMPTY@\",\"size\":0,\"source\":\"file\"}",
                "\uFFFD\uFFFD(\uFFFD"),
     0},
    {"unknown_option_not_utf8", {"--x\xff", "a.xml"}, kUsageError, 2},
    {"version_before_non_utf8", {"--version", "\xff"}, kVersion, 0},

    // The page-text file.
    {"pages_missing_before_input_error",
     {"--pages", "nope.json", "missing.xml"},
     error_object("Seitentexte nicht lesbar: No such file or directory"),
     2},
    {"pages_number_in_array",
     {"--pages", "num.json", "a.xml"},
     error_object("Seitentexte nicht lesbar: expected a string at line 1 column 6"),
     2},
    {"pages_trailing_comma",
     {"--pages", "comma.json", "a.xml"},
     error_object("Seitentexte nicht lesbar: trailing comma before ']' at line 1 column 6"),
     2},
    {"pages_trailing_text",
     {"--pages", "garbage.json", "a.xml"},
     error_object("Seitentexte nicht lesbar: trailing characters after the array at line 1 "
                  "column 4"),
     2},
    {"pages_object",
     {"--pages", "object.json", "a.xml"},
     error_object("Seitentexte nicht lesbar: expected '[' at line 1 column 1"),
     2},
    {"pages_directory",
     {"--pages", "dir", "a.xml"},
     error_object("Seitentexte nicht lesbar: keine reguläre Datei"),
     2},
    {"pages_fifo_does_not_block",
     {"--pages", "pages.fifo", "a.xml"},
     error_object("Seitentexte nicht lesbar: keine reguläre Datei"),
     2},
    {"pages_over_256_mib",
     {"--pages", "over.json", "a.xml"},
     error_object("Seitentexte nicht lesbar: Datei ist größer als 256 MiB"),
     2},
    {"pages_empty_array", {"--pages", "empty.json", "a.xml"}, xml_report(kEmptyA, "a.xml"), 0},
    {"pages_white_space_around", {"--pages", "ws.json", "a.xml"}, xml_report(kEmptyA, "a.xml"), 0},
    {"pages_twice_only_last_read",
     {"--pages", "nope.json", "--pages", "empty.json", "a.xml"},
     xml_report(kEmptyA, "a.xml"),
     0},

    // Input files.
    {"empty_xml_by_extension", {"a.xml"}, xml_report(kEmptyA, "a.xml"), 0},
    {"empty_txt", {"a.txt"}, error_object("a.txt: Weder PDF noch Rechnungs-XML (UBL/CII)."), 1},
    {"missing_file", {"missing.xml"}, error_object("missing.xml: No such file or directory"), 1},
    {"file_below_a_file", {"a.xml/x.xml"}, error_object("a.xml/x.xml: Not a directory"), 1},
    {"directory", {"dir"}, error_object("dir ist keine Datei."), 1},
    {"fifo_does_not_block", {"fifo.xml"}, error_object("fifo.xml ist keine Datei."), 1},
    {"exactly_256_mib_accepted",
     {"exact.xml"},
     xml_report(
         R"({"name":"exact.xml","path":"exact.xml","sha256":"@ZEROS@","size":268435456,"source":"file"})",
         "exact.xml", "", xml_unreadable("XML-Datei ist zu groß (256 MB, Grenze 64 MB)")),
     0},
    {"over_256_mib", {"over.xml"}, error_object("over.xml ist zu groß (256 MB)."), 1},
    {"first_failure_ends_the_run",
     {"missing.xml", "dir"},
     error_object("missing.xml: No such file or directory"),
     1},
    {"symbolic_link_followed",
     {"link.xml"},
     xml_report(
         R"({"name":"link.xml","path":"link.xml","sha256":"@EMPTY@","size":0,"source":"file"})",
         "link.xml"),
     0},
    {"display_name_is_last_component",
     {"sub/inner.xml"},
     xml_report(
         R"({"name":"inner.xml","path":"sub/inner.xml","sha256":"@EMPTY@","size":0,"source":"file"})",
         "inner.xml"),
     0},
    {"name_belongs_to_file_wherever_it_stands",
     {"a.xml", "--name", "Shown.xml"},
     xml_report(R"({"name":"Shown.xml","path":null,"sha256":"@EMPTY@","size":0,"source":"file"})",
                "Shown.xml"),
     0},
    {"surplus_names_ignored",
     {"--name", "x.xml", "--name", "y", "a.xml"},
     xml_report(R"({"name":"x.xml","path":null,"sha256":"@EMPTY@","size":0,"source":"file"})",
                "x.xml"),
     0},
    {"name_in_message_path_for_extension",
     {"--name", "Anzeige.xml", "a.txt"},
     error_object("Anzeige.xml: Weder PDF noch Rechnungs-XML (UBL/CII)."),
     1},
    {"marker_ending_at_1024_is_pdf", {"early.bin"}, pdf_report(kEarlyItem, "early.bin"), 0},
    {"marker_at_1020_is_not",
     {"late.bin"},
     error_object("late.bin: Weder PDF noch Rechnungs-XML (UBL/CII)."),
     1},
    {"pdf_named_xml_is_pdf",
     {"pdf.xml"},
     pdf_report(
         R"({"name":"pdf.xml","path":"pdf.xml","sha256":"@PDFXML@","size":9,"source":"file"})",
         "pdf.xml"),
     0},
    {"invoice_named_pdf_is_xml",
     {"inv.pdf"},
     xml_report(R"({"name":"inv.pdf","path":"inv.pdf","sha256":"@INV@","size":38,"source":"file"})",
                "inv.pdf", "",
                xml_unreadable("Unbekanntes XML-Format: Wurzelelement <Invoice> im Namensraum "
                               "„urn:example:not-ubl“. Unterstützt werden UBL 2.1 "
                               "Invoice/CreditNote und UN/CEFACT CII.")),
     0},
    {"two_pdfs",
     {"early.bin", "two.pdf"},
     error_object("Bitte höchstens eine PDF und eine XML gemeinsam übergeben."),
     2},
    {"two_xmls",
     {"a.xml", "b.xml"},
     error_object("Bitte höchstens eine PDF und eine XML gemeinsam übergeben."),
     2},
    {"pair_with_same_stem",
     {"--name", "Rechnung.PDF", "--name", "rechnung.xml", "early.bin", "a.xml"},
     report(kEmptyXml,
            R"({"name":"Rechnung.PDF","path":null,"sha256":"@EARLY@","size":1024,"source":"file"},)"
            R"({"name":"rechnung.xml","path":null,"sha256":"@EMPTY@","size":0,"source":"file"})",
            "pair", kSameStem, kPdfUnread, "Rechnung.PDF"),
     0},
    {"pair_with_other_stems_pdf_listed_first",
     {"a.xml", "early.bin"},
     report(kEmptyXml, kEarlyItem + "," + kEmptyA, "pair", kOtherStems, kPdfUnread, "early.bin"),
     0},
    {"xml_text_of_empty_file", {"--xml", "a.xml"}, xml_report(kEmptyA, "a.xml", R"("")"), 0},
    {"xml_text_never_invalid_utf8",
     {"--xml", "bad.xml"},
     xml_report(R"({"name":"bad.xml","path":"bad.xml","sha256":"@BAD@","size":8,"source":"file"})",
                "bad.xml", "\"<x>\xEF\xBF\xBD</x>\"",
                xml_unreadable("Die Datei ist kein gültiges UTF-8.")),
     0},
};

// Where two texts part, with some context of each: whole reports are long.
std::string first_difference(const std::string& got, const std::string& want) {
  // Ends at the first differing byte, or at the end of the shorter text when that is the beginning
  // of the longer one.
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  // Up to 60 bytes before the difference are shown. For a difference at byte 200 the excerpt
  // covers bytes 140 to 299. The start never lies beyond the end of either text, so substr cannot
  // throw.
  std::size_t from = i < 60 ? 0 : i - 60;
  return "differs at byte " + std::to_string(i) + "\n  got:  ..." + got.substr(from, 160) +
         "\n  want: ..." + want.substr(from, 160);
}

// Compares every byte of the output, so a changed key order, wording or stray line fails the row.
TEST_F(CommandLine, WholeOutputAndStatus) {
  for (const Case& c : kCases) {
    Outcome o = run(c.args);
    // The single line feed is added here for all rows. A missing one, or a second document after
    // the first, makes the texts differ.
    const std::string want = expand(c.out) + "\n";
    // Compared as a truth value, because an equality check would print both complete reports on
    // failure. The expectations do not stop the loop, so one run of the test lists every failing
    // row.
    EXPECT_TRUE(o.out == want) << c.name << ": " << first_difference(o.out, want);
    EXPECT_EQ(o.status, c.status) << c.name;
    // Errors of usage and input are answered on standard output, so standard error must stay empty
    // in these rows too.
    EXPECT_EQ(o.err, "") << c.name;
  }
}

// Standard output that takes nothing: a full device, a pipe whose reader has gone. The run
// ends with status 1 and one line on standard error, also for the answers before any check,
// and SIGPIPE does not end it silently.
int full_device() { return ::open("/dev/full", O_WRONLY); }
// With the only read end closed, the first write fails with a broken pipe. On failure it returns
// -1, which run treats like any other failed open and answers with status 126.
int pipe_without_reader() {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  ::close(ends[0]);
  // The write end stays open for the program, which gets it as standard output.
  return ends[1];
}

// One answer of the program and the output that refuses it. The function is called in the child,
// once per run.
struct LostOutputCase {
  const char* name;
  OpenStdout open_stdout;
  std::vector<std::string> args;
  int ok_status;  // the status when the output is written
  // The operating system's wording for the failed write, expected at the end of the line on
  // standard error.
  const char* system_text;
};

// Covers each kind of answer, since each has to notice the lost output: report, version, usage
// line, error object and usage error.
TEST_F(CommandLine, OutputThatCannotBeWrittenEndsWithStatusOne) {
  const LostOutputCase cases[] = {
      {"report on a full device", full_device, {"a.xml"}, 0, "No space left on device"},
      {"version on a full device", full_device, {"--version"}, 0, "No space left on device"},
      {"usage line on a full device", full_device, {"--help"}, 0, "No space left on device"},
      {"report into a closed pipe", pipe_without_reader, {"early.bin"}, 0, "Broken pipe"},
      {"error object into a closed pipe", pipe_without_reader, {"missing.xml"}, 1, "Broken pipe"},
      {"usage error into a closed pipe", pipe_without_reader, {}, 2, "Broken pipe"},
  };
  for (const LostOutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same arguments first run with a working output. This proves that a status of 0 or 2
    // turns into 1 because of the lost output. For the missing file both statuses are 1, so there
    // only the line on standard error tells the runs apart.
    ASSERT_EQ(run(c.args).status, c.ok_status);
    const Outcome o = run(c.args, c.open_stdout);
    EXPECT_EQ(o.status, 1);
    // The whole of standard error is compared: exactly one line, with nothing from a second report
    // of the same failure.
    EXPECT_EQ(o.err,
              std::string("fakturo_check: Standardausgabe konnte nicht geschrieben werden: ") +
                  c.system_text + "\n");
  }
}

}  // namespace
