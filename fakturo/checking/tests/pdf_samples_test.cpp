// Every hybrid PDF of the sample folder against the columns its README measured with pdfinfo,
// pdfdetach and an XMP script: version, pages, encryption, embedded file names, the PDF/A
// identification and the ZUGFeRD / Factur-X properties; the chosen invoice attachment must be
// the file the XMP names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/sha256.hpp"
#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/testing/read_file.hpp"

namespace {

using fakturo::test_io::read_file;

namespace fs = std::filesystem;

const fs::path kSamples = FAKTURO_SAMPLES_DIR;

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

// Cells of a Markdown table row; "\|" is a bar inside a cell.
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  std::string cell;
  for (size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (row[i] == '|') {
      out.push_back(trim(cell));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return out;
}

std::vector<std::string> split(const std::string& s, std::string_view sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (size_t hit; (hit = s.find(sep, pos)) != std::string::npos; pos = hit + sep.size()) {
    out.push_back(trim(s.substr(pos, hit - pos)));
  }
  out.push_back(trim(s.substr(pos)));
  return out;
}

// "-" or nothing in a column means the property is absent.
std::optional<std::string> column_value(const std::string& s) {
  if (s.empty() || s == "-") return std::nullopt;
  return s;
}

std::string show(const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : "none"; }

struct Expected {
  std::string file;
  std::string version;
  std::uint64_t pages = 0;
  bool encrypted = false;
  std::vector<std::string> attachments;
  std::optional<std::string> pdfa_part, pdfa_conformance;
  // One entry per extension namespace the README found, "|"-separated there.
  std::vector<std::optional<std::string>> level, file_name, version_text;
  std::vector<std::string> namespaces;
};

std::vector<Expected> hybrid_rows() {
  std::vector<Expected> rows;
  std::istringstream readme(read_file(kSamples / "README.md"));
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("| pdf/hybrid/", 0) != 0) continue;
    std::vector<std::string> c = cells(line);
    Expected e;
    e.file = c[0];
    std::vector<std::string> doc = split(c[4], " / ");  // "1.4 / 3 p. / enc: no"
    e.version = doc[0];
    e.pages = std::stoull(doc[1]);
    e.encrypted = doc[2] == "enc: yes";
    if (c[5] != "none") e.attachments = split(c[5], ", ");
    std::vector<std::string> id = split(c[6], " / ");  // "3 / B"
    e.pdfa_part = column_value(id[0]);
    if (id.size() > 1) e.pdfa_conformance = column_value(id[1]);
    // "EN 16931 / factur-x.xml / v1.0 (urn:...#)", alternatives joined by " | ".
    std::string fx = c[7];
    if (!fx.empty()) {
      size_t open = fx.rfind(" (");
      std::string namespaces = fx.substr(open + 2, fx.size() - open - 3);
      std::vector<std::string> parts = split(fx.substr(0, open), " / ");
      for (auto& p : {std::pair{&e.level, 0}, {&e.file_name, 1}, {&e.version_text, 2}}) {
        for (const std::string& alt : split(parts[p.second], " | ")) {
          std::optional<std::string> v = column_value(alt);
          if (v && p.second == 2 && v->front() == 'v') v->erase(0, 1);
          p.first->push_back(v);
        }
      }
      e.namespaces = split(namespaces, " | ");
    }
    rows.push_back(std::move(e));
  }
  return rows;
}

// Where the README's tools and the analysis' rules part, on purpose.
struct KnownDifference {
  const char* disagreement;
  const char* reason;
};
const KnownDifference kKnown[] = {
    // The ZUGFeRD 1.0 release candidate's namespace holds none of the words that mark an
    // extension schema ("crossindustrydocument", "factur-x", "zugferd").
    {"ZUGFeRDv1/correct/Mustangproject/MustangGnuaccountingBeispielRE-20140519_499.pdf: "
     "ConformanceLevel none",
     "namespace urn:ferd:pdfa:invoice:rc# is not recognised"},
    {"ZUGFeRDv1/correct/Mustangproject/MustangGnuaccountingBeispielRE-20140519_499.pdf: "
     "DocumentFileName none",
     "namespace urn:ferd:pdfa:invoice:rc# is not recognised"},
    {"ZUGFeRDv1/correct/Mustangproject/MustangGnuaccountingBeispielRE-20140519_499.pdf: "
     "Version none",
     "namespace urn:ferd:pdfa:invoice:rc# is not recognised"},
    {"ZUGFeRDv1/correct/Mustangproject/MustangGnuaccountingBeispielRE-20140519_499.pdf: "
     "namespace none",
     "namespace urn:ferd:pdfa:invoice:rc# is not recognised"},
    // /AF lists a second file specification of the same stream; pdfdetach reads only the
    // name tree, the analysis lists both.
    {"ZUGFeRDv2/fail/python-factur-x/python-factur-x.pdf: embedded files differ",
     "a file specification found only through /AF"},
};

template <class T>
bool one_of(const T& value, const std::vector<T>& options) {
  return std::find(options.begin(), options.end(), value) != options.end();
}

TEST(PdfSamples, HybridPdfsAgreeWithTheReadme) {
  std::vector<Expected> rows = hybrid_rows();
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSamples / "pdf" / "hybrid")) {
    if (entry.path().extension() == ".pdf") ++files;
  }
  ASSERT_GT(rows.size(), 0u);
  EXPECT_EQ(rows.size(), files) << "every sample PDF has a README row";

  std::vector<std::string> disagreements;
  for (const Expected& e : rows) {
    auto note = [&](const std::string& what) { disagreements.push_back(e.file + ": " + what); };
    auto analysis = fakturo::analyze_pdf(read_file(kSamples / e.file));
    if (!analysis) {
      note("not analysed: " + analysis.error());
      continue;
    }
    const fakturo::PdfAnalysis& a = *analysis;
    if (a.pdf_version != e.version) note("version " + a.pdf_version + ", README " + e.version);
    if (a.pages != e.pages) {
      note("pages " + std::to_string(a.pages) + ", README " + std::to_string(e.pages));
    }
    if (a.encrypted != e.encrypted) note("encryption differs");
    std::vector<std::string> names;
    for (const auto& f : a.attachments) names.push_back(f.name.value_or(""));
    if (names != e.attachments) note("embedded files differ");
    for (const auto& f : a.attachments) {
      if (f.not_extracted) note(f.name.value_or("") + " not extracted: " + *f.not_extracted);
    }
    if (a.pdfa_part != e.pdfa_part) note("pdfaid:part " + show(a.pdfa_part));
    if (a.pdfa_conformance != e.pdfa_conformance) {
      note("pdfaid:conformance " + show(a.pdfa_conformance));
    }
    if (!e.level.empty()) {
      if (!one_of(a.fx_conformance_level, e.level)) {
        note("ConformanceLevel " + show(a.fx_conformance_level));
      }
      if (!one_of(a.fx_document_file_name, e.file_name)) {
        note("DocumentFileName " + show(a.fx_document_file_name));
      }
      if (!one_of(a.fx_version, e.version_text)) note("Version " + show(a.fx_version));
      if (!a.fx_namespace || *a.fx_namespace != e.namespaces.front()) {
        note("namespace " + show(a.fx_namespace));
      }
      // The invoice is the file the XMP names under the first namespace.
      if (!a.invoice_attachment) {
        note("no invoice attachment chosen");
      } else if (a.attachments[*a.invoice_attachment].name != e.file_name.front()) {
        note("chosen " + a.attachments[*a.invoice_attachment].name.value_or(""));
      }
    }
    if (!a.xmp) note("no XMP packet");
  }
  std::vector<std::string> unexpected;
  for (const std::string& d : disagreements) {
    auto known = std::find_if(std::begin(kKnown), std::end(kKnown), [&](const KnownDifference& k) {
      return d.find(k.disagreement) != std::string::npos;
    });
    std::cout << "  disagreement: " << d;
    if (known != std::end(kKnown)) std::cout << " (known: " << known->reason << ")";
    std::cout << "\n";
    if (known == std::end(kKnown)) unexpected.push_back(d);
  }
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " unexpected disagreements";
  for (const KnownDifference& k : kKnown) {
    EXPECT_TRUE(std::any_of(
        disagreements.begin(), disagreements.end(),
        [&](const std::string& d) { return d.find(k.disagreement) != std::string::npos; }))
        << "no longer differs: " << k.disagreement;
  }
}

// The invoice XML the analysis takes out of each hybrid PDF is byte for byte the file that
// pdfdetach saves, so a run on the PDF alone checks exactly the XML a user would extract.
TEST(PdfSamples, InvoiceAttachmentIsWhatPdfdetachSaves) {
  if (std::system("command -v pdfdetach >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pdfdetach not installed";
  }
  // One name per process: test runs of other checkouts share the temporary folder.
  const fs::path out =
      fs::path(testing::TempDir()) / ("pdfdetach-invoice-" + std::to_string(::getpid()) + ".xml");
  size_t compared = 0;
  for (const Expected& e : hybrid_rows()) {
    SCOPED_TRACE(e.file);
    auto analysis = fakturo::analyze_pdf(read_file(kSamples / e.file));
    ASSERT_TRUE(analysis.ok());
    if (!analysis->invoice_attachment) continue;
    const fakturo::EmbeddedFile& xml = analysis->attachments[*analysis->invoice_attachment];
    // pdfdetach numbers the files as it lists them, which the README's column records.
    auto listed = std::find(e.attachments.begin(), e.attachments.end(), xml.name.value_or(""));
    ASSERT_NE(listed, e.attachments.end());
    fs::remove(out);
    std::string command = "pdfdetach -save " + std::to_string(listed - e.attachments.begin() + 1) +
                          " -o '" + out.string() + "' '" + (kSamples / e.file).string() +
                          "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string saved = read_file(out);
    EXPECT_EQ(base::sha256_hex(saved), xml.sha256) << xml.name.value_or("");
    EXPECT_EQ(saved.size(), xml.size);
    ++compared;
  }
  EXPECT_EQ(compared, hybrid_rows().size());
  fs::remove(out);
}

}  // namespace
