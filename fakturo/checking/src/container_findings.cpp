/*
 * Turns the analysis of a PDF into findings about the container, not about the content of its
 * invoice XML. Without an invoice attachment container_findings returns a single HYB-01 error and
 * looks at nothing else. With one, check_attachment runs the PDF/A, XMP and attachment checks,
 * which may add no finding or several. Findings go through add into one vector, so the order of
 * the checks is the order of the list. Names and metadata values quoted from the PDF pass through
 * value_excerpt before they fill a text.
 */
#include "fakturo/checking/container_findings.hpp"

#include <algorithm>
#include <array>

#include "base/text_template.hpp"
#include "base/unicode.hpp"
#include "container_texts.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/pdf/xmp.hpp"

namespace fakturo {
namespace {

namespace t = container_texts;
using base::fill;

void add(std::vector<Finding>& out, Severity severity, std::string_view rule, Layer layer,
         std::string message, std::optional<std::string_view> hint = std::nullopt) {
  push_finding_without_bt(out, severity, rule, layer, std::move(message), hint);
}

// Folds only A to Z, so other letters must match byte for byte. The size test comes first because
// std::equal reads as many characters of b as a has.
bool equal_ascii_case_insensitive(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The profile of the XML and the ConformanceLevel of the XMP metadata differ (XMP-03). Both
// sides are normalised so that "EN 16931 (COMFORT)" matches "COMFORT", "en-16931" and so on.
bool profile_mismatch(const PdfAnalysis& pdf, const InvoiceFormat* format) {
  // Without a profile on both sides there is nothing to compare, which counts as no mismatch.
  if (!format || !format->profile || !pdf.fx_conformance_level) return false;
  const std::string xmp_level = normalize_conformance_level(*pdf.fx_conformance_level);
  std::string xml_level;
  if (format->standard == Standard::xrechnung) {
    // Stands for every XRechnung profile, extension included. It is compared with normalised text,
    // so it has to be spelled as normalize_conformance_level returns it.
    xml_level = "XRECHNUNG";
  } else {
    const std::string_view profile = format_word(*format->profile);
    // Cuts "EN 16931 (COMFORT)" to "EN 16931" before normalising; without " (" find gives npos and
    // substr keeps the whole word.
    xml_level = normalize_conformance_level(profile.substr(0, profile.find(" (")));
  }
  return xmp_level != xml_level;
}

void check_attachment(const PdfAnalysis& pdf, const EmbeddedFile& xml, const InvoiceFormat* format,
                      std::vector<Finding>& out) {
  static constexpr std::array<std::string_view, 4> kUsualNames{
      "zugferd-invoice.xml", "zugferd_invoice.xml", "xrechnung.xml", "factur-x.xml"};
  static constexpr std::array<std::string_view, 3> kRelationships{"Data", "Source", "Alternative"};
  // A missing name counts as empty text, so any non-empty file name in the XMP metadata then
  // differs from it.
  const std::string_view name = xml.name ? std::string_view(*xml.name) : std::string_view();
  // What the findings quote of the name; lower-cased it tells a usual name as the whole name
  // does, since an excerpt of a long name ends in "…".
  const std::string shown_name = value_excerpt(name);

  // Part 3 is the one value that adds nothing here; the comparison is by text, not by number.
  if (!pdf.pdfa_part) {
    add(out, Severity::warning, "PDFA-01", Layer::pdfa, std::string(t::kPdfaUnmarked));
  } else if (*pdf.pdfa_part == "4") {
    add(out, Severity::info, "PDFA-04", Layer::pdfa, std::string(t::kPdfaPart4));
  } else if (*pdf.pdfa_part != "3") {
    add(out, Severity::warning, "PDFA-01", Layer::pdfa,
        fill(t::kPdfaOtherPart, {value_excerpt(*pdf.pdfa_part)}));
  }
  if (pdf.encrypted)
    add(out, Severity::warning, "PDFA-02", Layer::pdfa, std::string(t::kEncrypted));
  // The PDF/A rows only speak for a file that claims to be PDF/A.
  if (pdf.pdfa_part) {
    for (const PdfaCheck& check : pdf.pdfa_checks) {
      if (check.status != CheckStatus::fail) continue;
      // The rule is built from the check's id in upper case. It is a temporary string passed on as
      // a view, so it lives only until this statement ends.
      add(out, Severity::error, fill(t::kPdfaCheckRule, {base::to_upper(check.id)}), Layer::pdfa,
          fill(t::kPdfaCheckFailed, {check.label, check.detail}), t::kPdfaCheckHint);
    }
  }
  if (pdf.has_javascript)
    add(out, Severity::warning, "SEC-01", Layer::pdfa, std::string(t::kActiveContent));
  if (!pdf.fx_namespace) {
    add(out, Severity::warning, "XMP-01", Layer::hybrid, std::string(t::kXmpMissing));
  } else {
    // Compares the full names, not their excerpts: two long names that differ only in the part cut
    // off still count as different.
    if (pdf.fx_document_file_name &&
        !equal_ascii_case_insensitive(*pdf.fx_document_file_name, name)) {
      add(out, Severity::warning, "XMP-02", Layer::hybrid,
          fill(t::kXmpFileName, {value_excerpt(*pdf.fx_document_file_name), shown_name}));
    }
    // A true result implies that format, its profile and the XMP level are all set; the
    // dereferences below rely on that.
    if (profile_mismatch(pdf, format)) {
      add(out, Severity::warning, "XMP-03", Layer::hybrid,
          fill(t::kXmpProfile,
               {value_excerpt(*pdf.fx_conformance_level), format_word(*format->profile)}));
    }
  }
  if (!xml.af_relationship) {
    add(out, Severity::warning, "AF-01", Layer::pdfa, std::string(t::kAfMissing));
  } else if (std::find(kRelationships.begin(), kRelationships.end(), *xml.af_relationship) ==
             kRelationships.end()) {
    add(out, Severity::warning, "AF-01", Layer::pdfa,
        fill(t::kAfUnexpected, {value_excerpt(*xml.af_relationship)}));
  }
  // Independent of AF-01: an attachment can state a relationship and still be absent from the
  // array, or the reverse.
  if (!xml.in_af) add(out, Severity::warning, "AF-02", Layer::pdfa, std::string(t::kNotInAf));
  // Any type containing "xml" passes, such as application/xml, and a missing type adds no finding.
  if (xml.mime && xml.mime->find("xml") == std::string::npos)
    add(out, Severity::warning, "AF-03", Layer::pdfa, fill(t::kMime, {value_excerpt(*xml.mime)}));
  const std::string lower_name = base::to_lower(shown_name);
  if (std::find(kUsualNames.begin(), kUsualNames.end(), lower_name) == kUsualNames.end())
    add(out, Severity::info, "AF-04", Layer::hybrid, fill(t::kUnusualName, {shown_name}));
  // The invoice XML is itself in attachments, hence the subtraction: three attachments are
  // reported as 2 further files.
  if (pdf.attachments.size() > 1) {
    add(out, Severity::info, "AF-05", Layer::hybrid,
        fill(t::kMoreFiles, {base::number(pdf.attachments.size() - 1)}));
  }
}

// HYB-01 for an invoice XML that was found but could not be used.
std::string unused_invoice_message(const UnusedInvoiceXml& unused) {
  // The brackets and the space before them belong to kInvoiceXmlName, so an unnamed file leaves no
  // empty quotes in the sentence.
  const std::string name =
      unused.name.empty() ? "" : fill(t::kInvoiceXmlName, {value_excerpt(unused.name)});
  if (unused.why == UnusedInvoiceXml::Why::annotation_only)
    return fill(t::kInvoiceXmlInAnnotation, {name});
  return fill(t::kInvoiceXmlNotUsed, {name, unused.reason});
}

}  // namespace

// A null format is allowed and only skips the XMP-03 comparison.
std::vector<Finding> container_findings(const PdfAnalysis& pdf, const InvoiceFormat* format) {
  std::vector<Finding> out;
  if (!pdf.invoice_attachment) {
    if (pdf.unused_invoice) {
      add(out, Severity::error, "HYB-01", Layer::hybrid,
          unused_invoice_message(*pdf.unused_invoice), t::kInvoiceXmlNotUsedHint);
    } else {
      add(out, Severity::error, "HYB-01", Layer::hybrid, std::string(t::kNoInvoiceXml),
          t::kNoInvoiceXmlHint);
    }
    return out;
  }
  // at throws std::out_of_range if the index does not fit the list, where operator[] would be
  // undefined behaviour.
  check_attachment(pdf, pdf.attachments.at(*pdf.invoice_attachment), format, out);
  return out;
}

}  // namespace fakturo
