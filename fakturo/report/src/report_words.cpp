/*
 * Translates the enum values of a report into fixed words, with one overload of json_word per enum
 * type, so the argument's type picks the table. The returned views point at string literals and
 * stay valid for the whole run. A value outside the listed cases gives an empty view instead of an
 * error, so a new enumerator needs its own case here.
 */
#include "fakturo/report/report_words.hpp"

namespace fakturo {

// Severity says "warning" where the CheckStatus overload says "warn"; the two vocabularies are not
// interchangeable.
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

// Unlike the other overloads, this one gives display labels, with capitals, blanks and
// parentheses. "XRechnung" and "XRechnung (KoSIT)" are different layers, so a comparison has to
// use the whole label.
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

// Shares "warning" and "error" with Severity, but has "ok" where Severity has "info".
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

// Short forms; check_marker holds the text report's markers for the same four values.
std::string_view json_word(CheckStatus status) {
  switch (status) {
    case CheckStatus::ok:
      return "ok";
    case CheckStatus::fail:
      return "fail";
    case CheckStatus::warn:
      return "warn";
    case CheckStatus::skip:
      return "skip";
  }
  return {};
}

std::string_view json_word(CheckId id) {
  switch (id) {
    case CheckId::xml:
      return "xml";
    case CheckId::profile:
      return "profile";
    case CheckId::xsd:
      return "xsd";
    case CheckId::rules:
      return "rules";
    case CheckId::pdfa:
      return "pdfa";
    case CheckId::xmp:
      return "xmp";
    case CheckId::embed:
      return "embed";
  }
  return {};
}

// In decide_verdict, "limited" covers an unchecked profile, an incomplete check and a passed XML
// with a container defect.
std::string_view json_word(VerdictStatus status) {
  switch (status) {
    case VerdictStatus::valid:
      return "valid";
    case VerdictStatus::invalid:
      return "invalid";
    case VerdictStatus::limited:
      return "limited";
  }
  return {};
}

// Finer than the status: "passed" goes with valid, while the two codes that add a defect go with
// limited, although the XML check passed in all three.
std::string_view json_word(VerdictCode code) {
  switch (code) {
    case VerdictCode::passed:
      return "passed";
    case VerdictCode::failed:
      return "failed";
    case VerdictCode::incomplete:
      return "incomplete";
    case VerdictCode::passed_pdf_defect:
      return "passed_pdf_defect";
    case VerdictCode::passed_container_defect:
      return "passed_container_defect";
    case VerdictCode::profile_not_checked:
      return "profile_not_checked";
    case VerdictCode::no_einvoice:
      return "no_einvoice";
    case VerdictCode::xml_unreadable:
      return "xml_unreadable";
  }
  return {};
}

// "pdf" and "zugferd" are kept apart because decide_verdict treats the first as having no invoice
// data.
std::string_view json_word(InputKind kind) {
  switch (kind) {
    case InputKind::empty:
      return "empty";
    case InputKind::xml:
      return "xml";
    case InputKind::pdf:
      return "pdf";
    case InputKind::zugferd:
      return "zugferd";
    case InputKind::pair:
      return "pair";
  }
  return {};
}

std::string_view json_word(FileSource source) {
  switch (source) {
    case FileSource::file:
      return "file";
    case FileSource::embedded:
      return "embedded";
  }
  return {};
}

// The text report words the same values in German through status_label.
std::string_view json_word(MatchStatus status) {
  switch (status) {
    case MatchStatus::found:
      return "found";
    case MatchStatus::partial:
      return "partial";
    case MatchStatus::missing:
      return "missing";
    case MatchStatus::conflict:
      return "conflict";
  }
  return {};
}

// "partial" is also a MatchStatus word: here it rates the whole comparison, there a single value.
std::string_view json_word(CompareVerdict verdict) {
  switch (verdict) {
    case CompareVerdict::match:
      return "match";
    case CompareVerdict::partial:
      return "partial";
    case CompareVerdict::mismatch:
      return "mismatch";
  }
  return {};
}

}  // namespace fakturo
