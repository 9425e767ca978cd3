#include "fakturo/checking/check_session.hpp"

#include "base/failure.hpp"
#include "fakturo/model/value_excerpt.hpp"

namespace fakturo {

std::string_view pairing_note(std::string_view pdf_name, std::string_view xml_name) {
  if (file_stem_lower(pdf_name) == file_stem_lower(xml_name)) {
    return "PDF und XML aufgrund des Dateinamens zusammen angezeigt; "
           "Zusammengehörigkeit nicht bestätigt";
  }
  return "PDF und XML gemeinsam geöffnet und zusammen angezeigt; "
         "Zusammengehörigkeit nicht bestätigt";
}

void check_current_xml(CheckSession& session) {
  session.xml_result.reset();
  session.xml_error.reset();
  if (!session.xml_file) return;
  auto checked = check_xml(session.xml_file->bytes);
  if (checked) {
    session.xml_result = std::move(checked).value();
  } else {
    session.xml_error = std::move(checked).error();
  }
}

void set_xml_file(CheckSession& session, InputFile xml) {
  session.xml_file = std::move(xml);
  session.xml_source = FileSource::file;
  check_current_xml(session);
}

void load_pdf(CheckSession& session, InputFile pdf) {
  auto analysis = analyze_pdf(pdf.bytes);
  session.pdf_file = std::move(pdf);
  if (!analysis) {
    session.pdf = UnreadablePdf{};
    session.pdf_error = std::move(analysis).error();
    return;
  }
  bool adopted = false;
  if (!session.xml_file && analysis->invoice_attachment) {
    std::size_t index = *analysis->invoice_attachment;
    base::ensure(index < analysis->attachments.size(), "invoice attachment index is valid");
    const EmbeddedFile& attachment = analysis->attachments[index];
    InputFile xml;
    // The name is only shown, as the report cuts it.
    xml.name = attachment.name ? value_excerpt(*attachment.name) : std::string();
    xml.sha256 = attachment.sha256;
    xml.size = attachment.size;
    xml.bytes = attachment.data;
    session.xml_file = std::move(xml);
    session.xml_source = FileSource::embedded;
    adopted = true;
  }
  session.pdf = std::move(analysis).value();
  session.pdf_error.reset();
  if (adopted) check_current_xml(session);
}

}  // namespace fakturo
