// The finished state of one run as the report reads it.
//
//   AnalysisInput in;                     // views of the run's files and results
//   in.xml_file = &xml;  in.xml_source = FileSource::file;  in.xml_result = &result;
//   Report report = build_report(in, {});   // report.hpp
//
// Tests build runs here without loading files; the program takes the views from its
// CheckSession. Nothing is copied until the report is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fakturo/checking/check_session.hpp"
#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/checking/xml_check.hpp"
#include "fakturo/report/verdict.hpp"

namespace fakturo {

// One input file of the run.
struct AnalysisFile {
  std::string name;                 // display name
  std::optional<std::string> path;  // as given on the command line; none with a display name
  std::uint64_t size = 0;
  std::string sha256;
  std::string_view bytes;  // the content (the XML text falls back to it)
};

// The finished state of one run, read only. Pointers are null where the run has nothing.
struct AnalysisInput {
  const AnalysisFile* pdf_file = nullptr;      // present when the run has a PDF
  const PdfAnalysis* pdf = nullptr;            // the analysis, when the PDF could be read
  std::optional<std::string> pdf_error;        // why the PDF could not be read
  const AnalysisFile* xml_file = nullptr;      // the run's invoice XML
  FileSource xml_source = FileSource::file;    // meaningful only with xml_file
  const XmlCheckResult* xml_result = nullptr;  // the XML check, when the XML could be read
  std::optional<std::string> xml_error;        // why the XML could not be read
  std::optional<std::string> pair_note;
};

// The kind of the run: zugferd when the XML came out of the PDF, pair for a PDF and a separate
// XML.
InputKind input_kind(const AnalysisInput& in);

}  // namespace fakturo
