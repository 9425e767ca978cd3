/*
 * Turns the results of the XML check and of the PDF analysis into a verdict: rows for the single
 * checks, plus a status, a code, a title and a text. decide_verdict sends input without a usable
 * XML result to no_einvoice or xml_unreadable. Otherwise it gathers its arguments in Facts, counts
 * the findings and writes the rows in a fixed order. A chain of conditions then picks the outcome,
 * and the first match wins. The chain reads container failures back from the rows, so the rows
 * must be complete before it starts.
 */
#include "fakturo/report/verdict.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "base/text_template.hpp"
#include "base/unicode.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/official/kosit.hpp"
#include "verdict_texts.hpp"

namespace fakturo {
namespace {

namespace t = verdict_texts;
using base::fill;
using base::number;

CheckRow make_row(CheckId key, std::string_view title, CheckStatus status, std::string text) {
  return {key, std::string(title), status, std::move(text)};
}

// The messages, in list order, of the non-info findings whose rule is one of `rules`.
std::vector<std::string> finding_messages(const std::vector<Finding>& findings,
                                          std::initializer_list<std::string_view> rules) {
  std::vector<std::string> out;
  for (const Finding& f : findings) {
    if (f.severity == Severity::info) continue;
    if (std::find(rules.begin(), rules.end(), f.rule) != rules.end()) out.push_back(f.message);
  }
  return out;
}

// Looks at warnings of every layer, "PROFIL" included, so it can be true while
// Counts::rule_warnings is 0. The rules row may then be ok although the title of a passed verdict
// speaks of hints.
bool has_warning(const std::vector<Finding>& findings) {
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& f) { return f.severity == Severity::warning; });
}

// A row with warn does not count, and a row that was never written counts as not failed. Input
// without container rows therefore has no container failure.
bool row_failed(const std::vector<CheckRow>& rows, CheckId key) {
  return std::any_of(rows.begin(), rows.end(), [&](const CheckRow& r) {
    return r.key == key && r.status == CheckStatus::fail;
  });
}

// Gives the short defect names, not the row titles, in the order of kPairs: XMP, embedding, PDF/A.
// The rows themselves stand in another order, with PDF/A first.
std::vector<std::string> failed_row_titles(const std::vector<CheckRow>& rows) {
  static constexpr std::array<std::pair<CheckId, std::string_view>, 3> kPairs{{
      {CheckId::xmp, t::kDefectXmp},
      {CheckId::embed, t::kDefectEmbed},
      {CheckId::pdfa, t::kDefectPdfa},
  }};
  std::vector<std::string> out;
  for (const auto& [key, title] : kPairs)
    if (row_failed(rows, key)) out.emplace_back(title);
  return out;
}

// The text up to the first " (", or the whole text.
std::string_view before_parenthesis(std::string_view text) {
  // "EN 16931 (CEN)" becomes "EN 16931". The result is a view into the argument, so the caller's
  // string must outlive it.
  const std::size_t cut = text.find(" (");
  return cut == std::string_view::npos ? text : text.substr(0, cut);
}

// No invoice data was checked. Said as it is: the PDF could not be read, or an invoice XML
// was found that could not be used (the HYB-01 message says which and why), or there is none.
Verdict no_einvoice(const PdfAnalysis* pdf, const std::optional<std::string>& pdf_error,
                    const std::vector<Finding>& container) {
  Verdict s;
  s.status = VerdictStatus::invalid;
  s.code = VerdictCode::no_einvoice;
  // The finding is looked up only when the analysis marks an unused invoice. If the mark is set
  // but no HYB-01 message exists, the list stays empty and the plain "no data" case applies.
  const std::vector<std::string> unused = pdf && pdf->unused_invoice
                                              ? finding_messages(container, {"HYB-01"})
                                              : std::vector<std::string>{};
  // The read error counts only when there is no analysis at all; with an analysis present,
  // pdf_error is ignored.
  if (!pdf && pdf_error) {
    s.checks.push_back(make_row(CheckId::xml, t::kRowXmlData, CheckStatus::fail, *pdf_error));
    s.title = t::kPdfUnreadableTitle;
    s.text = fill(t::kPdfUnreadableText, {*pdf_error});
  } else if (!unused.empty()) {
    // Only the first HYB-01 message is shown, even when there are several.
    s.checks.push_back(make_row(CheckId::xml, t::kRowXmlData, CheckStatus::fail, unused.front()));
    s.title = t::kUnusedInvoiceTitle;
    s.text = t::kUnusedInvoiceText;
  } else {
    s.checks.push_back(
        make_row(CheckId::xml, t::kRowXmlData, CheckStatus::fail, std::string(t::kNoDataRow)));
    s.title = t::kNoDataTitle;
    s.text = t::kNoDataText;
  }
  return s;
}

// Writes a single row under the same title that xml_row uses for readable XML, with the given
// error as its text or a general sentence when there is none.
Verdict xml_unreadable(const std::optional<std::string>& xml_error) {
  Verdict s;
  s.checks.push_back(make_row(CheckId::xml, t::kRowXmlReadable, CheckStatus::fail,
                              xml_error ? *xml_error : std::string(t::kUnreadableRow)));
  s.status = VerdictStatus::invalid;
  s.title = t::kUnreadableTitle;
  s.text = t::kUnreadableText;
  s.code = VerdictCode::xml_unreadable;
  return s;
}

// Everything the rows and the verdict read, taken once from the arguments.
struct Facts {
  InputKind kind;
  // The references and pointers do not own anything: a Facts object is valid only while the
  // arguments of decide_verdict live, and must not be kept beyond that call.
  const InvoiceFormat& format;
  const std::vector<Finding>& findings;
  const OfficialResult& official;
  // May be null even for a ZUGFeRD input, so decide_verdict tests it before it writes the
  // container rows.
  const PdfAnalysis* pdf;
  const std::vector<Finding>& container;
  std::optional<KositScenario> scenario;

  bool capable() const { return format.einvoice_capable; }
  bool xrechnung() const { return format.standard == Standard::xrechnung; }
  bool zugferd_mode() const { return kind == InputKind::zugferd; }
  // The scenario counts when it is present and not the plain XRechnung one.
  std::optional<KositScenario::Kind> counting_scenario() const {
    // The plain scenario is treated like an absent one, so the rules row names a scenario only
    // when it is a special one.
    if (scenario && scenario->kind != KositScenario::Kind::plain) return scenario->kind;
    return std::nullopt;
  }
};

// E: errors outside the schema layer. W: warnings of the two rule layers, "PROFIL" excepted.
// A summary of unlisted findings counts as the findings it stands for.
struct Counts {
  std::uint64_t errors = 0;
  std::uint64_t rule_warnings = 0;
};

Counts count(const std::vector<Finding>& findings) {
  Counts c;
  for (const Finding& f : findings) {
    // Schema errors are left out because add_xsd_row judges them on their own. One schema error
    // and two VAT errors of weight 1 give errors == 2, and failed() adds the schema part
    // separately.
    if (f.severity == Severity::error && f.layer != Layer::schema) c.errors += finding_weight(f);
    if (f.severity == Severity::warning && f.rule != "PROFIL" &&
        (f.layer == Layer::kosit_rules || f.layer == Layer::cen_rules))
      c.rule_warnings += finding_weight(f);
  }
  return c;
}

// The syntax as the XML row names it.
std::string_view row_syntax(std::optional<Syntax> syntax) {
  // Without a syntax the mark in the XML row is filled with nothing.
  if (!syntax) return {};
  switch (*syntax) {
    case Syntax::ubl:
    case Syntax::cii:
      return format_word(*syntax);
    case Syntax::zugferd1:
      return t::kSyntaxZugferd1;
  }
  return {};
}

// Reached only with an XML result in hand, so the status is ok without a test; unreadable XML has
// already left through xml_unreadable.
CheckRow xml_row(const Facts& x) {
  const std::string_view syntax = row_syntax(x.format.syntax);
  const std::string_view source = x.zugferd_mode()            ? t::kSourceEmbedded
                                  : x.kind == InputKind::pair ? t::kSourcePair
                                                              : t::kSourceFile;
  return make_row(CheckId::xml, t::kRowXmlReadable, CheckStatus::ok,
                  fill(t::kXmlRow, {syntax, source}));
}

// The order matters: a capable format is accepted before anything else, an unknown standard has no
// name to show, and ZUGFeRD 1 is recognised by syntax or by standard. Only what is left is named
// through profile_or_standard_word.
CheckRow profile_row(const Facts& x) {
  if (x.capable())
    return make_row(CheckId::profile, t::kRowProfile, CheckStatus::ok,
                    fill(t::kProfileOk, {x.format.label}));
  if (x.format.standard == Standard::unknown)
    return make_row(CheckId::profile, t::kRowProfile, CheckStatus::fail,
                    std::string(t::kProfileUnknown));
  if (x.format.syntax == Syntax::zugferd1 || x.format.standard == Standard::zugferd1)
    return make_row(CheckId::profile, t::kRowProfile, CheckStatus::fail,
                    std::string(t::kProfileZugferd1));
  return make_row(CheckId::profile, t::kRowProfile, CheckStatus::fail,
                  fill(t::kProfileNotChecked, {profile_or_standard_word(x.format)}));
}

// How the schema layer ended, as far as the verdict cares.
enum class SchemaOutcome {
  kPassed,      // validated without violation, or no schema row for a profile outside the check
  kViolations,  // validated with violations, or the root matches no embedded schema
  kNotRun,      // a schema error without a schema name: the check itself could not be done
};

// Combines two facts: whether a schema error is among the findings, and whether a schema name is
// known. Error without name means not run, error with name means violations, name alone means
// passed. With neither, the format decides. At most one row is added.
SchemaOutcome add_xsd_row(const Facts& x, std::vector<CheckRow>& rows) {
  const auto s = std::find_if(x.findings.begin(), x.findings.end(), [](const Finding& f) {
    return f.severity == Severity::error && f.layer == Layer::schema;
  });
  const std::optional<std::string>& schema = x.official.xsd;
  if (s != x.findings.end() && !schema) {
    rows.push_back(
        make_row(CheckId::xsd, t::kRowXsd, CheckStatus::fail, std::string(t::kXsdNotRun)));
    return SchemaOutcome::kNotRun;
  }
  if (s != x.findings.end()) {
    // An error finding exists here, so a counter of 0 is raised to 1 and the text does not claim
    // zero violations. 0 and 1 both take the singular word; 3 gives "3" with the plural.
    const std::uint64_t n = std::max<std::uint64_t>(x.official.xsd_errors, 1);
    const std::string_view word =
        x.official.xsd_errors > 1 ? t::kXsdViolationMany : t::kXsdViolationOne;
    // The schema name is present here, because an error without one has already returned above.
    rows.push_back(make_row(CheckId::xsd, t::kRowXsd, CheckStatus::fail,
                            fill(t::kXsdViolations, {number(n), word, *schema})));
    return SchemaOutcome::kViolations;
  }
  if (!schema) {
    // A profile outside the check gets no schema row at all. For a capable format the same gap
    // means that the root matches no schema, which counts as a violation.
    if (!x.capable()) return SchemaOutcome::kPassed;
    rows.push_back(
        make_row(CheckId::xsd, t::kRowXsd, CheckStatus::fail, std::string(t::kXsdNoSchema)));
    return SchemaOutcome::kViolations;
  }
  rows.push_back(make_row(CheckId::xsd, t::kRowXsd, CheckStatus::ok, fill(t::kXsdOk, {*schema})));
  return SchemaOutcome::kPassed;
}

// The title depends on two things: whether the official rules were applied and whether the invoice
// is an XRechnung. The cases below are tested from worst to mildest, so errors hide the warnings
// in this row.
CheckRow rules_row(const Facts& x, const Counts& c) {
  const OfficialResult& o = x.official;
  const std::string_view title =
      o.applied ? (x.xrechnung() ? t::kRowRulesAppliedXRechnung : t::kRowRulesApplied)
                : (x.xrechnung() ? t::kRowRulesXRechnung : t::kRowRules);
  std::string suffix;
  // Without applied rules the suffix stays empty, and the error and warning texts then name no
  // rule sets.
  if (o.applied) {
    std::vector<std::string> names;
    names.reserve(o.rule_sets.size());
    for (const std::string& set : o.rule_sets) names.emplace_back(before_parenthesis(set));
    suffix = fill(t::kRulesSuffix, {base::join(names, t::kRulesSuffixSeparator)});
    // The finished suffix is itself the first value of the scenario text, so the rule set names
    // stay and the scenario name is added around them.
    if (const auto scenario = x.counting_scenario())
      suffix = fill(t::kRulesScenario, {suffix, scenario_name(*scenario)});
  }
  if (c.errors > 0)
    return make_row(CheckId::rules, title, CheckStatus::fail,
                    fill(t::kRulesErrors, {number(c.errors), suffix}));
  // Rules that ran but evaluated nothing confirm nothing: say so instead of "all rules met".
  if (o.applied && o.evaluated == 0)
    return make_row(CheckId::rules, title, CheckStatus::fail,
                    fill(t::kRulesNotEvaluated, {suffix}));
  if (c.rule_warnings > 0)
    return make_row(CheckId::rules, title, CheckStatus::warn,
                    fill(t::kRulesWarnings, {number(c.rule_warnings), suffix}));
  if (o.applied)
    return make_row(CheckId::rules, title, CheckStatus::ok,
                    fill(t::kRulesOk, {number(o.evaluated), suffix}));
  // No rules were applied, and there are neither errors nor rule warnings: a note explaining this
  // makes the row skip. Without a note the row is ok and reports no violation.
  if (o.note) return make_row(CheckId::rules, title, CheckStatus::skip, *o.note);
  return make_row(CheckId::rules, title, CheckStatus::ok, std::string(t::kRulesNoViolation));
}

// Works in three steps: the marked part sets a first status and text, encryption overrides both,
// and the single checks are read only if the status is still ok.
CheckRow pdfa_row(const PdfAnalysis& pdf) {
  CheckStatus status = CheckStatus::ok;
  std::string text;
  if (!pdf.pdfa_part) {
    status = CheckStatus::fail;
    text = t::kPdfaUnmarked;
  } else if (*pdf.pdfa_part == "4") {
    // The part is compared as text, so only exactly "4" or "3" is accepted; any other content goes
    // to the last branch and fails.
    text = t::kPdfaPart4;
  } else if (*pdf.pdfa_part == "3") {
    text = fill(t::kPdfaPart3,
                {pdf.pdfa_conformance ? base::to_lower(value_excerpt(*pdf.pdfa_conformance)) : ""});
  } else {
    status = CheckStatus::fail;
    text = fill(t::kPdfaOtherPart, {value_excerpt(*pdf.pdfa_part)});
  }
  // Comes after the part so that its text replaces whatever was said there. The fail status also
  // keeps the single checks below from being reported for an encrypted file.
  if (pdf.encrypted) {
    status = CheckStatus::fail;
    text = t::kPdfaEncrypted;
  }
  if (status == CheckStatus::ok) {
    // Collects every failed check, not just the first. The text about the part is kept and wrapped
    // into the new one, so the row still names the marked part.
    std::vector<std::string> failing;
    for (const PdfaCheck& check : pdf.pdfa_checks)
      if (check.status == CheckStatus::fail)
        failing.push_back(fill(t::kPdfaFailedCheck, {check.label, check.detail}));
    if (!failing.empty()) {
      status = CheckStatus::fail;
      text = fill(t::kPdfaNotConform, {text, base::join(failing, t::kPdfaFailedCheckSeparator)});
    } else {
      text = fill(t::kPdfaConform, {text, number(pdf.pdfa_checks.size())});
    }
  }
  return make_row(CheckId::pdfa, t::kRowPdfa, status, std::move(text));
}

// A missing XMP block (XMP-01) fails and hides the other two rules. XMP-02 and XMP-03 only warn,
// and row_failed ignores a warning, so they do not keep a file from passing.
CheckRow xmp_row(const PdfAnalysis& pdf, const std::vector<Finding>& container) {
  if (!finding_messages(container, {"XMP-01"}).empty())
    return make_row(CheckId::xmp, t::kRowXmp, CheckStatus::fail, std::string(t::kXmpMissing));
  const std::vector<std::string> mismatch = finding_messages(container, {"XMP-02", "XMP-03"});
  if (!mismatch.empty())
    return make_row(CheckId::xmp, t::kRowXmp, CheckStatus::warn, base::join(mismatch, " "));
  const std::string version =
      pdf.fx_version ? fill(t::kXmpVersion, {value_excerpt(*pdf.fx_version)}) : "";
  return make_row(
      CheckId::xmp, t::kRowXmp, CheckStatus::ok,
      fill(t::kXmpOk,
           {pdf.fx_conformance_level ? value_excerpt(*pdf.fx_conformance_level) : "", version}));
}

CheckRow embed_row(const PdfAnalysis& pdf, const std::vector<Finding>& container) {
  static constexpr std::array<std::string_view, 3> kUsualNames{"zugferd-invoice.xml",
                                                               "xrechnung.xml", "factur-x.xml"};
  // These messages come first; an unusual file name is added behind them, and a single entry of
  // either sort is enough to fail the row.
  std::vector<std::string> messages = finding_messages(container, {"AF-01", "AF-02", "AF-03"});
  // The index must fit the attachment list: at() throws std::out_of_range otherwise. The pointer
  // refers into the analysis and is not owned.
  const EmbeddedFile* attachment =
      pdf.invoice_attachment ? &pdf.attachments.at(*pdf.invoice_attachment) : nullptr;
  // An attachment without a name gets the empty string, which matches no usual name and so
  // produces the file name message.
  const std::string name =
      attachment && attachment->name ? value_excerpt(*attachment->name) : std::string();
  if (attachment) {
    // Lower-cased, an excerpt tells a usual name as the whole name does: a long one ends in "…".
    const std::string lower = base::to_lower(name);
    // Case does not matter, since "Factur-X.xml" is compared as "factur-x.xml"; the message quotes
    // the name in its own spelling.
    if (std::find(kUsualNames.begin(), kUsualNames.end(), lower) == kUsualNames.end())
      messages.push_back(fill(t::kEmbedFileName, {name}));
  }
  if (messages.empty()) return make_row(CheckId::embed, t::kRowEmbed, CheckStatus::ok, name);
  return make_row(CheckId::embed, t::kRowEmbed, CheckStatus::fail, base::join(messages, " "));
}

// Leaves the rows and xml_authoritative alone, so it can run after they have been filled.
void set_verdict(Verdict& s, VerdictStatus status, VerdictCode code, std::string title,
                 std::string text) {
  s.status = status;
  s.code = code;
  s.title = std::move(title);
  s.text = std::move(text);
}

// The result is limited, not invalid, although the profile row shows a failure: the format lies
// outside the check, which says nothing about the invoice's own correctness.
void profile_not_checked(Verdict& s, const Facts& x) {
  std::string title;
  std::string part;
  if (x.format.standard == Standard::unknown) {
    title = t::kProfileUnknownTitle;
    part = t::kProfileUnknownPart;
  } else {
    title = t::kProfilePartialTitle;
    part = x.format.standard == Standard::zugferd1
               ? std::string(t::kProfileZugferd1Part)
               : fill(t::kProfilePartialPart, {profile_or_standard_word(x.format)});
  }
  set_verdict(s, VerdictStatus::limited, VerdictCode::profile_not_checked, std::move(title),
              fill(t::kProfileNotCheckedText, {part}));
}

// The label asks for ZUGFeRD before XRechnung, so an embedded XRechnung is headed as ZUGFeRD. The
// XRechnung wording can still enter the text through the rules part.
void failed(Verdict& s, const Facts& x, const Counts& c, bool schema_violated) {
  const std::string_view label = x.zugferd_mode() ? t::kLabelZugferd
                                 : x.xrechnung()  ? t::kLabelXRechnung
                                                  : t::kLabelEn16931;
  std::string part;
  if (c.errors == 0) {
    // Without errors the verdict rests on the schema or on rules that evaluated nothing;
    // only the first is a schema failure.
    part = schema_violated ? t::kFailedSchemaPart : t::kFailedRulesNotEvaluatedPart;
  } else {
    // With two errors and a schema violation the text names both; with errors alone the last mark
    // stays empty.
    part = fill(t::kFailedRulesPart, {number(c.errors), x.xrechnung() ? t::kFailedXRechnung : "",
                                      schema_violated ? t::kFailedAndSchema : ""});
  }
  set_verdict(s, VerdictStatus::invalid, VerdictCode::failed, fill(t::kFailedTitle, {label}),
              fill(t::kFailedText, {part}));
}

// The errors the report's summary counts: of the XML check and of the container.
std::uint64_t all_errors(const Facts& x) {
  return summarize_findings(x.findings).errors + summarize_findings(x.container).errors;
}

// Serves three cases: rules not applied, schema check not run, and rules that could not be
// evaluated. Counts::errors is 0 in all of them, because decide_verdict tests for failure first.
void incomplete(Verdict& s, const Facts& x, const std::string& reason) {
  // A note such as the time limit's is no sentence of its own.
  std::string sentence = reason;
  // An empty reason stays empty instead of becoming a lone sentence end.
  if (!sentence.empty() && !sentence.ends_with('.') && !sentence.ends_with('!') &&
      !sentence.ends_with('?'))
    sentence += t::kSentenceEnd;
  // Errors that do not decide the verdict (the container's, a schema check that could not be
  // done) are still errors of the summary: the text does not deny them.
  const std::uint64_t errors = all_errors(x);
  // The timeout title depends only on timed_out, whichever of the three reasons is passed in.
  set_verdict(s, VerdictStatus::limited, VerdictCode::incomplete,
              std::string(x.official.timed_out ? t::kIncompleteTimedOutTitle : t::kIncompleteTitle),
              errors == 0 ? fill(t::kIncompleteText, {sentence})
                          : fill(t::kIncompleteWithErrorsText, {sentence, number(errors)}));
}

// What the headline of a passed XRechnung adds for its scenario.
std::string_view passed_variant(KositScenario::Kind kind) {
  // The plain scenario adds nothing, so a plain XRechnung and one without a scenario get the same
  // headline.
  switch (kind) {
    case KositScenario::Kind::plain:
      return {};
    case KositScenario::Kind::cvd:
      return t::kPassedCvd;
    case KositScenario::Kind::extension:
      return t::kPassedExtension;
  }
  return {};
}

void passed(Verdict& s, const Facts& x) {
  std::string label;
  // XRechnung is asked first, so an embedded XRechnung is headed as such; the PDF and hybrid parts
  // of the text are still added, since they depend on the input kind alone.
  if (x.xrechnung()) {
    const std::string_view variant = x.scenario ? passed_variant(x.scenario->kind) : "";
    label =
        fill(t::kPassedXRechnung,
             {x.format.version ? fill(t::kPassedVersion, {value_excerpt(*x.format.version)}) : "",
              variant});
  } else {
    label = x.zugferd_mode() ? t::kPassedZugferd : t::kLabelEn16931;
  }
  // Reads only the findings of the XML check. An XMP warning of the container shows in its row but
  // does not change this title.
  const bool hints = has_warning(x.findings);
  const bool hybrid = x.zugferd_mode();
  set_verdict(
      s, VerdictStatus::valid, VerdictCode::passed,
      fill(hints ? t::kPassedWithHintsTitle : t::kPassedTitle, {label}),
      fill(t::kPassedText, {hybrid ? t::kPassedPdfPart : "", hints ? t::kPassedHintPart : "",
                            hybrid ? t::kPassedHybridPart : ""}));
}

}  // namespace

// Either pointer may be null: no XML result ends in one of the two early verdicts, and no PDF
// analysis means no container rows. The findings and the official result are read from the XML
// result.
Verdict decide_verdict(InputKind kind, const XmlCheckResult* xml,
                       const std::optional<std::string>& xml_error, const PdfAnalysis* pdf,
                       const std::vector<Finding>& container_findings,
                       const std::optional<std::string>& pdf_error) {
  // A PDF without invoice data is settled by its kind alone, before the XML arguments are looked
  // at.
  if (kind == InputKind::pdf) return no_einvoice(pdf, pdf_error, container_findings);
  if (!xml) {
    // The condition groups as (kind is xml, or an error is given). A bare XML input without a
    // result is unreadable even without an error text; any other kind needs the error, or it
    // counts as having no invoice.
    return kind == InputKind::xml || xml_error ? xml_unreadable(xml_error)
                                               : no_einvoice(pdf, pdf_error, container_findings);
  }

  // The values are matched to the members of Facts by position, so a new or moved member has to be
  // changed in both places.
  const Facts x{kind,
                xml->invoice.format,
                xml->findings,
                xml->official,
                pdf,
                container_findings,
                kosit_scenario(xml->invoice.format)};
  const Counts c = count(x.findings);

  Verdict s;
  // Rests on the format alone and stays set when the check fails later.
  s.xml_authoritative = x.capable();
  s.checks.push_back(xml_row(x));
  s.checks.push_back(profile_row(x));
  const SchemaOutcome schema = add_xsd_row(x, s.checks);
  s.checks.push_back(rules_row(x, c));
  // Only a ZUGFeRD input whose PDF was analysed gets the three container rows. Otherwise
  // container_failure below is false, and a clean XML result leads to passed.
  if (x.zugferd_mode() && pdf) {
    s.checks.push_back(pdfa_row(*pdf));
    s.checks.push_back(xmp_row(*pdf, container_findings));
    s.checks.push_back(embed_row(*pdf, container_findings));
  }

  // kNotRun is deliberately not a violation here; it is handled further down as an incomplete
  // check.
  const bool schema_violated = schema == SchemaOutcome::kViolations;
  // Rules that were applied but evaluated nothing lead to failed, even with an error count of 0.
  const bool rules_evaluated_nothing =
      x.capable() && x.official.applied && x.official.evaluated == 0;
  const bool container_failure = row_failed(s.checks, CheckId::pdfa) ||
                                 row_failed(s.checks, CheckId::xmp) ||
                                 row_failed(s.checks, CheckId::embed);

  // The order ranks the outcomes. A format outside the check comes before its errors, errors come
  // before gaps in the check, and gaps come before container defects. With one rule error and no
  // official rules applied, for example, the verdict is failed, not incomplete.
  if (!x.capable()) {
    profile_not_checked(s, x);
  } else if (schema_violated || rules_evaluated_nothing || c.errors > 0) {
    failed(s, x, c, schema_violated);
  } else if (!x.official.applied) {
    // The note of the official check explains the gap if there is one; otherwise a general
    // sentence does.
    incomplete(s, x, x.official.note ? *x.official.note : std::string(t::kIncompleteNotApplied));
  } else if (schema == SchemaOutcome::kNotRun) {
    // A schema check that could not be done is a gap in the check, not a fault of the invoice.
    incomplete(s, x, std::string(t::kXsdNotRun));
  } else if (x.official.unevaluable > 0) {
    // Some rules ran, but others could not be evaluated, so even a result without errors is not
    // reported as passed.
    incomplete(s, x, fill(t::kIncompleteUnevaluable, {number(x.official.unevaluable)}));
  } else if (!container_failure) {
    passed(s, x);
  } else if (!row_failed(s.checks, CheckId::xmp) && !row_failed(s.checks, CheckId::embed)) {
    // By elimination only the PDF/A row has failed here, which has its own code and a fixed text.
    set_verdict(s, VerdictStatus::limited, VerdictCode::passed_pdf_defect,
                std::string(t::kPdfDefectTitle), std::string(t::kPdfDefectText));
  } else {
    // The XMP or the embedding row failed, perhaps PDF/A too. With XMP and PDF/A failed, title and
    // text name them in that order.
    const std::string defects = base::join(failed_row_titles(s.checks), t::kDefectSeparator);
    set_verdict(s, VerdictStatus::limited, VerdictCode::passed_container_defect,
                fill(t::kContainerDefectTitle, {defects}),
                fill(t::kContainerDefectText, {defects}));
  }
  return s;
}

// Asks about the XML only: defects of the PDF around it do not count against it.
bool xml_check_passed(VerdictCode code) {
  return code == VerdictCode::passed || code == VerdictCode::passed_pdf_defect ||
         code == VerdictCode::passed_container_defect;
}

// Stricter than xml_check_passed, as a defect of the container is enough to make it false.
bool file_check_passed(VerdictCode code) { return code == VerdictCode::passed; }

// decide_verdict gives these codes only after the format was found capable, so errors or an
// unfinished check do not exclude them. An unchecked profile, a missing invoice and unreadable XML
// give false.
bool has_en16931_data(VerdictCode code) {
  return xml_check_passed(code) || code == VerdictCode::failed || code == VerdictCode::incomplete;
}

}  // namespace fakturo
