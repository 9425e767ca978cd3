// The overall verdict of one run: verdict word, German headline and explanation, the check
// rows and a machine-readable code.
//
//   Verdict s = decide_verdict(InputKind::xml, &xml_result, std::nullopt, nullptr, {});
//   s.code;                          // VerdictCode::passed, ...
//
// A verdict is "valid" only when every planned check ran completely and found no error. The
// function is pure: it reads its arguments and keeps nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/checking/xml_check.hpp"
#include "fakturo/model/check_status.hpp"
#include "fakturo/model/finding.hpp"

namespace fakturo {

// What the run was given: nothing, an XML, a PDF without XML, a hybrid PDF whose XML was
// checked, or a PDF and a separate XML.
enum class InputKind : std::uint8_t { empty, xml, pdf, zugferd, pair };

// The check rows of the verdict; the last three only for a hybrid PDF.
enum class CheckId : std::uint8_t { xml, profile, xsd, rules, pdfa, xmp, embed };

enum class VerdictStatus : std::uint8_t { valid, invalid, limited };

enum class VerdictCode : std::uint8_t {
  passed,
  failed,
  incomplete,
  passed_pdf_defect,
  passed_container_defect,
  profile_not_checked,
  no_einvoice,
  xml_unreadable,
};

struct CheckRow {
  CheckId key = CheckId::xml;  // JSON "id"
  std::string title;           // JSON "label"
  CheckStatus status = CheckStatus::ok;
  std::string text;  // JSON "detail"

  friend bool operator==(const CheckRow&, const CheckRow&) = default;
};

// A default verdict has the code and status of a run without input, without texts or rows.
struct Verdict {
  VerdictStatus status = VerdictStatus::invalid;
  std::string title;  // headline
  std::string text;   // explanation
  std::vector<CheckRow> checks;
  VerdictCode code = VerdictCode::no_einvoice;
  bool xml_authoritative = false;  // the XML's profile carries a complete EN 16931 invoice
};

// The verdict of a run of the given kind from the XML check result (or none), the XML error
// text (or none), the PDF analysis (or none when the run has no PDF or it was unreadable), the
// PDF container findings and why the PDF could not be read (or none). The container rows are
// made only for the kind zugferd with a PDF analysis.
Verdict decide_verdict(InputKind kind, const XmlCheckResult* xml,
                       const std::optional<std::string>& xml_error, const PdfAnalysis* pdf,
                       const std::vector<Finding>& container_findings,
                       const std::optional<std::string>& pdf_error = {});

// The three flags of the report's result. The XML passed: passed, passed_pdf_defect or
// passed_container_defect.
bool xml_check_passed(VerdictCode code);
// The file as a whole passed, its container included: passed.
bool file_check_passed(VerdictCode code);
// Structured invoice data was found and checked: the codes of xml_check_passed, failed and
// incomplete.
bool has_en16931_data(VerdictCode code);

}  // namespace fakturo
