// The official check driver: rule-set selection, the schema step, the worker's answer turned
// into findings and counts, and the paths on which the rule run does not complete.
#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/failure.hpp"
#include "base/text_template.hpp"
#include "fakturo/official/official.hpp"

namespace fakturo {
namespace {

// The identifier of the plain XRechnung scenario, whose overrides for BR-CL-23, BR-CL-21 and
// UBL-CR-646 the tests below rely on.
const std::string kXRechnungId =
    "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
// Has a known root and no children, so the schema step yields exactly one finding wherever this
// document is checked.
constexpr std::string_view kUblInvoice =
    "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'/>";
// An empty root misses its mandatory children.
constexpr std::string_view kSchemaFinding =
    "Ein Pflichtelement fehlt oder der Inhalt ist unvollständig: Element '{}' content model is "
    "incomplete: expected more child elements";

// The root is given by its local name; a prefix in the document does not show in the message.
std::string schema_finding(std::string_view root) { return base::fill(kSchemaFinding, {root}); }

// Sets only the format. The customization identifiers stay unset, and the document kind is always
// an invoice.
InvoiceModel model_of(Syntax syntax, Standard standard, bool capable,
                      std::optional<Profile> profile = std::nullopt) {
  InvoiceModel m;
  m.format.syntax = syntax;
  m.format.document = DocumentKind::invoice;
  m.format.standard = standard;
  m.format.einvoice_capable = capable;
  m.format.profile = profile;
  return m;
}

// Rule files that cannot be parsed: every selected set answers with its own warning, so the
// findings show which sets ran, in which order, with which layer.
OfficialCheckOptions unreadable_rule_files() {
  OfficialCheckOptions o;
  // The view points to a string literal, so it stays valid after the callback has returned.
  o.rule_files = [](RuleSet) -> std::optional<std::string_view> { return "<"; };
  return o;
}

TEST(OfficialDriver, RuleSetSelection) {
  struct Case {
    const char* name;
    InvoiceModel model;
    // One entry per selected rule set. An empty list means that no set is run, in which case the
    // note has to say why.
    std::vector<Layer> layers;  // of the per-set warnings, in order
    std::optional<std::string> note;
  };
  const std::string profile_note =
      "Profil BASIC WL: Die Regeln der EN 16931 gelten nur für vollständige E-Rechnungen und "
      "werden daher nicht angewendet.";
  const Case cases[] = {
      {"ubl_en16931",
       model_of(Syntax::ubl, Standard::en16931, false),
       {Layer::cen_rules},
       std::nullopt},
      {"ubl_xrechnung",
       model_of(Syntax::ubl, Standard::xrechnung, true),
       {Layer::cen_rules, Layer::kosit_rules},
       std::nullopt},
      {"cii_xrechnung_extension_profile",
       model_of(Syntax::cii, Standard::xrechnung, true, Profile::xrechnung_extension),
       {Layer::cen_rules, Layer::kosit_rules},
       std::nullopt},
      {"cii_basic_wl",
       model_of(Syntax::cii, Standard::zugferd_facturx, false, Profile::basic_wl),
       {},
       profile_note},
      {"cii_without_profile",
       model_of(Syntax::cii, Standard::unknown, false),
       {},
       "Profil unbekannt: Die Regeln der EN 16931 gelten nur für vollständige E-Rechnungen und "
       "werden daher nicht angewendet."},
      {"zugferd1",
       model_of(Syntax::zugferd1, Standard::zugferd1, true),
       {},
       "ZUGFeRD 1.0 ist nicht EN 16931-konform – die offiziellen Regeln sind nicht anwendbar."},
  };
  for (const Case& c : cases) {
    // Every case gets the same UBL document, also those with a CII or ZUGFeRD 1.0 format: the
    // schema follows from the root of the XML and not from the format in the model.
    const OfficialResult r = run_official_checks(c.model, kUblInvoice, unreadable_rule_files());
    EXPECT_EQ(r.note, c.note) << c.name;
    // No set counts as applied when all of them fail to compile.
    EXPECT_FALSE(r.applied) << c.name;
    // A set that fails as a whole counts once, however many rules it would have had.
    EXPECT_EQ(r.unevaluable, c.layers.size()) << c.name;
    // The schema step runs in every case, first.
    ASSERT_EQ(r.findings.size(), 1 + c.layers.size()) << c.name;
    EXPECT_EQ(r.findings[0].rule, "cvc-complex-type.2.4") << c.name;
    EXPECT_EQ(r.findings[0].layer, Layer::schema) << c.name;
    EXPECT_EQ(r.findings[0].message, schema_finding("Invoice")) << c.name;
    EXPECT_EQ(r.xsd, "UBL 2.1 Invoice") << c.name;
    EXPECT_EQ(r.xsd_errors, 1u) << c.name;
    for (std::size_t i = 0; i < c.layers.size(); ++i) {
      // Index 0 is the schema finding, so the warnings of the sets start at 1.
      const Finding& f = r.findings[1 + i];
      EXPECT_EQ(f.layer, c.layers[i]) << c.name;
      EXPECT_EQ(f.rule, "SCHEMATRON") << c.name;
      EXPECT_EQ(f.severity, Severity::warning) << c.name;
      // Only the frame of the message is fixed here; the parser's own text stands between the two
      // parts.
      EXPECT_TRUE(f.message.starts_with("Regelwerk konnte nicht angewendet werden: ")) << c.name;
      EXPECT_TRUE(f.message.ends_with(" – die Prüfung ist unvollständig.")) << c.name;
    }
  }
}

TEST(OfficialDriver, SchemaStepOnlyForKnownRoots) {
  // A root without a namespace, a text that is not XML, and a root with a namespace for which
  // there is no schema. Each leaves the schema step silent instead of giving an error.
  for (std::string_view xml : {std::string_view("<Invoice/>"), std::string_view("<not xml"),
                               std::string_view("<CrossIndustryDocument xmlns='urn:ferd:"
                                                "CrossIndustryDocument:invoice:1p0'/>")}) {
    // The ZUGFeRD 1.0 syntax selects no rule set, so a finding could only come from the schema
    // step.
    const OfficialResult r =
        run_official_checks(model_of(Syntax::zugferd1, Standard::zugferd1, false), xml);
    EXPECT_TRUE(r.findings.empty()) << xml;
  }
  // The root is recognised by namespace and local name, whatever its prefix. With the profile
  // MINIMUM no rule set is run, which leaves the schema finding alone.
  const OfficialResult cii =
      run_official_checks(model_of(Syntax::cii, Standard::zugferd_facturx, false, Profile::minimum),
                          "<r:CrossIndustryInvoice xmlns:r='urn:un:unece:uncefact:data:standard:"
                          "CrossIndustryInvoice:100'/>");
  ASSERT_EQ(cii.findings.size(), 1u);
  EXPECT_EQ(cii.findings[0].message, schema_finding("CrossIndustryInvoice"));
  EXPECT_EQ(cii.xsd, "UN/CEFACT CII D16B");
}

// The last field is the same for every record, and no expected finding carries it.
FailedAssert failed(std::string id, std::string flag, std::string text, std::string location = "") {
  return {std::move(id), std::move(flag), std::move(text), std::move(location), "test"};
}

// The raw identifier matches the plain scenario exactly, so its overrides apply and no finding
// about BT-24 is added.
InvoiceFormat xrechnung_ubl_invoice() {
  InvoiceFormat f;
  f.syntax = Syntax::ubl;
  f.document = DocumentKind::invoice;
  f.standard = Standard::xrechnung;
  f.customization_id = kXRechnungId;
  f.customization_id_raw = kXRechnungId;
  return f;
}

TEST(OfficialDriver, FailedAssertFindings) {
  struct Case {
    const char* name;
    // The underscore keeps the name apart from the assert macro.
    FailedAssert assert_;
    Finding finding;  // in the CEN layer
  };
  // The note names the severity that the rule had before the scenario changed it, here an error.
  const std::string override_note =
      "Schweregrad laut KoSIT-Prüfszenario „XRechnung“ angepasst (CEN: Fehler).";
  // The flags fatal and error give an error, warning gives a warning, and everything else gives
  // info, as the comparison is case-sensitive. The bracketed prefix is cut from the message only
  // when it holds the rule's own id. The first BT in the text decides on the business term, even
  // if no number follows it; a BG counts only where no BT occurs. A scenario's override adds its
  // note only if it changes the severity, and the note follows a location after a middle dot.
  const Case cases[] = {
      {"fatal_is_error_with_location",
       failed("BR-01", "fatal", "[BR-01]-An Invoice shall have an Invoice number (BT-1).",
              "/Invoice"),
       {Severity::error, "BR-01", Layer::cen_rules, "BT-1",
        "An Invoice shall have an Invoice number (BT-1).", "Fundstelle: /Invoice"}},
      {"prefix_blanks_hyphen_colon",
       failed("BR-01", "error", "  [BR-01] - : The sentence. "),
       {Severity::error, "BR-01", Layer::cen_rules, std::nullopt, "The sentence.", std::nullopt}},
      {"other_id_prefix_kept",
       failed("BR-02", "warning", "[BR-01] text"),
       {Severity::warning, "BR-02", Layer::cen_rules, std::nullopt, "[BR-01] text", std::nullopt}},
      {"capital_error_is_info",
       failed("X-1", "ERROR", "m"),
       {Severity::info, "X-1", Layer::cen_rules, std::nullopt, "m", std::nullopt}},
      {"empty_flag_is_info",
       failed("X-2", "", "m"),
       {Severity::info, "X-2", Layer::cen_rules, std::nullopt, "m", std::nullopt}},
      {"first_bt_decides_even_without_digits",
       failed("X-3", "fatal", "see BT-x and BT-2"),
       {Severity::error, "X-3", Layer::cen_rules, std::nullopt, "see BT-x and BT-2", std::nullopt}},
      {"group_only_without_bt",
       failed("X-4", "fatal", "group BG-25 (line)"),
       {Severity::error, "X-4", Layer::cen_rules, "BG-25", "group BG-25 (line)", std::nullopt}},
      {"bt_before_bg",
       failed("X-5", "fatal", "BG-2 and BT-13"),
       {Severity::error, "X-5", Layer::cen_rules, "BT-13", "BG-2 and BT-13", std::nullopt}},
      {"override_to_warning_with_location",
       failed("BR-CL-23", "fatal", "[BR-CL-23]-Unit code", "/Invoice/InvoiceLine[2]"),
       {Severity::warning, "BR-CL-23", Layer::cen_rules, std::nullopt, "Unit code",
        "Fundstelle: /Invoice/InvoiceLine[2] · " + override_note}},
      {"override_without_location",
       failed("BR-CL-21", "fatal", "m"),
       {Severity::warning, "BR-CL-21", Layer::cen_rules, std::nullopt, "m", override_note}},
      {"override_to_error_from_warning",
       failed("UBL-CR-646", "warning", "m"),
       {Severity::error, "UBL-CR-646", Layer::cen_rules, std::nullopt, "m",
        "Schweregrad laut KoSIT-Prüfszenario „XRechnung“ angepasst (CEN: Warnung)."}},
      {"override_with_same_severity_adds_nothing",
       failed("UBL-CR-646", "fatal", "m"),
       {Severity::error, "UBL-CR-646", Layer::cen_rules, std::nullopt, "m", std::nullopt}},
  };
  for (const Case& c : cases) {
    OfficialResult r;
    RuleSetRun run;
    run.failed = {c.assert_};
    // An arbitrary count that has to come out again as `evaluated`.
    run.checks = 7;
    RuleSetAnswer answer;
    answer.push_back({RuleSet::en16931_ubl, run});
    // Called directly, without the schema step or a worker thread, so the findings are those of
    // the answer alone.
    apply_rule_answer(r, xrechnung_ubl_invoice(), answer);
    ASSERT_EQ(r.findings.size(), 1u) << c.name;
    EXPECT_EQ(r.findings[0], c.finding) << c.name;
    EXPECT_TRUE(r.applied) << c.name;
    EXPECT_EQ(r.evaluated, 7u) << c.name;
    // The totals follow the severity after the override: the case with BR-CL-23 is flagged fatal
    // but counts as a warning.
    EXPECT_EQ(r.fatal, c.finding.severity == Severity::error ? 1u : 0u) << c.name;
    EXPECT_EQ(r.warnings, c.finding.severity == Severity::warning ? 1u : 0u) << c.name;
  }
}

TEST(OfficialDriver, UnlistedFailuresAreCountedAndSummed) {
  // The worker lists the first failures of an assert and counts the rest in the last record;
  // the overridden severity (warning for BR-CL-23 under XRechnung) applies to all of them.
  RuleSetRun run;
  run.failed = {failed("BR-CL-23", "fatal", "m", "/Invoice/InvoiceLine[2]"),
                failed("BR-CO-10", "fatal", "sum")};
  // Stands for 12 further failures of BR-CL-23 that have no record of their own.
  run.failed[0].unlisted = 12;
  RuleSetAnswer answer;
  answer.push_back({RuleSet::en16931_ubl, run});
  OfficialResult r;
  apply_rule_answer(r, xrechnung_ubl_invoice(), answer);
  ASSERT_EQ(r.findings.size(), 3u);
  // The summary comes right behind the last listed failure of its rule, before the next rule. Its
  // last field carries the 12.
  EXPECT_EQ(r.findings[1], (Finding{Severity::warning, "BR-CL-23", Layer::cen_rules, std::nullopt,
                                    "Weitere 12 Befunde zu BR-CL-23 nicht einzeln aufgeführt.",
                                    std::nullopt, std::nullopt, 12}));
  EXPECT_EQ(r.findings[2].rule, "BR-CO-10");
  // 1 listed failure and 12 unlisted ones.
  EXPECT_EQ(r.warnings, 13u);
  EXPECT_EQ(r.fatal, 1u);
}

TEST(OfficialDriver, AnswerOrderCountsAndUnevaluableRules) {
  RuleSetRun cen;
  cen.checks = 10;
  cen.failed = {failed("BR-CO-10", "fatal", "sum")};
  // 410 characters, so that the hint has to cut it. The 300 that remain are the 10 of the prefix
  // and 290 of the filler.
  const std::string long_text = "BR-CO-10: " + std::string(400, 'x');
  // Four records but three rule ids. The two for BR-CO-10 become one finding, which takes its
  // location and message from the first.
  cen.errors = {
      {"BR-CO-10", "/Invoice/InvoiceLine[2]", long_text},
      {"BR-CO-10", "/Invoice/InvoiceLine[3]", "BR-CO-10: again"},
      {"Kontext cac:InvoiceLine", "", "Kontext cac:InvoiceLine: err:XPST0003 [0,1]: syntax"},
      {"Kontext cac:TaxTotal", "", "Kontext cac:TaxTotal: err:XPST0003 [0,1]: syntax"},
  };
  RuleSetRun kosit;
  kosit.checks = 5;
  // The same id as in the first set: repeated ids are merged within a set, not across sets.
  kosit.errors = {{"BR-CO-10", "", "BR-CO-10: in the other set"}};
  RuleSetAnswer answer;
  // The answer has a set that ran, one that failed as a whole and another that ran. The findings
  // must keep this order.
  answer.push_back({RuleSet::en16931_ubl, cen});
  answer.push_back({RuleSet::xrechnung_ubl, std::string("include x nicht gefunden")});
  answer.push_back({RuleSet::xrechnung_ubl, kosit});

  InvoiceFormat format = xrechnung_ubl_invoice();
  // The line break prevents the scenario match, so the finding about BT-24 is added and no
  // severity is overridden.
  format.customization_id_raw = kXRechnungId + "\n";  // BT-24 with a line break
  OfficialResult r;
  apply_rule_answer(r, format, answer);

  // BT-24, the failed assert, three unevaluable rules, the failed set, and the unevaluable rule of
  // the last set.
  ASSERT_EQ(r.findings.size(), 7u);
  EXPECT_EQ(r.findings[0].rule, "BT-24");
  EXPECT_EQ(r.findings[0].bt, "BT-24");
  EXPECT_EQ(r.findings[0].layer, Layer::kosit_rules);
  EXPECT_EQ(r.findings[1].rule, "BR-CO-10");  // the failed assert first
  // The record has no location and no severity was changed, so there is nothing to hint at.
  EXPECT_EQ(r.findings[1].hint, std::nullopt);

  const Finding& unevaluable = r.findings[2];
  // A rule that cannot be evaluated is an error, unlike a whole set that cannot be applied, which
  // is a warning.
  EXPECT_EQ(unevaluable.severity, Severity::error);
  EXPECT_EQ(unevaluable.rule, "BR-CO-10");
  EXPECT_EQ(unevaluable.message,
            "Diese Regel konnte nicht ausgewertet werden – die XML ist an dieser Stelle "
            "vermutlich strukturell fehlerhaft (z. B. ein Element ist mehrfach vorhanden, das nur "
            "einmal vorkommen darf). Die Gültigkeit ist daher nicht bestätigt.");
  EXPECT_EQ(unevaluable.hint, "Fundstelle: /Invoice/InvoiceLine[2] · Technische Meldung: " +
                                  long_text.substr(0, 300));
  // Each failing context is its own finding, though both begin with the prefix "cac".
  EXPECT_EQ(r.findings[3].rule, "Kontext cac:InvoiceLine");
  // Without a location the hint starts directly with the technical message.
  EXPECT_EQ(r.findings[3].hint,
            "Technische Meldung: Kontext cac:InvoiceLine: err:XPST0003 [0,1]: syntax");
  EXPECT_EQ(r.findings[4].rule, "Kontext cac:TaxTotal");

  EXPECT_EQ(r.findings[5].rule, "SCHEMATRON");
  EXPECT_EQ(r.findings[5].layer, Layer::kosit_rules);
  EXPECT_EQ(r.findings[5].message,
            "Regelwerk konnte nicht angewendet werden: include x nicht gefunden – die Prüfung ist "
            "unvollständig.");
  EXPECT_EQ(r.findings[6].rule, "BR-CO-10");  // counted again in the other set
  EXPECT_EQ(r.findings[6].layer, Layer::kosit_rules);

  EXPECT_TRUE(r.applied);
  // Only the sets that ran are named; the failed one is left out, though its key equals that of
  // the last.
  EXPECT_EQ(r.rule_sets,
            (std::vector<std::string>{"EN 16931 Validation Artefacts 1.3.15 (CEN/TC 434)",
                                      "XRechnung-Schematron 2.5.0 für XRechnung 3.0.2 (KoSIT)"}));
  // 10 checks of the first set and 5 of the last.
  EXPECT_EQ(r.evaluated, 15u);
  EXPECT_EQ(r.unevaluable, 1u + 3u + 1u);  // the failed set, three rule ids, one in KoSIT
  EXPECT_EQ(r.fatal, 1u + 1u + 3u + 1u);   // BT-24, the assert, the unevaluable rules
  // The failed set is counted in `unevaluable` and does not add to the warnings.
  EXPECT_EQ(r.warnings, 0u);
}

TEST(OfficialDriver, TechnicalMessageCutInCharacters) {
  RuleSetRun run;
  // 302 characters in 305 bytes. Cut at 300 characters, the text keeps the 299 letters and the
  // whole "ä"; a cut at 300 bytes would split it in the middle.
  const std::string text = std::string(299, 'a') + "äöü";
  run.errors = {{"R", "", text}};
  RuleSetAnswer answer;
  answer.push_back({RuleSet::en16931_cii, run});
  OfficialResult r;
  InvoiceFormat f;
  f.syntax = Syntax::cii;
  apply_rule_answer(r, f, answer);
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].hint, "Technische Meldung: " + std::string(299, 'a') + "ä");
}

TEST(OfficialDriver, AllSetsFailingLeaveNoteAbsent) {
  RuleSetAnswer answer;
  answer.push_back({RuleSet::en16931_ubl, std::string("a")});
  answer.push_back({RuleSet::xrechnung_ubl, std::string("b")});
  OfficialResult r;
  apply_rule_answer(r, xrechnung_ubl_invoice(), answer);
  // Each failed set has its own warning, so the result needs no note on top. The failures count as
  // unevaluable and not as fatal.
  EXPECT_FALSE(r.applied);
  EXPECT_FALSE(r.note);
  EXPECT_EQ(r.unevaluable, 2u);
  EXPECT_EQ(r.fatal, 0u);
  ASSERT_EQ(r.findings.size(), 2u);
  EXPECT_EQ(r.findings[0].layer, Layer::cen_rules);
  EXPECT_EQ(r.findings[1].layer, Layer::kosit_rules);
}

// The rule sets run on their own thread "regelpruefung" with a stack of 256 MiB.
TEST(OfficialDriver, WorkerThreadNameAndStack) {
  // Shared with the callback, which the worker calls on its own thread from a copy of the options.
  auto seen = std::make_shared<std::pair<std::string, std::size_t>>();
  OfficialCheckOptions options;
  options.rule_files = [seen](RuleSet) -> std::optional<std::string_view> {
    // Linux limits a thread name to 15 characters and the terminating zero; the expected name has
    // 13.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attr;
    std::size_t stack = 0;
    // The attributes are filled, and have to be destroyed, only if this call succeeds.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    *seen = {name, stack};
    // The set ends with an error, which is enough here: the thread has been looked at by then.
    return std::nullopt;
  };
  const OfficialResult r =
      run_official_checks(model_of(Syntax::ubl, Standard::en16931, false), kUblInvoice, options);
  // An answer within the limit means that the callback has already written `seen` when it is read
  // below.
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(seen->first, "regelpruefung");
  // The system may give a thread more than it was asked for, so the size is a lower bound. The
  // constant itself is 256 * 1024 * 1024.
  EXPECT_GE(seen->second, RULE_WORKER_STACK_SIZE);
  EXPECT_EQ(RULE_WORKER_STACK_SIZE, 268'435'456u);
}

// Holds the worker inside its rule-file lookup until the test lets it go.
struct Gate {
  // Guards `open`. The flag is never reset, so a gate once opened lets every later wait through.
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock lock(mutex);
    // The condition is tested before sleeping, so a release that came first is not lost, and a
    // spurious wakeup goes back to waiting.
    cv.wait(lock, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
};

TEST(OfficialDriver, TimeLimit) {
  // Held by a shared pointer because the worker may still be using the gate after the test has
  // returned.
  auto gate = std::make_shared<Gate>();
  OfficialCheckOptions options;
  options.time_limit = std::chrono::milliseconds(50);
  options.rule_files = [gate](RuleSet) -> std::optional<std::string_view> {
    // Blocks until the test has its result, so the limit is certain to pass first, however slow or
    // fast the machine is.
    gate->wait();
    return std::nullopt;
  };
  const OfficialResult r =
      run_official_checks(model_of(Syntax::ubl, Standard::xrechnung, true), kUblInvoice, options);
  // Must come after the run: opened earlier, the gate would let the worker answer in time.
  gate->release();  // the late answer of the worker goes nowhere
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.applied);
  EXPECT_TRUE(r.rule_sets.empty());
  // The limit of 50 ms is shown as 1 s; the text names whole seconds and does not go down to 0.
  EXPECT_EQ(r.note,
            "Die offizielle Regelprüfung konnte nicht abgeschlossen werden: Zeitlimit von 1 s "
            "überschritten");
  // An XRechnung selects two rule sets, yet a run that times out gives a single warning, filed
  // under the CEN layer.
  ASSERT_EQ(r.findings.size(), 2u);  // the schema finding and the one warning
  const Finding& f = r.findings[1];
  EXPECT_EQ(f, (Finding{Severity::warning, "SCHEMATRON", Layer::cen_rules, std::nullopt,
                        "Die offizielle Regelprüfung konnte nicht abgeschlossen werden (Zeitlimit "
                        "von 1 s überschritten). Es gibt daher keine abschließende Bewertung.",
                        std::nullopt}));
  // A run that was not completed is no error of the invoice.
  EXPECT_EQ(r.fatal, 0u);
}

// Signals when the worker has dropped its job, that is when the worker thread has ended.
struct EndSignal {
  std::shared_ptr<Gate> gate;
  explicit EndSignal(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
  // The callback is copied along with the options, so this type must be copyable. Each copy adds
  // one owner to the gate.
  EndSignal(const EndSignal&) = default;
  ~EndSignal() {
    // The destructor runs before its own pointer is dropped, so this copy still counts: the two
    // owners are the test and this object. While another copy exists there are at least three, and
    // nothing is released.
    if (gate.use_count() == 2) gate->release();  // the last copy but the test's own
  }
};

// A rule set whose one test would run for hours.
constexpr std::string_view kSlowRules =
    "<schema xmlns='http://purl.oclc.org/dsdl/schematron'><pattern><rule context='/'>"
    "<assert id='slow' test='not(some $a in 1 to 100000 satisfies some $b in 1 to 100000 "
    "satisfies $a * $b &lt; 0)'/></rule></pattern></schema>";

TEST(OfficialDriver, RunawayWorkerIsStoppedAtTheTimeLimit) {
  auto ended = std::make_shared<Gate>();
  OfficialCheckOptions options;
  // Short beside the work in the rule: no product of two positive numbers is below 0, so all
  // 100000 * 100000 pairs would have to be tried.
  options.time_limit = std::chrono::milliseconds(100);
  // The signal lives in the capture, so it ends with the last copy of the callback.
  options.rule_files = [end = EndSignal(ended)](RuleSet) {
    return std::optional<std::string_view>(kSlowRules);
  };
  const OfficialResult r =
      run_official_checks(model_of(Syntax::ubl, Standard::en16931, false), kUblInvoice, options);
  // While this copy exists, a copy dropped by the worker still sees three owners and does not open
  // the gate.
  options.rule_files = nullptr;  // only the worker's copy is left
  EXPECT_TRUE(r.timed_out);
  // The schema finding and the single warning for the stopped run.
  ASSERT_EQ(r.findings.size(), 2u);
  EXPECT_EQ(r.findings[1].rule, "SCHEMATRON");
  // The cancel flag ends the worker soon; without it the test would wait for hours.
  ended->wait();
}

// The failure hook's reports; the worker reports after its channel has closed.
struct Reports {
  // Guards `texts`, which the worker's thread fills and the test's thread reads.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> texts;
};
// The hook is a plain function without captured state, so what it records lies in a global.
Reports g_reports;
void remember_failure(std::string_view d) {
  // Notified under the lock: the worker is never joined, and once the test has seen the report
  // the process may end and destroy g_reports, which a notification after the unlock could
  // still be touching.
  std::lock_guard lock(g_reports.mutex);
  // Copied, as the view need not outlive the call.
  g_reports.texts.emplace_back(d);
  g_reports.cv.notify_all();
}

TEST(OfficialDriver, WorkerEndingWithoutAnswer) {
  // Set before the run starts, because the worker can fail at any moment after that.
  base::set_failure_hook(&remember_failure);
  OfficialCheckOptions options;
  options.rule_files = [](RuleSet) -> std::optional<std::string_view> {
    // Thrown on the worker's thread. It must not end the process: the driver sees that no answer
    // will come and returns a result.
    throw std::runtime_error("broken rule source");
  };
  const OfficialResult r =
      run_official_checks(model_of(Syntax::ubl, Standard::en16931, false), kUblInvoice, options);
  std::vector<std::string> reported;
  {
    std::unique_lock lock(g_reports.mutex);
    // The run can return before the report is made, so the test waits for it. After 30 seconds it
    // goes on with an empty list and fails at the size check instead of hanging.
    g_reports.cv.wait_for(lock, std::chrono::seconds(30), [] { return !g_reports.texts.empty(); });
    // Copied under the lock, so that the checks below work without it.
    reported = g_reports.texts;
  }
  // Taken out again so that failures in later tests do not end up in this list.
  base::set_failure_hook(nullptr);
  // A worker that dies is told apart from one that is too slow: the note speaks of an internal
  // error and not of the time limit.
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.note,
            "Die offizielle Regelprüfung konnte nicht abgeschlossen werden: interner Fehler der "
            "Regelauswertung");
  ASSERT_EQ(r.findings.size(), 2u);
  EXPECT_EQ(r.findings[1].rule, "SCHEMATRON");
  ASSERT_EQ(reported.size(), 1u);  // the failure went through the hook
  // Only the exception's text is looked for, as the report may hold more around it.
  EXPECT_NE(reported[0].find("broken rule source"), std::string::npos);
}

}  // namespace
}  // namespace fakturo
