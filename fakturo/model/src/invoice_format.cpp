/*
 * Maps the enumerators of an invoice's syntax, document kind, standard and profile to fixed words,
 * through one format_word overload per enum. The results are views of string literals, so callers
 * may keep them without copying. The JSON form of an invoice writes these same words, so changing
 * one here changes that output too.
 */
#include "fakturo/model/invoice_format.hpp"

namespace fakturo {

std::string_view format_word(Syntax syntax) {
  switch (syntax) {
    case Syntax::ubl:
      return "UBL";
    case Syntax::cii:
      return "CII";
    case Syntax::zugferd1:
      return "ZUGFeRD 1.0 (CII-Vorgänger)";
  }
  // Reached only for a value outside the enumerators. The switch has no default label, which lets
  // a compiler warn when a new enumerator lacks its case.
  return {};
}

std::string_view format_word(DocumentKind document) {
  switch (document) {
    case DocumentKind::invoice:
      return "Invoice";
    case DocumentKind::credit_note:
      return "CreditNote";
  }
  return {};
}

std::string_view format_word(Standard standard) {
  switch (standard) {
    case Standard::xrechnung:
      return "XRechnung";
    case Standard::zugferd_facturx:
      return "ZUGFeRD / Factur-X";
    case Standard::zugferd1:
      return "ZUGFeRD";
    case Standard::peppol_bis:
      return "Peppol BIS Billing";
    case Standard::en16931:
      return "EN 16931";
    case Standard::en16931_unknown_id:
      return "EN 16931 (unbekannte Kennung)";
    // Unlike an unset standard, which has no word at all, this value is set and gets a visible
    // one.
    case Standard::unknown:
      return "unbekannt";
  }
  return {};
}

std::string_view format_word(Profile profile) {
  switch (profile) {
    case Profile::minimum:
      return "MINIMUM";
    case Profile::basic_wl:
      return "BASIC WL";
    case Profile::basic:
      return "BASIC";
    case Profile::comfort:
      return "COMFORT";
    case Profile::extended:
      return "EXTENDED";
    case Profile::unknown:
      return "unbekannt";
    case Profile::peppol_bis:
      return "Peppol BIS";
    case Profile::en16931_comfort:
      return "EN 16931 (COMFORT)";
    case Profile::cius_extension:
      return "CIUS / Extension";
    case Profile::xrechnung_cius:
      return "XRechnung (CIUS)";
    case Profile::xrechnung_extension:
      return "XRechnung Extension";
  }
  return {};
}

// The profile wins because it is the narrower statement. With basic and zugferd_facturx both set
// the result is "BASIC"; without a profile it is "ZUGFeRD / Factur-X", and with neither it is
// empty.
std::string_view profile_or_standard_word(const InvoiceFormat& format) {
  if (format.profile) return format_word(*format.profile);
  return format.standard ? format_word(*format.standard) : std::string_view();
}

}  // namespace fakturo
