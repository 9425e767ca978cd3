#include <array>
#include <string>
#include <string_view>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "fakturo/checking/xml_check.hpp"
#include "fakturo/model/value_excerpt.hpp"

namespace fakturo {
namespace {

// The EN 16931 core specification identifier.
constexpr std::string_view kEn16931Core = "urn:cen.eu:en16931:2017";

struct Classification {
  Standard standard;
  std::optional<std::string_view> version;
  std::optional<Profile> profile;
  bool capable;
};

bool contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces)
    if (contains(text, piece)) return true;
  return false;
}

// The digits and dots right after the first "xrechnung_" of the identifier.
std::optional<std::string> xrechnung_version(std::string_view c) {
  constexpr std::string_view kMarker = "xrechnung_";
  const std::size_t at = c.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view piece = c.substr(at + kMarker.size());
  piece = piece.substr(0, piece.find(kMarker));
  std::size_t n = 0;
  while (n < piece.size() && ((piece[n] >= '0' && piece[n] <= '9') || piece[n] == '.')) ++n;
  if (n == 0) return std::nullopt;
  return std::string(piece.substr(0, n));
}

Profile zugferd1_profile(std::string_view c) {
  if (c.ends_with(":basic")) return Profile::basic;
  if (c.ends_with(":comfort")) return Profile::comfort;
  if (c.ends_with(":extended")) return Profile::extended;
  return Profile::unknown;
}

// The rules of the classification table, first match decides. Rule 1 (XRechnung) is handled
// by the caller because its version and profile depend on the identifier.
Classification classify(std::string_view c, const InvoiceFormat& f) {
  constexpr Standard kZf = Standard::zugferd_facturx;
  if (contains_any(c, {"factur-x.eu:1p0:minimum", "zugferd.de:2p0:minimum"}))
    return {kZf, std::nullopt, Profile::minimum, false};
  if (contains_any(c, {"factur-x.eu:1p0:basicwl", "zugferd.de:2p0:basicwl"}))
    return {kZf, std::nullopt, Profile::basic_wl, false};
  if (contains_any(c, {"factur-x.eu:1p0:basic", "zugferd.de:2p0:basic"}))
    return {kZf, std::nullopt, Profile::basic, true};
  if (contains_any(c, {"factur-x.eu:1p0:extended", "zugferd.de:2p0:extended"}))
    return {kZf, std::nullopt, Profile::extended, true};
  if (contains_any(c, {"urn:ferd:cross", "ferd:crossindustrydocument"}))
    return {Standard::zugferd1, "1.0", zugferd1_profile(c), false};
  if (contains(c, "peppol.eu:2017:poacc:billing"))
    return {Standard::peppol_bis, "3.0", Profile::peppol_bis, true};
  if (base::trim_white_space(c) == kEn16931Core)
    return {f.syntax == Syntax::cii ? kZf : Standard::en16931, std::nullopt,
            Profile::en16931_comfort, true};
  if (c.starts_with(kEn16931Core))
    return {Standard::en16931, std::nullopt, Profile::cius_extension, true};
  if (f.customization_id) return {Standard::en16931_unknown_id, std::nullopt, std::nullopt, true};
  return {Standard::unknown, std::nullopt, std::nullopt, false};
}

// The XRechnung and Peppol labels say their profile with the standard already.
bool label_names_profile(Standard standard) {
  switch (standard) {
    case Standard::zugferd_facturx:
    case Standard::zugferd1:
    case Standard::en16931:
    case Standard::en16931_unknown_id:
      return true;
    case Standard::xrechnung:
    case Standard::peppol_bis:
    case Standard::unknown:
      return false;
  }
  return false;
}

// The syntax as the label names it: ZUGFeRD 1.0 as the CII of its version.
std::string_view label_syntax(Syntax syntax) {
  switch (syntax) {
    case Syntax::ubl:
    case Syntax::cii:
      return format_word(syntax);
    case Syntax::zugferd1:
      return "CII 1.0";
  }
  return {};
}

std::string build_label(const InvoiceFormat& f) {
  std::string label(f.standard ? format_word(*f.standard) : "");
  // The version of an XRechnung identifier is read as written and may be long.
  if (f.version) {
    label += ' ';
    label += value_excerpt(*f.version);
  }
  if (f.standard && label_names_profile(*f.standard) && f.profile) {
    label += " · ";
    label += format_word(*f.profile);
  }
  if (f.extension) label += " · Extension";
  label += " · ";
  if (f.syntax) label += label_syntax(*f.syntax);
  if (f.document == DocumentKind::credit_note) label += " (CreditNote)";
  return label;
}

}  // namespace

void classify_format(InvoiceFormat& f) {
  const std::string c = f.customization_id ? base::to_lower(*f.customization_id) : "";
  f.einvoice_capable = true;
  f.extension = contains(c, "#conformant#") && contains(c, "kosit:extension");
  // XRechnung 3.x identifiers name "kosit:xrechnung_3.0", the older 1.x and 2.x ones
  // "kosit:standard:xrechnung_2.1".
  if (contains_any(c, {"kosit:xrechnung", "kosit:standard:xrechnung"})) {
    f.standard = Standard::xrechnung;
    f.version = xrechnung_version(c);
    f.profile = f.extension ? Profile::xrechnung_extension : Profile::xrechnung_cius;
  } else {
    const Classification k = classify(c, f);
    f.standard = k.standard;
    if (k.version) f.version = std::string(*k.version);
    if (k.profile) f.profile = k.profile;
    f.einvoice_capable = k.capable;
  }
  f.label = build_label(f);
}

}  // namespace fakturo
