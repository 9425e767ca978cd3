// The format of an invoice: what its root element and its specification identifier (BT-24) say.
//
//   InvoiceFormat f;
//   f.syntax = Syntax::cii;                  // set by the XML check entry from the root element
//   f.document = DocumentKind::invoice;
//   classify_format(f);                      // standard, version, profile, label (xml_check.hpp)
//   if (f.standard == Standard::xrechnung) { ... }
//   format_word(*f.profile);                 // "XRechnung (CIUS)"
//
// Syntax, document kind, standard and profile are closed sets: the checks compare and switch on
// the enums, and their words, which the invoice's JSON form, its label and the report's texts
// show, stand once, in format_word. Plain values: share read-only between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fakturo {

enum class Syntax : std::uint8_t {
  ubl,       // UBL 2.1 Invoice or CreditNote
  cii,       // UN/CEFACT Cross Industry Invoice
  zugferd1,  // ZUGFeRD 1.0 Cross Industry Document, the forerunner of CII
};

enum class DocumentKind : std::uint8_t { invoice, credit_note };

// The standard or family that BT-24 names, as the classification tells them apart.
enum class Standard : std::uint8_t {
  xrechnung,
  zugferd_facturx,     // ZUGFeRD 2 / Factur-X, and the bare EN 16931 identifier on CII
  zugferd1,            // ZUGFeRD 1.0 (its word is "ZUGFeRD", the version "1.0")
  peppol_bis,          // Peppol BIS Billing 3.0
  en16931,             // the EN 16931 core identifier, alone or with a CIUS or extension
  en16931_unknown_id,  // an identifier none of the above recognises
  unknown,             // no BT-24
};

enum class Profile : std::uint8_t {
  minimum,
  basic_wl,
  basic,
  comfort,  // ZUGFeRD 1.0
  extended,
  unknown,  // a ZUGFeRD 1.0 identifier without a known profile
  peppol_bis,
  en16931_comfort,  // the bare EN 16931 identifier
  cius_extension,   // EN 16931 with a CIUS or extension of its own
  xrechnung_cius,
  xrechnung_extension,
};

// The words of the closed sets ("UBL", "CreditNote", "ZUGFeRD / Factur-X", "BASIC WL", ...);
// empty for a value outside the enum.
std::string_view format_word(Syntax syntax);
std::string_view format_word(DocumentKind document);
std::string_view format_word(Standard standard);
std::string_view format_word(Profile profile);

// The recognised format (syntax and document set by the XML check entry, the rest by the
// classification; the readers add BT-23/BT-24). Absent means not yet recognised.
struct InvoiceFormat {
  std::optional<Syntax> syntax;
  std::optional<DocumentKind> document;
  std::optional<Standard> standard;
  std::optional<std::string> version;  // XRechnung's as BT-24 names it; "1.0", "3.0"
  std::optional<Profile> profile;
  std::optional<std::string> customization_id;  // BT-24, trimmed
  std::optional<std::string> business_process;  // BT-23
  std::string root_namespace;
  std::string label;  // "XRechnung 3.0 · UBL"
  bool einvoice_capable = false;
  bool extension = false;
  // BT-24 exactly as written; present whenever its element exists. Not part of the JSON form.
  std::optional<std::string> customization_id_raw;
};

// The word of the profile, else of the standard, else "" (as notes on a profile name it).
std::string_view profile_or_standard_word(const InvoiceFormat& format);

}  // namespace fakturo
