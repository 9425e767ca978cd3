// The analysis object of one run and the PDF container findings.
//
//   nlohmann::json analysis = build_analysis(session);   // the finished CheckSession
//   analysis["conformance"]["code"];                       // "passed", ...
//
//   AnalysisInput in;                     // or views of the run's files and results
//   in.xml_file = &xml;  in.xml_source = FileSource::file;  in.xml_result = &result;
//   analysis = build_analysis(in);
//
// The analysis object holds everything one run found (keys title, kind, pdf, xml, invoice,
// findings, summary, conformance, official, xmlError, pairNote); the report object is built
// from it. Building it only reads the input and cannot fail on it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakturo/checking/check_session.hpp"
#include "fakturo/checking/container_findings.hpp"
#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/checking/xml_check.hpp"
#include "fakturo/model/finding.hpp"
#include "fakturo/report/verdict.hpp"

namespace fakturo {

// One input file as the analysis object describes it.
struct AnalysisFile {
  std::string name;                 // display name
  std::optional<std::string> path;  // as given on the command line; none with a display name
  std::uint64_t size = 0;
  std::string sha256;
  std::string_view bytes;  // the content (the XML text falls back to it)
};

// The finished state of one run, read only. Pointers are null where the run has nothing.
struct AnalysisInput {
  const AnalysisFile* pdf_file = nullptr;  // present when the run has a PDF
  const PdfAnalysis* pdf = nullptr;        // the analysis, when the PDF could be read
  std::optional<std::string> pdf_error;    // why the PDF could not be read
  const AnalysisFile* xml_file = nullptr;  // the run's invoice XML
  FileSource xml_source = FileSource::file;
  const XmlCheckResult* xml_result = nullptr;  // the XML check, when the XML could be read
  std::optional<std::string> xml_error;        // why the XML could not be read
  std::optional<std::string> pair_note;
};

// The kind of the run: zugferd when the XML came out of the PDF, pair for a PDF and a separate
// XML.
InputKind input_kind(const AnalysisInput& in);

// The "info" member of the PDF file object: every field of the analysis but the XMP packet.
nlohmann::json pdf_analysis_json(const PdfAnalysis& pdf);

// The analysis object of the run.
nlohmann::json build_analysis(const AnalysisInput& in);

// The analysis object of a finished run; reads the session only.
nlohmann::json build_analysis(const CheckSession& session);

}  // namespace fakturo
