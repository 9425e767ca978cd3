/*
 * Checks the form of IBANs, e-mail addresses and Leitweg-IDs and looks up names of electronic
 * address schemes, keeping no state between calls. A Leitweg-ID is split at its hyphens and tested
 * for structure first; only a well-formed one reaches the mod 97 calculation, and check_leitweg_id
 * turns the resulting problem into a warning. The looser looks_like_leitweg_id lets a caller
 * decide beforehand whether a free text should be held to the strict test at all.
 */
#include "fakturo/plausibility/identifiers.hpp"

#include <array>
#include <utility>

#include "base/text_template.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "fakturo/model/value_excerpt.hpp"

namespace fakturo {
namespace {

using base::fill;

// The array size must grow with each new row. A size above the number of rows would leave blank
// pairs at the end, and eas_scheme_name would then return a blank name for an empty code.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kEasSchemes{{
    {"0204", "Leitweg-ID"},
    {"9930", "USt-IdNr. Deutschland"},
    {"0088", "GLN"},
    {"0060", "DUNS"},
    {"0007", "Schweden Organisationsnummer"},
    {"0009", "SIRET"},
    {"0184", "DIGSTORG (DK)"},
    {"0192", "Enhetsregisteret (NO)"},
    {"0208", "KBO-BCE (BE)"},
    {"0211", "Partita IVA (IT)"},
    {"9915", "Österreich USt"},
    {"9925", "Belgien USt"},
    {"9944", "Niederlande USt"},
    {"9957", "Frankreich USt"},
    {"0106", "KvK (NL)"},
    {"0190", "OIN (NL)"},
    {"0151", "ABN (AU)"},
    {"0230", "Malaysia"},
    {"0002", "SIRENE"},
    {"0021", "SWIFT"},
    {"0130", "EU-Verzeichnis"},
    {"9901", "Dänemark CVR"},
    {"EM", "E-Mail"},
}};

// Structure tests of a Leitweg-ID in the order in which they decide the reason.
enum class LeitwegReason { Pieces, Coarse, Fine, CheckDigits };

// Indexed by the numeric value of LeitwegReason, so both lists must keep the same order.
constexpr std::string_view kLeitwegReasons[] = {
    "Erwartet wird Grobadressierung-[Feinadressierung-]Prüfziffer, z. B. 04011000-12345-03.",
    "Die Grobadressierung (erster Teil) muss aus 2 bis 12 Ziffern bestehen.",
    "Die Feinadressierung (mittlerer Teil) darf nur 1 bis 30 Buchstaben und Ziffern enthalten.",
    "Die Prüfziffer (letzter Teil) muss aus genau 2 Ziffern bestehen.",
};

constexpr std::string_view kLeitwegFormatMessage =
    "{} „{}“ ist keine gültig aufgebaute Leitweg-ID. {}";
// The placeholders take the value first and then the label, the reverse of kLeitwegFormatMessage.
constexpr std::string_view kLeitwegDigitsMessage =
    "Die Prüfziffer der Leitweg-ID „{}“ ({}) stimmt nicht – bei diesem Aufbau wäre „{}“ zu "
    "erwarten. Vermutlich ist die Leitweg-ID falsch abgeschrieben; die Rechnung kann dann "
    "nicht zugestellt oder zugeordnet werden.";

// Longest Leitweg-ID: 12 + 1 + 30 + 1 + 2 bytes.
constexpr size_t kLeitwegMaxBytes = 46;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// True for an empty text, so callers that need at least one digit must test the length themselves.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}
bool all_letters_or_digits(std::string_view s) {
  for (char c : s)
    if (!is_letter(c) && !is_digit(c)) return false;
  return true;
}

std::optional<LeitwegReason> leitweg_structure_fault(std::string_view value,
                                                     const std::vector<std::string_view>& p) {
  if ((p.size() != 2 && p.size() != 3) || value.size() > kLeitwegMaxBytes)
    return LeitwegReason::Pieces;
  if (p.front().size() < 2 || p.front().size() > 12 || !all_digits(p.front()))
    return LeitwegReason::Coarse;
  if (p.size() == 3 && (p[1].empty() || p[1].size() > 30 || !all_letters_or_digits(p[1])))
    return LeitwegReason::Fine;
  if (p.back().size() != 2 || !all_digits(p.back())) return LeitwegReason::CheckDigits;
  return std::nullopt;
}

}  // namespace

bool is_valid_iban(std::string_view text) {
  const std::string iban = base::to_upper(base::remove_white_space(text));
  if (iban.size() < 15 || iban.size() > 34) return false;
  // Two letters, two digits, then letters or digits. This also ensures that fold below sees only
  // 0-9 and A-Z, the characters its arithmetic is made for.
  for (size_t i = 0; i < iban.size(); ++i) {
    const char c = iban[i];
    if (i < 2 ? !is_letter(c) : i < 4 ? !is_digit(c) : !is_letter(c) && !is_digit(c)) return false;
  }
  int r = 0;
  // A letter stands for two digits, A = 10 to Z = 35, hence the factor 100. Reducing at every step
  // keeps r below 97, so a long IBAN cannot overflow it: D then E from 0 gives 13, then 1314 % 97
  // = 53.
  const auto fold = [&r](char c) {
    r = is_digit(c) ? (r * 10 + (c - '0')) % 97 : (r * 100 + (c - 'A' + 10)) % 97;
  };
  // The country code and check digits are folded last, as though moved to the end; a valid IBAN
  // then leaves 1.
  for (size_t i = 4; i < iban.size(); ++i) fold(iban[i]);
  for (size_t i = 0; i < 4; ++i) fold(iban[i]);
  return r == 1;
}

bool is_plausible_email(std::string_view text) {
  const std::string_view s = base::trim_white_space(text);
  const size_t at = s.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  if (s.find('@', at + 1) != std::string_view::npos) return false;
  if (s.find('.', at + 1) == std::string_view::npos) return false;
  if (s[at + 1] == '.') return false;  // a "." follows, so at + 1 exists
  if (s.back() == '.') return false;
  return s.find(' ') == std::string_view::npos;
}

bool looks_like_leitweg_id(std::string_view text) {
  const std::vector<std::string_view> p = split_parts(text, '-');
  if (p.size() != 2 && p.size() != 3) return false;
  // The last part may be empty or too long: "04011000-" qualifies here and is then rejected by
  // leitweg_id_problem, so a damaged ID can still be reported.
  return p.front().size() >= 2 && all_digits(p.front()) && all_digits(p.back());
}

std::optional<std::string_view> eas_scheme_name(std::string_view code) {
  for (const auto& [c, name] : kEasSchemes)
    if (c == code) return name;
  return std::nullopt;
}

// The parts are views into text, which must outlive them. Empty parts are kept: "a--b" gives three
// parts, and an empty text gives one empty part, so the result is never empty.
std::vector<std::string_view> split_parts(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t sep = text.find(separator, start);
    if (sep == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, sep - start));
    start = sep + 1;
  }
}

// Characters other than ASCII letters and digits count as a single digit 0 instead of being
// skipped, so separators must be removed beforehand.
int mod97_remainder(std::string_view text) {
  int r = 0;
  for (const char32_t c : base::code_points(text)) {
    int v = 0;
    if (c >= '0' && c <= '9')
      v = static_cast<int>(c - '0');
    else if (c >= 'A' && c <= 'Z')
      v = static_cast<int>(c - 'A') + 10;
    else if (c >= 'a' && c <= 'z')
      v = static_cast<int>(c - 'a') + 10;
    if (v >= 10) r = (r * 10 + v / 10) % 97;
    r = (r * 10 + v % 10) % 97;
  }
  return r;
}

std::optional<LeitwegIdProblem> leitweg_id_problem(std::string_view label, std::string_view value) {
  const std::vector<std::string_view> pieces = split_parts(value, '-');
  if (const auto fault = leitweg_structure_fault(value, pieces)) {
    return LeitwegIdProblem{
        "LEITWEG-FORMAT", fill(kLeitwegFormatMessage, {label, value_excerpt(value),
                                                       kLeitwegReasons[static_cast<int>(*fault)]})};
  }
  std::string base;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) base.append(pieces[i]);
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (mod97_remainder(base + std::string(pieces.back())) == 1) return std::nullopt;
  // The appended 00 holds the place of the check digits, and 98 minus the remainder is what makes
  // the whole leave 1; it lies between 2 and 98. For 04011000-12345 the remainder is 95, so 03 is
  // expected.
  const int expected = 98 - mod97_remainder(base + "00");
  const char digits[] = {static_cast<char>('0' + expected / 10),
                         static_cast<char>('0' + expected % 10), '\0'};
  return LeitwegIdProblem{"LEITWEG-PRÜFZIFFER",
                          fill(kLeitwegDigitsMessage, {value_excerpt(value), label, digits})};
}

void check_leitweg_id(std::vector<Finding>& findings, Layer layer,
                      std::optional<std::string_view> hint, std::string_view bt,
                      std::string_view label, std::string_view value) {
  if (auto problem = leitweg_id_problem(label, value))
    push_finding(findings, Severity::warning, problem->rule, layer, bt, std::move(problem->message),
                 hint);
}

}  // namespace fakturo
