#include "fakturo/report/report_words.hpp"

namespace fakturo {

std::string_view json_word(Severity severity) {
  switch (severity) {
    case Severity::error:
      return "error";
    case Severity::warning:
      return "warning";
    case Severity::info:
      return "info";
  }
  return {};
}

std::string_view json_word(Layer layer) {
  switch (layer) {
    case Layer::mandatory_terms:
      return "Pflichtangaben";
    case Layer::code_lists:
      return "Codelisten";
    case Layer::vat:
      return "Umsatzsteuer";
    case Layer::arithmetic:
      return "Rechenregeln";
    case Layer::xrechnung:
      return "XRechnung";
    case Layer::format:
      return "Format";
    case Layer::profile:
      return "Profil";
    case Layer::leitweg_id:
      return "Leitweg-ID";
    case Layer::plausibility:
      return "Plausibilität";
    case Layer::schema:
      return "XML-Schema (XSD)";
    case Layer::cen_rules:
      return "EN 16931 (CEN)";
    case Layer::kosit_rules:
      return "XRechnung (KoSIT)";
    case Layer::pdfa:
      return "PDF/A-3";
    case Layer::hybrid:
      return "Hybrid";
  }
  return {};
}

std::string_view json_word(SummaryStatus status) {
  switch (status) {
    case SummaryStatus::ok:
      return "ok";
    case SummaryStatus::warning:
      return "warning";
    case SummaryStatus::error:
      return "error";
  }
  return {};
}

}  // namespace fakturo
