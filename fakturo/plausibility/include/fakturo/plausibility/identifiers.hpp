// Identifier tests of the plausibility rules: IBAN check digits (ISO 13616), the shape of
// an e-mail address, the Leitweg-ID of German public buyers (KoSIT format with check
// digits under ISO/IEC 7064 MOD 97-10) and the names of electronic-address schemes.
//
//   is_valid_iban("DE89 3704 0044 0532 0130 00");   // true: blanks are ignored
//   is_plausible_email("rechnung@example.de");      // true
//   eas_scheme_name("0204");                        // "Leitweg-ID"
//   auto p = leitweg_id_problem("Käuferreferenz", "04011000-12345-99");
//   // p->rule == "LEITWEG-PRÜFZIFFER", the message names the expected digits „03“
//
// All functions but check_leitweg_id (which appends to a finding list) are pure and safe to call
// from any thread. They never fail: a text that is not valid UTF-8 or of an unexpected form simply
// does not pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakturo/model/finding.hpp"

namespace fakturo {

// The IBAN test: white space (Unicode White_Space) is removed, the rest upper-cased
// (full Unicode mapping); then 15 to 34 letters and digits, two letters and two digits
// at the front, and the remainder 1 modulo 97 over the rearranged number.
bool is_valid_iban(std::string_view text);

// The e-mail shape test on the trimmed text: exactly one "@", not the first character,
// a "." somewhere after it but not directly after it, no "." at the end, no blank.
bool is_plausible_email(std::string_view text);

// Quick shape test that tells a Leitweg-ID from other buyer references: two or three
// pieces between "-", the first of at least two digits, the last of digits only.
bool looks_like_leitweg_id(std::string_view text);

// The name of an electronic-address scheme code (exact, case-sensitive), or none.
std::optional<std::string_view> eas_scheme_name(std::string_view code);

// The pieces between the separators, empty pieces included (n separators give n + 1).
std::vector<std::string_view> split_parts(std::string_view text, char separator);

// The ISO/IEC 7064 MOD 97-10 remainder (0 to 96) of the number formed by the text, with
// letters of either case expanded to 10 ("A") to 35 ("Z") and other characters as 0.
int mod97_remainder(std::string_view text);

// What is wrong with one Leitweg-ID: the rule ("LEITWEG-FORMAT" for the structure,
// "LEITWEG-PRÜFZIFFER" for the check digits) and the German message built with the label.
struct LeitwegIdProblem {
  std::string_view rule;
  std::string message;
};

// Checks the value as given (not trimmed); none when structure and check digits are
// right. Exactly one reason is reported: the first failing structure test.
std::optional<LeitwegIdProblem> leitweg_id_problem(std::string_view label, std::string_view value);

// Checks one Leitweg-ID and appends at most one warning (rule as above) with the given
// layer, business term and hint to the findings.
void check_leitweg_id(std::vector<Finding>& findings, Layer layer,
                      std::optional<std::string_view> hint, std::string_view bt,
                      std::string_view label, std::string_view value);

}  // namespace fakturo
