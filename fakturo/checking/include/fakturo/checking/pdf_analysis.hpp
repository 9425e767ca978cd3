// The analysis of one PDF input: its metadata, embedded files and PDF/A-3 rows.
//
//   auto analysis = fakturo::analyze_pdf(bytes);
//   if (!analysis) report_unreadable(analysis.error());      // German text
//   else if (analysis->invoice_attachment)
//     use(analysis->attachments[*analysis->invoice_attachment]);
//
// What is read: the header's version, the pages of the page tree, whether the file was
// encrypted (also when the empty user password opened it), /Title, /Producer and /Creator of an
// information dictionary the trailer refers to, the PDF/A identification and the ZUGFeRD /
// Factur-X properties of the catalog's XMP packet (at most 4 MiB), active content, and the
// embedded files of the EmbeddedFiles name tree and the catalog's /AF array (file
// specifications referenced or written there directly): at most 500 file specifications, 64 MiB
// stored and decoded per file, 256 MiB decoded for all files together; each stream is decoded once
// however many file specifications name it. A file beyond a limit is listed with the reason in
// `not_extracted`. Nothing is written to standard error.
//
// The records are plain values owned by the caller. analyze_pdf keeps no state and may run on
// any thread; one call uses one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "fakturo/pdf/embedded_files.hpp"
#include "fakturo/pdfa/pdfa.hpp"

namespace fakturo {

// What the analysis reads from one PDF.
struct PdfAnalysis {
  // Index of the chosen invoice XML in `attachments`; when present always a valid index.
  std::optional<std::size_t> invoice_attachment;
  std::string pdf_version;
  std::uint64_t pages = 0;
  bool encrypted = false;
  bool has_javascript = false;  // JavaScript or actions were found
  // From the document information dictionary.
  std::optional<std::string> title;
  std::optional<std::string> producer;
  std::optional<std::string> creator;
  // PDF/A identification in the XMP metadata, as written there.
  std::optional<std::string> pdfa_part;
  std::optional<std::string> pdfa_conformance;
  // The ZUGFeRD / Factur-X extension in the XMP metadata, as written there.
  std::optional<std::string> fx_document_type;
  std::optional<std::string> fx_document_file_name;
  std::optional<std::string> fx_version;
  std::optional<std::string> fx_conformance_level;
  std::optional<std::string> fx_namespace;  // namespace of that extension when found
  std::optional<std::string> xmp;           // the XMP packet text
  std::vector<EmbeddedFile> attachments;
  // Without an invoice attachment: an invoice XML that was found but could not be used.
  std::optional<UnusedInvoiceXml> unused_invoice;
  std::vector<PdfaCheck> pdfa_checks;  // the nine rows of check_pdfa3, in their fixed order
};

// Largest PDF that is analysed (256 MiB).
inline constexpr std::uint64_t MAX_PDF_BYTES = 268'435'456;

// Analyses the bytes of one PDF file. Errors (German): "PDF-Datei ist zu groß." above
// 256 MiB; "Die Datei ist keine PDF-Datei." when "%PDF" is not wholly within the first
// 1024 bytes; "PDF kann nicht gelesen werden: {}" and "PDF ohne Katalog: {}" with why in
// German (damaged or cut short, encrypted with a password, beyond a limit, no readable
// catalog) and the PDF reader's message after it, such as "PDF kann nicht gelesen werden: Die
// Datei ist beschädigt oder unvollständig, zum Beispiel abgeschnitten (technische Meldung:
// unable to find trailer dictionary while recovering damaged file)."
base::Result<PdfAnalysis, std::string> analyze_pdf(std::string_view bytes);

}  // namespace fakturo
