// The files of the public PDF/A test corpus in the sample folder: for each, the row that tests
// the file's clause must agree with the pass or fail that the README quotes from the file's
// outline. The rows test a fixed selection of the standard's requirements, so the files that
// test something outside that selection are listed with the reason; a change in the agreement
// either way fails the test. The figures are written to the test output.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/report/report_words.hpp"
#include "fakturo/testing/read_file.hpp"

namespace {

using fakturo::CheckStatus;
using fakturo::json_word;
using fakturo::test_io::read_file;

namespace fs = std::filesystem;

const fs::path kSamples = FAKTURO_SAMPLES_DIR;

// The row that tests a clause, by the clause's longest listed prefix. Where the rows put a
// subject under another clause than the corpus, the row that tests the subject is named.
struct ClauseRow {
  const char* clause;
  const char* row;
};
const ClauseRow kClauseRows[] = {
    {"6.1.5", "info"},      // the information dictionary against the XMP metadata
    {"6.1", "struct"},      //
    {"6.2.3", "color"},     //
    {"6.2.4.3", "color"},   // device colour spaces need the output intent
    {"6.2.8", "images"},    //
    {"6.2.9.3", "active"},  // PostScript XObjects count as active content
    {"6.2.9", "images"},    // form and reference XObjects
    {"6.2.11", "fonts"},    //
    {"6.3", "annots"},      //
    {"6.5.2", "annots"},    // trigger events of pages and annotations
    {"6.5", "active"},      //
    {"6.6", "xmp"},         //
    {"6.8", "files"},       //
    {"6.7.3", "xmp"},       // PDF/A-4 numbering: version identification
    {"6.9", "files"},       // PDF/A-4 numbering: embedded files
};

// "6-2-4-3-t01-fail-a.pdf" tests clause 6.2.4.3.
std::string clause_of(const std::string& file) {
  std::string clause = file.substr(0, file.find("-t"));
  for (char& c : clause) {
    if (c == '-') c = '.';
  }
  return clause;
}

std::string row_of(const std::string& clause) {
  std::string best, row;
  for (const ClauseRow& c : kClauseRows) {
    const std::string p = c.clause;
    if ((clause == p || clause.rfind(p + ".", 0) == 0) && p.size() > best.size()) {
      best = p;
      row = c.row;
    }
  }
  return row;
}

// The files on which the rows and the corpus part, and why.
const std::map<std::string, const char*> kKnownDisagreements = {
    {"6-1-2-t01-fail-a", "the header's version number is not tested"},
    {"6-1-2-t01-fail-c", "the header's version number is not tested"},
    {"6-1-2-t01-fail-d", "the header's version number is not tested"},
    {"6-1-2-t02-fail-d", "blank lines before the binary comment are allowed"},
    {"6-1-5-t01-pass-a", "the information dictionary must match the XMP metadata"},
    {"6-1-7-1-t01-fail-b", "the layout of the stream keywords is not tested"},
    {"6-1-7-1-t02-fail-a", "the layout of the stream keywords is not tested"},
    {"6-2-11-4-1-t02-fail-a", "the glyphs of embedded fonts are not tested"},
    {"6-2-11-4-1-t02-fail-c", "the glyphs of embedded fonts are not tested"},
    {"6-2-11-4-2-t01-fail-a", "the CharSet of embedded fonts is not tested"},
    {"6-2-3-t01-fail-b", "the ICC profile's content is not tested"},
    {"6-2-3-t02-fail-a", "a second output intent is not tested"},
    {"6-2-3-t03-fail-b", "the ICC profile's content is not tested"},
    {"6-2-4-3-t01-fail-b", "the colour model of the output intent is not tested"},
    {"6-2-4-3-t01-fail-j", "annotation appearances are not read as page content"},
    {"6-2-4-3-t01-fail-p", "the colour model of the output intent is not tested"},
    {"6-2-4-3-t01-fail-r", "the colour model of the output intent is not tested"},
    {"6-2-4-3-t01-fail-s", "the colour model of the output intent is not tested"},
    {"6-2-4-3-t01-fail-t", "the colour model of the output intent is not tested"},
    {"6-2-4-3-t02-fail-a", "the colour model of the output intent is not tested"},
    {"6-2-4-3-t02-fail-g", "the colour model of the output intent is not tested"},
    {"6-2-8-3-t03-fail-a", "JPEG 2000 data is not tested"},
    {"6-2-8-3-t04-fail-a", "JPEG 2000 data is not tested"},
    {"6-2-8-3-t05-fail-a", "JPEG 2000 data is not tested"},
    {"6-2-9-1-t01-fail-a", "/OPI is tested on images only"},
    {"6-2-9-1-t01-fail-c", "the form's PostScript stream fails the active row instead"},
    {"6-3-1-t01-fail-b", "annotation types are not tested"},
    {"6-3-1-t01-fail-c", "annotation types are not tested"},
    {"6-3-1-t01-fail-e", "annotation types are not tested"},
    {"6-3-3-t01-pass-a", "only /Rect [0 0 0 0] replaces the appearance"},
    {"6-5-1-t01-fail-l", "SetState is not among the forbidden action types"},
    {"6-5-1-t01-fail-m", "NOP is not among the forbidden action types"},
    {"6-5-2-t01-fail-a", "/AA of annotations is not tested"},
    {"6-6-2-1-t01-fail-b", "the attributes of the packet header are not tested"},
    {"6-6-2-1-t01-fail-c", "the attributes of the packet header are not tested"},
    {"6-6-4-t01-fail-b", "the identification is found by namespace, whatever its prefix"},
    {"6-8-t02-fail-a", "the file's place in an /AF array is not tested"},
    {"6-8-t02-fail-b", "the file's place in an /AF array is not tested"},
    {"6-8-t02-fail-d", "the file's place in an /AF array is not tested"},
    {"6-7-3-t01-fail-a", "an empty conformance counts as present"},
    {"6-7-3-t01-fail-c", "the conformance's value is not tested"},
    {"6-9-t01-fail-a", "an embedded file outside the name tree is not tested"},
};

struct CorpusFile {
  std::string path;  // relative to the sample folder
  bool pass = false;
};

// The README rows of pdf/pdfa3/: the path in the first cell, "expected pass" or "expected fail"
// in the last.
std::vector<CorpusFile> corpus_files() {
  std::vector<CorpusFile> files;
  std::istringstream readme(read_file(kSamples / "README.md"));
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("| pdf/pdfa3/", 0) != 0) continue;
    CorpusFile f;
    f.path = line.substr(2, line.find(" |", 2) - 2);
    const std::string status = line.substr(line.rfind("| ", line.size() - 3));
    const bool pass = status.find("expected pass") != std::string::npos;
    const bool fail = status.find("expected fail") != std::string::npos;
    EXPECT_NE(pass, fail) << line;
    f.pass = pass;
    files.push_back(f);
  }
  return files;
}

// Files testing PDF/A-2 carry part 2 in their XMP: that message alone does not fail their
// metadata row.
bool judged_pass(const fakturo::PdfaCheck& row, const std::string& path) {
  if (row.status == CheckStatus::ok) return true;
  return row.id == "xmp" && path.find("/PDF_A-2b/") != std::string::npos &&
         row.detail == "Die XMP-Daten kennzeichnen PDF/A-2, nicht PDF/A-3.";
}

TEST(PdfaCorpus, RowsAgreeWithTheExpectedResults) {
  const std::vector<CorpusFile> files = corpus_files();
  ASSERT_EQ(files.size(), 135u);
  std::map<std::string, std::pair<int, int>> per_row;  // agreeing, all
  int agreeing = 0;
  int own = 0, own_agreeing = 0;  // files whose clause number lies under the row's own clause
  std::map<std::string, std::string> disagreeing;  // file stem, what the row said
  for (const CorpusFile& f : files) {
    SCOPED_TRACE(f.path);
    const std::string name = fs::path(f.path).stem().string();
    const std::string row_id = row_of(clause_of(name));
    ASSERT_FALSE(row_id.empty()) << "no row for clause " << clause_of(name);
    auto a = fakturo::analyze_pdf(read_file(kSamples / f.path));
    ASSERT_TRUE(a.ok()) << a.error();
    const fakturo::PdfaCheck* row = nullptr;
    for (const fakturo::PdfaCheck& c : a->pdfa_checks) {
      if (c.id == row_id) row = &c;
    }
    ASSERT_NE(row, nullptr);
    const bool agrees = judged_pass(*row, f.path) == f.pass;
    const std::string clause = clause_of(name);
    if (f.path.find("/PDF_A-4f/") == std::string::npos &&
        (clause == row->clause || clause.rfind(row->clause + ".", 0) == 0)) {
      ++own;
      own_agreeing += agrees ? 1 : 0;
    }
    auto& counts = per_row[row_id];
    ++counts.second;
    if (agrees) {
      ++agreeing;
      ++counts.first;
    } else {
      disagreeing[name] = std::string(json_word(row->status)) + ": " + row->detail;
    }
  }

  std::cout << "PDF/A corpus: " << agreeing << " of " << files.size()
            << " files agree with the expected result; " << own_agreeing << " of " << own
            << " whose clause number lies under the row's own clause\n";
  for (const auto& [row, counts] : per_row) {
    std::cout << "  " << row << ": " << counts.first << " of " << counts.second << "\n";
  }
  for (const auto& [name, said] : disagreeing) {
    EXPECT_TRUE(kKnownDisagreements.count(name)) << name << " newly disagrees: " << said;
  }
  for (const auto& [name, reason] : kKnownDisagreements) {
    EXPECT_TRUE(disagreeing.count(name)) << name << " now agrees (listed: " << reason << ")";
  }
}

// Hybrid invoices of the sample folder: the rows that fail, with their texts; all others pass.
struct HybridCase {
  const char* name;
  const char* path;
  std::map<std::string, std::string> failing;
};

const HybridCase kHybrids[] = {
    {"zugferd_2_2_info_package",
     "pdf/hybrid/zugferd-corpus/XML-Rechnung/FX/EN16931_Einfach.pdf",
     {}},
    {"zugferd_2_1_sample",
     "pdf/hybrid/zugferd-corpus/ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/"
     "zugferd_2p1_EN16931_Einfach.pdf",
     {}},
    // Reported valid PDF/A-3B by a PDF/A validator; its Producer differs between the
    // information dictionary and the XMP metadata, which the info row does not accept.
    {"reported_valid_pdfa_3b",
     "pdf/hybrid/zugferd-corpus/ZUGFeRDv2/correct/PHP__gpFacturX/"
     "sample_inofficial_20190125_atgp_factur-x_v_1_0.pdf",
     {{"info", "Hersteller: Info „FPDF 1.81“ ≠ XMP „FPDF“."}}},
    // Reported with a missing header comment, a missing /ID, DeviceRGB without an output
    // intent and a malformed XMP packet.
    {"reported_defects",
     "pdf/hybrid/zugferd-corpus/ZUGFeRDv2/fail/python-factur-x/python-factur-x.pdf",
     {{"struct",
       "Die Binär-Kennzeile nach dem Dateikopf fehlt. Die Dokument-ID (/ID im Trailer) fehlt."},
      {"info",
       "Erstellprogramm: Info „factur-x Python lib by Alexis de Lattre“ ≠ XMP „factur-x python "
       "lib by Alexis de Lattre“. Stichwörter steht im Info-Verzeichnis, fehlt aber in den "
       "XMP-Daten."},
      {"color",
       "Kein PDF/A-OutputIntent mit Farbprofil vorhanden – nötig, weil die Seiten "
       "geräteabhängige Farben verwenden (auch das voreingestellte Schwarz/Grau)."}}},
};

TEST(PdfaCorpus, HybridInvoices) {
  for (const HybridCase& c : kHybrids) {
    SCOPED_TRACE(c.name);
    auto a = fakturo::analyze_pdf(read_file(kSamples / c.path));
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_EQ(a->pdfa_checks.size(), 9u);
    std::map<std::string, std::string> failing;
    for (const fakturo::PdfaCheck& row : a->pdfa_checks) {
      if (row.status != CheckStatus::ok) failing[row.id] = row.detail;
    }
    EXPECT_EQ(failing, c.failing);
  }
}

}  // namespace
