#include "fakturo/checking/pdf_analysis.hpp"

#include <string>

#include "base/text_template.hpp"
#include "base/utf8.hpp"
#include "fakturo/pdf/embedded_files.hpp"
#include "fakturo/pdf/reader.hpp"
#include "fakturo/pdf/text.hpp"
#include "fakturo/pdf/xmp.hpp"
#include "fakturo/pdfa/pdfa.hpp"
#include "pdf_analysis_texts.hpp"

namespace fakturo {
namespace {

using pdf::Document;
using pdf::Object;

// "%PDF" must begin within the first bytes of the file, as readers accept it.
constexpr std::size_t kHeaderWindow = 1024;

std::string error(std::string_view text, std::string_view detail = {}) {
  return base::fill(text, {detail});
}

// The reason in German, the reader's description after it.
std::string reason(std::string_view why, std::string_view detail) {
  namespace t = analysis_texts;
  return detail.empty() ? base::fill(t::kWithoutDetail, {why})
                        : base::fill(t::kWithDetail, {why, detail});
}

std::string load_failure(pdf::LoadProblem problem, const std::string& detail) {
  namespace t = analysis_texts;
  switch (problem) {
    case pdf::LoadProblem::damaged:
      return error(t::kUnreadable, reason(t::kDamaged, detail));
    case pdf::LoadProblem::password:
      return error(t::kUnreadable, reason(t::kPassword, detail));
    case pdf::LoadProblem::limit:
      // The reader's words are German here and say the limit.
      return error(t::kUnreadable, reason(base::fill(t::kOverLimit, {detail}), {}));
    case pdf::LoadProblem::other:
      break;
  }
  return error(t::kUnreadable, reason(t::kNotOpened, detail));
}

// A name or string value as text; anything else (an unresolvable reference included) is none.
std::optional<std::string> dict_string(const Object& dict, std::string_view key) {
  Object v = dict.get(key);
  if (auto n = v.name()) return decode_pdf_text(*n);
  if (auto s = v.string()) return decode_pdf_text(*s);
  return std::nullopt;
}

// The information dictionary counts only when the trailer refers to it indirectly.
void read_info(const Document& doc, PdfAnalysis& out) {
  Object info = doc.trailer().get("Info");
  if (!info.is_reference() || !info.is_dictionary()) return;
  out.title = dict_string(info, "Title");
  out.producer = dict_string(info, "Producer");
  out.creator = dict_string(info, "Creator");
}

// The catalog's metadata stream: decoded within 4 MiB, else its first 4 MiB as stored.
void read_xmp(const Document& doc, const Object& catalog, PdfAnalysis& out) {
  Object meta = catalog.get("Metadata");
  if (!meta.is_stream()) return;
  auto decoded = doc.decoded(meta, kMaxXmpBytes);
  std::string bytes =
      decoded ? std::move(*decoded) : doc.raw_prefix(meta, kMaxXmpBytes).value_or("");
  std::string text = base::to_valid_utf8(bytes);
  XmpIdentification id = read_xmp_identification(text);
  out.xmp = std::move(text);
  out.pdfa_part = std::move(id.pdfa_part);
  out.pdfa_conformance = std::move(id.pdfa_conformance);
  out.fx_document_type = std::move(id.fx_document_type);
  out.fx_document_file_name = std::move(id.fx_document_file_name);
  out.fx_version = std::move(id.fx_version);
  out.fx_conformance_level = std::move(id.fx_conformance_level);
  out.fx_namespace = std::move(id.fx_namespace);
}

// Document-level JavaScript, a launching or scripting open action, or automatic actions.
bool has_javascript(const Object& catalog) {
  Object names = catalog.get("Names");
  if (names.is_dictionary() && names.has("JavaScript")) return true;
  Object open = catalog.get("OpenAction");
  if (open.is_dictionary()) {
    auto s = open.get("S").name();
    if (s == "Launch" || s == "JavaScript") return true;
  }
  return catalog.has("AA");
}

}  // namespace

base::Result<PdfAnalysis, std::string> analyze_pdf(std::string_view bytes) {
  if (bytes.size() > MAX_PDF_BYTES) return base::Err(error(analysis_texts::kPdfTooLarge));
  if (bytes.size() < 4 || bytes.substr(0, kHeaderWindow).find("%PDF") == std::string_view::npos) {
    return base::Err(error(analysis_texts::kNotAPdf));
  }
  pdf::LoadProblem problem = pdf::LoadProblem::other;
  auto doc = Document::load(bytes, &problem);
  if (!doc) return base::Err(load_failure(problem, doc.error()));

  PdfAnalysis out;
  out.pdf_version = doc->version();
  out.pages = doc->pages().size();
  // Whether the file was encrypted before the reader decrypted it.
  out.encrypted = doc->encrypted();
  read_info(*doc, out);

  auto catalog = doc->catalog();
  if (!catalog) {
    return base::Err(error(analysis_texts::kNoCatalog,
                           reason(analysis_texts::kCatalogUnreadable, catalog.error())));
  }
  read_xmp(*doc, *catalog, out);
  std::optional<std::string_view> packet;
  if (out.xmp) packet = *out.xmp;
  out.pdfa_checks = check_pdfa3(bytes, *doc, packet);
  out.has_javascript = has_javascript(*catalog);
  pdf::EmbeddedFiles files = pdf::read_embedded_files(*doc, *catalog);
  out.attachments = std::move(files.files);
  out.invoice_attachment = files.invoice;
  out.unused_invoice = std::move(files.unused_invoice);
  return out;
}

}  // namespace fakturo
