// Provisional PDF analysis: the size and header rules only, until the PDF reader exists.
#include "fakturo/pdf_analysis.hpp"

namespace fakturo {

base::Result<PdfAnalysis, std::string> analyze_pdf(std::string_view bytes) {
  if (bytes.size() > MAX_PDF_BYTES) return base::Err(std::string("PDF-Datei ist zu groß."));
  static constexpr std::size_t kHeaderWindow = 1024;
  std::string_view head = bytes.substr(0, kHeaderWindow);
  if (bytes.size() < 4 || head.find("%PDF") == std::string_view::npos) {
    return base::Err(std::string("Die Datei ist keine PDF-Datei."));
  }
  return base::Err(std::string("PDF kann nicht gelesen werden: PDF-Analyse noch nicht verfügbar"));
}

}  // namespace fakturo
