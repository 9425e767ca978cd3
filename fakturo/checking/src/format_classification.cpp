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
  std::string_view standard;
  std::optional<std::string_view> version;
  std::optional<std::string_view> profile;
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

std::string_view zugferd1_profile(std::string_view c) {
  if (c.ends_with(":basic")) return "BASIC";
  if (c.ends_with(":comfort")) return "COMFORT";
  if (c.ends_with(":extended")) return "EXTENDED";
  return "unbekannt";
}

// The rules of the classification table, first match decides. Rule 1 (XRechnung) is handled
// by the caller because its version and profile depend on the identifier.
Classification classify(std::string_view c, const InvoiceFormat& f) {
  constexpr std::string_view kZf = "ZUGFeRD / Factur-X";
  if (contains_any(c, {"factur-x.eu:1p0:minimum", "zugferd.de:2p0:minimum"}))
    return {kZf, std::nullopt, "MINIMUM", false};
  if (contains_any(c, {"factur-x.eu:1p0:basicwl", "zugferd.de:2p0:basicwl"}))
    return {kZf, std::nullopt, "BASIC WL", false};
  if (contains_any(c, {"factur-x.eu:1p0:basic", "zugferd.de:2p0:basic"}))
    return {kZf, std::nullopt, "BASIC", true};
  if (contains_any(c, {"factur-x.eu:1p0:extended", "zugferd.de:2p0:extended"}))
    return {kZf, std::nullopt, "EXTENDED", true};
  if (contains_any(c, {"urn:ferd:cross", "ferd:crossindustrydocument"}))
    return {"ZUGFeRD", "1.0", zugferd1_profile(c), false};
  if (contains(c, "peppol.eu:2017:poacc:billing"))
    return {"Peppol BIS Billing", "3.0", "Peppol BIS", true};
  if (base::trim_white_space(c) == kEn16931Core)
    return {f.syntax == "CII" ? kZf : "EN 16931", std::nullopt, "EN 16931 (COMFORT)", true};
  if (c.starts_with(kEn16931Core)) return {"EN 16931", std::nullopt, "CIUS / Extension", true};
  if (f.customization_id)
    return {"EN 16931 (unbekannte Kennung)", std::nullopt, std::nullopt, true};
  return {"unbekannt", std::nullopt, std::nullopt, false};
}

std::string build_label(const InvoiceFormat& f) {
  const std::string_view syntax_part =
      f.syntax.starts_with("ZUGFeRD 1") ? std::string_view("CII 1.0") : std::string_view(f.syntax);
  std::string label = f.standard;
  // The version of an XRechnung identifier is read as written and may be long.
  if (f.version) {
    label += ' ';
    label += value_excerpt(*f.version);
  }
  if ((f.standard.starts_with("ZUGFeRD") || f.standard.starts_with("EN 16931")) && f.profile)
    label += " · " + *f.profile;
  if (f.extension) label += " · Extension";
  label += " · ";
  label += syntax_part;
  if (f.document == "CreditNote") label += " (CreditNote)";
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
    f.standard = "XRechnung";
    f.version = xrechnung_version(c);
    f.profile = f.extension ? "XRechnung Extension" : "XRechnung (CIUS)";
  } else {
    const Classification k = classify(c, f);
    f.standard = k.standard;
    if (k.version) f.version = std::string(*k.version);
    if (k.profile) f.profile = std::string(*k.profile);
    f.einvoice_capable = k.capable;
  }
  f.label = build_label(f);
}

}  // namespace fakturo
