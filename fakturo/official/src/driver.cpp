/*
 * Chooses the rule sets that suit an invoice's format, evaluates them on a detached worker thread
 * and turns their answer, together with the schema check, into the findings and counters of one
 * OfficialResult. Constructing OfficialChecks starts the worker; finish() then adds the schema
 * findings and only afterwards waits for the rules, which keeps the order of findings fixed while
 * both run side by side. The schema check runs inside finish(), or earlier on its own thread
 * through SchemaCheckAhead. Worker and caller share just the answer channel, a cancel flag and, if
 * given, the parsed tree.
 */
#include <atomic>
#include <exception>
#include <set>
#include <utility>

#include "base/text_template.hpp"
#include "base/thread.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/model/versions.hpp"
#include "fakturo/official/kosit.hpp"
#include "fakturo/official/official.hpp"
#include "fakturo/schema_check/xsd_check.hpp"
#include "schematron/text.hpp"

namespace fakturo {
namespace {

using base::fill;
using schematron_detail::first_characters;
using schematron_detail::trim;

// --- the texts of the official checks ---

constexpr std::string_view kProfileNote =
    "Profil {}: Die Regeln der EN 16931 gelten nur für vollständige E-Rechnungen und werden "
    "daher nicht angewendet.";
constexpr std::string_view kZugferd1Note =
    "ZUGFeRD 1.0 ist nicht EN 16931-konform – die offiziellen Regeln sind nicht anwendbar.";
constexpr std::string_view kNotCompletedNote =
    "Die offizielle Regelprüfung konnte nicht abgeschlossen werden: {}";
constexpr std::string_view kNotCompletedMessage =
    "Die offizielle Regelprüfung konnte nicht abgeschlossen werden ({}). Es gibt daher keine "
    "abschließende Bewertung.";
constexpr std::string_view kTimeLimitReason = "Zeitlimit von {} s überschritten";
constexpr std::string_view kInternalReason = "interner Fehler der Regelauswertung";
constexpr std::string_view kBt24WhiteSpace =
    "Die Spezifikationskennung (BT-24) enthält Leerzeichen oder Zeilenumbrüche vor oder nach der "
    "Kennung. Das KoSIT-Prüftool vergleicht exakt und ordnet die Rechnung dann keinem "
    "Prüfszenario zu – sie würde abgewiesen.";
constexpr std::string_view kRuleSetFailed =
    "Regelwerk konnte nicht angewendet werden: {} – die Prüfung ist unvollständig.";
// Filled with the scenario's name and the severity before the adjustment.
constexpr std::string_view kOverrideNote =
    "Schweregrad laut KoSIT-Prüfszenario „{}“ angepasst (CEN: {}).";
constexpr std::string_view kUnevaluableRule =
    "Diese Regel konnte nicht ausgewertet werden – die XML ist an dieser Stelle vermutlich "
    "strukturell fehlerhaft (z. B. ein Element ist mehrfach vorhanden, das nur einmal vorkommen "
    "darf). Die Gültigkeit ist daher nicht bestätigt.";
constexpr std::string_view kLocationHint = "Fundstelle: {}";
constexpr std::string_view kLocationNoteHint = "Fundstelle: {} · {}";
// The first place takes either nothing or the filled kLocationPrefix, whose trailing separator
// joins the two parts.
constexpr std::string_view kTechnicalHint = "{}Technische Meldung: {}";
constexpr std::string_view kLocationPrefix = "Fundstelle: {} · ";

// The severity as the note on an adjusted severity names it.
std::string_view german_severity(Severity severity) {
  switch (severity) {
    case Severity::error:
      return "Fehler";
    case Severity::warning:
      return "Warnung";
    case Severity::info:
      return "Hinweis";
  }
  return {};
}

// The technical message in the hint of an unevaluable rule is cut after this many characters.
constexpr std::size_t kTechnicalMessageChars = 300;

// --- rule-set selection ---

bool is_kosit_set(RuleSet set) {
  // No default case, so a compiler can warn when a new RuleSet is not sorted in here. The answer
  // decides both the layer of the findings and the description listed in the result.
  switch (set) {
    case RuleSet::en16931_ubl:
    case RuleSet::en16931_cii:
      return false;
    case RuleSet::xrechnung_ubl:
    case RuleSet::xrechnung_cii:
      return true;
  }
  return false;
}
Layer layer_of(RuleSet set) { return is_kosit_set(set) ? Layer::kosit_rules : Layer::cen_rules; }
std::string_view description_of(RuleSet set) {
  return is_kosit_set(set) ? kXrechnungRulesDescription : kEn16931RulesDescription;
}

// Either rule sets to run or a note saying why there are none; the note ends up in the result when
// no worker was started.
struct Selection {
  std::vector<RuleSet> rule_sets;
  std::optional<std::string> note;
};

// The order of the list is the order in which the worker runs the sets and the findings appear:
// CEN rules first, then KoSIT. An XRechnung in CII gives {en16931_cii, xrechnung_cii}, any other
// capable CII invoice just en16931_cii. The einvoice_capable flag is consulted for CII alone; a
// UBL invoice gets its rules whatever the flag says.
Selection select_rule_sets(const InvoiceFormat& f) {
  const bool xrechnung = f.standard == Standard::xrechnung;
  // A format whose syntax is not known gets no rules, as ZUGFeRD 1.0 does.
  switch (f.syntax.value_or(Syntax::zugferd1)) {
    case Syntax::ubl:
      if (xrechnung) return {{RuleSet::en16931_ubl, RuleSet::xrechnung_ubl}, std::nullopt};
      return {{RuleSet::en16931_ubl}, std::nullopt};
    case Syntax::cii:
      if (!f.einvoice_capable) return {{}, fill(kProfileNote, {profile_or_standard_word(f)})};
      if (xrechnung) return {{RuleSet::en16931_cii, RuleSet::xrechnung_cii}, std::nullopt};
      return {{RuleSet::en16931_cii}, std::nullopt};
    case Syntax::zugferd1:
      return {{}, std::string(kZugferd1Note)};
  }
  return {};
}

// --- the rule run ---

void not_completed(OfficialResult& result, std::string_view reason) {
  // The reason goes into the note and into a warning finding. The counters and the applied flag
  // stay as they are, so the result does not look like a finished rule run.
  result.note = fill(kNotCompletedNote, {reason});
  push_finding_without_bt(result.findings, Severity::warning, "SCHEMATRON", Layer::cen_rules,
                          fill(kNotCompletedMessage, {reason}), std::nullopt);
}

// The comparison is exact. An assert without a flag arrives as "fatal" from the rule compiler and
// is therefore an error; a flag not named here becomes info.
Severity severity_of_flag(std::string_view flag) {
  if (flag == "fatal" || flag == "error") return Severity::error;
  if (flag == "warning") return Severity::warning;
  return Severity::info;
}

// Drops the assert's own id and the separators after it, since the finding carries the id
// separately. With id "BR-01", "[BR-01]- Text" loses "[BR-01]", then "-" and the blank, and gives
// "Text". A bracketed id other than the assert's own stays.
std::string clean_message(std::string_view text, std::string_view id) {
  std::string_view m = trim(text);
  const std::string prefix = fill("[{}]", {id});
  if (m.starts_with(prefix)) m.remove_prefix(prefix.size());
  while (!m.empty() && (m.front() == ' ' || m.front() == '-' || m.front() == ':'))
    m.remove_prefix(1);
  return std::string(trim(m));
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The business term a message names: the first "BT-" decides; only without any "BT-" the
// first "BG-".
std::optional<std::string> business_term_of(std::string_view message) {
  // The markers are tried in this order over the whole text, so "BG-25 ohne BT-126" gives "BT-126"
  // although the group stands first.
  for (std::string_view marker : {"BT-", "BG-"}) {
    const std::size_t at = message.find(marker);
    if (at == std::string_view::npos) continue;
    std::size_t end = at + marker.size();
    while (end < message.size() && is_ascii_digit(message[end])) ++end;
    // A marker without digits ends the search: neither a later term nor the "BG-" marker is tried,
    // and the finding carries no term.
    if (end == at + marker.size()) return std::nullopt;
    return std::string(message.substr(at, end - at));
  }
  return std::nullopt;
}

// Turns one failed assert into a finding. The scenario's override must be settled first, because
// the counters, the finding and the record for unlisted nodes all use the final severity.
void add_failed_assert(OfficialResult& result, const FailedAssert& a, Layer layer,
                       const std::optional<KositScenario>& scenario) {
  Severity severity = severity_of_flag(a.flag);
  std::optional<std::string> note;
  if (scenario) {
    for (const SeverityOverride& o : scenario->overrides) {
      // The first override for the rule decides. One that names the severity the assert already
      // has changes nothing and leaves no note.
      if (o.rule != a.id) continue;
      if (o.severity != severity) {
        note = fill(kOverrideNote, {scenario_name(scenario->kind), german_severity(severity)});
        severity = o.severity;
      }
      break;
    }
  }
  // Nodes that were counted but not listed weigh as much as the listed one: unlisted = 40 adds 41.
  // Info findings enter neither counter.
  if (severity == Severity::error) result.fatal += 1 + a.unlisted;
  if (severity == Severity::warning) result.warnings += 1 + a.unlisted;

  std::string message = clean_message(a.text, a.id);
  std::optional<std::string> bt = business_term_of(message);
  std::optional<std::string> hint;
  if (!a.location.empty()) {
    // The path names the document's own elements, whatever their length.
    const std::string location = value_excerpt(a.location);
    hint = note ? fill(kLocationNoteHint, {location, *note}) : fill(kLocationHint, {location});
  } else {
    // Without a location the hint is the override note alone, or stays empty when there is none.
    hint = note;
  }
  result.findings.push_back({severity, a.id, layer, std::move(bt), std::move(message), hint});
  if (a.unlisted > 0) push_unlisted_findings(result.findings, severity, a.id, layer, a.unlisted);
}

// A rule that failed on several nodes is reported once, with the place and message of its first
// error. It counts as fatal as well as unevaluable, because a rule without a result leaves the
// invoice unconfirmed.
void add_unevaluable_rules(OfficialResult& result, const std::vector<RuleError>& errors,
                           Layer layer) {
  // The views point into the rule names of the errors, which outlive this set.
  std::set<std::string_view> seen;  // per rule set
  for (const RuleError& e : errors) {
    if (!seen.insert(e.rule).second) continue;
    ++result.unevaluable;
    ++result.fatal;
    const std::string place =
        e.location.empty() ? "" : fill(kLocationPrefix, {value_excerpt(e.location)});
    push_finding_without_bt(
        result.findings, Severity::error, e.rule, layer, std::string(kUnevaluableRule),
        fill(kTechnicalHint, {place, first_characters(e.text, kTechnicalMessageChars)}));
  }
}

}  // namespace

void apply_rule_answer(OfficialResult& result, const InvoiceFormat& format,
                       const RuleSetAnswer& answer) {
  // Looked up once for the format and applied to the asserts of each set, so a KoSIT scenario can
  // also adjust the severity of a CEN rule.
  const std::optional<KositScenario> scenario = kosit_scenario(format);
  // Compares the identifier as written with the one the model holds. This stands before the loop,
  // so it counts even when every rule set of the answer failed.
  if (format.standard == Standard::xrechnung && format.customization_id_raw &&
      format.customization_id != format.customization_id_raw) {
    ++result.fatal;
    push_fixed_finding(result.findings, Severity::error, "BT-24", Layer::kosit_rules, "BT-24",
                       kBt24WhiteSpace, std::nullopt);
  }
  for (const RuleSetOutcome& outcome : answer) {
    const Layer layer = layer_of(outcome.rule_set);
    // A set that could not run is a warning and counts as unevaluable, not as fatal; the sets
    // after it are still taken. If no set ran, applied is not set here.
    if (const auto* error = std::get_if<std::string>(&outcome.result)) {
      ++result.unevaluable;
      push_finding_without_bt(result.findings, Severity::warning, "SCHEMATRON", layer,
                              fill(kRuleSetFailed, {*error}), std::nullopt);
      continue;
    }
    const RuleSetRun& run = std::get<RuleSetRun>(outcome.result);
    result.applied = true;
    result.rule_sets.emplace_back(description_of(outcome.rule_set));
    result.evaluated += run.checks;
    for (const FailedAssert& a : run.failed) add_failed_assert(result, a, layer, scenario);
    add_unevaluable_rules(result, run.errors, layer);
  }
}

namespace {

std::string time_limit_reason(std::chrono::milliseconds limit) {
  // Rounded up to whole seconds, so a limit of 1500 ms reads "2 s" and one below a second does not
  // read "0 s".
  const auto secs = std::chrono::ceil<std::chrono::seconds>(limit).count();
  return fill(kTimeLimitReason, {base::number(static_cast<std::uint64_t>(secs))});
}

// The rule worker, started, or why it could not start.
struct RuleRun {
  base::Receiver<RuleSetAnswer> answer;
  // The same flag that the worker's job holds; shared ownership lets either side end first.
  std::shared_ptr<std::atomic<bool>> cancel;
  std::chrono::steady_clock::time_point started;
  std::optional<std::string> start_error;
};

RuleRun start_rule_worker(std::vector<RuleSet> rule_sets, std::string_view xml_text,
                          std::shared_ptr<const xpath::Document> tree,
                          const OfficialCheckOptions& options) {
  auto [sender, receiver] = base::make_channel<RuleSetAnswer>();
  // The detached worker may outlive the caller, so it gets shared ownership of the tree or its own
  // copy of the text, never the caller's view.
  RuleWorkerJob job =
      tree ? RuleWorkerJob(std::move(rule_sets), std::move(tree), std::move(sender))
           : RuleWorkerJob(std::move(rule_sets), std::string(xml_text), std::move(sender));
  job.rule_files = options.rule_files;
  // The flag must be copied out here, before the job moves into the thread's function.
  RuleRun run{std::move(receiver), job.cancel, {}, std::nullopt};
  auto worker =
      base::Thread::start("regelpruefung", kRuleWorkerStackSize,
                          [job = std::move(job)]() mutable { rule_worker_main(std::move(job)); });
  run.started = std::chrono::steady_clock::now();
  if (!worker) {
    run.start_error = std::move(worker).error();
    return run;
  }
  // Never joined: a worker that overruns the limit ends by itself; its answer is dropped.
  worker->detach();
  return run;
}

// The limit counts from the worker's start, so the schema check that runs meanwhile takes
// nothing from it; an answer that came in during a longer schema check still counts.
void await_rule_answer(RuleRun& run, const InvoiceFormat& format,
                       const OfficialCheckOptions& options, OfficialResult& result) {
  // A worker that never started is reported like one that did not finish, with the start error as
  // the reason.
  if (run.start_error) {
    not_completed(result, *run.start_error);
    return;
  }
  const auto from = run.started;
  const bool bounded = options.time_limit < std::chrono::steady_clock::time_point::max() - from;
  base::Received<RuleSetAnswer> got =
      bounded ? run.answer.recv_until(from + options.time_limit) : run.answer.recv();
  switch (got.status) {
    case base::RecvStatus::message:
      apply_rule_answer(result, format, *got.message);
      break;
    case base::RecvStatus::timed_out:
      // Tells the detached worker to give up. Relaxed order is enough, as the flag guards no other
      // data.
      run.cancel->store(true, std::memory_order_relaxed);
      not_completed(result, time_limit_reason(options.time_limit));
      result.timed_out = true;
      break;
    // The sender is gone without having delivered an answer.
    case base::RecvStatus::closed:
      not_completed(result, kInternalReason);
      break;
  }
}

}  // namespace

// Both forms: with the tree, the schema check finds the root in it and the worker runs on it;
// without, each parses the text itself. The rule worker starts first and runs while the caller
// reads the model and the schema check runs; the findings stay in their order, the schema's
// first.
struct OfficialChecks::State {
  // A view only: the caller's text must stay alive until finish() has run the schema check.
  std::string_view xml_text;
  OfficialCheckOptions options;
  std::optional<std::string> note;  // of a format that no rule set applies to
  // Kept apart from kind: a tree whose root has no known schema kind leaves kind empty too, yet
  // must still take the overload that is given the kind.
  bool parsed = false;
  std::optional<SchemaKind> kind;  // of the tree's root
  std::optional<RuleRun> rules;
  bool finished = false;

  // Good for one call, as it moves the note out and consumes the answer. A given ahead replaces
  // the schema check that would otherwise run here on the calling thread.
  OfficialResult finish(const InvoiceModel& model, SchemaCheckAhead* ahead) {
    // Set before anything can throw. From here on the destructor no longer cancels the worker, so
    // the catch block below has to.
    finished = true;
    OfficialResult result;
    try {
      if (options.before_schema_check) options.before_schema_check();
      if (ahead) {
        add_schema_findings(ahead->take(), result);
      } else {
        add_schema_findings(
            parsed ? validate_invoice_schema(xml_text, kind) : validate_invoice_schema(xml_text),
            result);
      }
      // Runs on the calling thread after the schema check, while the worker may still be busy.
      if (options.beside_rules) options.beside_rules();
    } catch (...) {
      // Nobody will wait for the answer: the worker stops instead of running to its end.
      if (rules) rules->cancel->store(true, std::memory_order_relaxed);
      throw;
    }
    if (!rules) {
      result.note = std::move(note);
      return result;
    }
    await_rule_answer(*rules, model.format, options, result);
    return result;
  }
};

OfficialChecks::OfficialChecks(const InvoiceFormat& format, std::string_view xml_text,
                               std::shared_ptr<const xpath::Document> tree,
                               const OfficialCheckOptions& options)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.xml_text = xml_text;
  s.options = options;
  Selection selection = select_rule_sets(format);
  s.note = std::move(selection.note);
  s.parsed = tree != nullptr;
  // The root must be read before the worker starts: the worker writes to the tree's name table,
  // and nobody else may use the tree during that time.
  if (s.parsed) s.kind = schema_kind_of_root(*tree);
  if (!selection.rule_sets.empty())
    s.rules = start_rule_worker(std::move(selection.rule_sets), xml_text, std::move(tree), options);
}

OfficialChecks::OfficialChecks(const InvoiceFormat& format, std::string_view xml_text,
                               const OfficialCheckOptions& options)
    : OfficialChecks(format, xml_text, nullptr, options) {}

// Not finished (the model could not be read): nobody waits for the worker, which stops.
OfficialChecks::~OfficialChecks() {
  if (!state_->finished && state_->rules)
    state_->rules->cancel->store(true, std::memory_order_relaxed);
}

OfficialResult OfficialChecks::finish(const InvoiceModel& model) {
  return state_->finish(model, nullptr);
}

OfficialResult OfficialChecks::finish(const InvoiceModel& model, SchemaCheckAhead& schema_check) {
  return state_->finish(model, &schema_check);
}

// The check's thread works on this object through a captured pointer, so it must stay in place and
// outlive the thread. The thread writes check or error, and the owner reads them only after
// joining; that join is the only synchronisation they have.
struct SchemaCheckAhead::State {
  std::string_view xml_text;
  std::optional<SchemaKind> kind;
  std::optional<base::Thread> thread;
  std::optional<SchemaCheck> check;
  std::exception_ptr error;
  bool done = false;
  std::atomic<bool> stop{false};  // set when nobody will take the result

  // An exception must not leave the thread's function, which would end the program; it is stored
  // and thrown again in take().
  void run() {
    try {
      check = validate_invoice_schema(xml_text, kind, &stop);
    } catch (...) {
      error = std::current_exception();
    }
  }
  void start() {
    // A failed start is not an error: thread stays empty, and take() then runs the check itself.
    auto started = base::Thread::start("schemapruefung", kSchemaCheckStackSize, [this] { run(); });
    if (started) thread = std::move(*started);
  }
  void wait() {
    if (thread && thread->joinable()) thread->join();
  }
  // The flag is lowered again only after the join: earlier, the running check might miss it; not
  // at all, a check restarted by confirm() would stop at once.
  void abandon() {
    stop.store(true, std::memory_order_relaxed);
    wait();
    stop.store(false, std::memory_order_relaxed);
  }
};

SchemaCheckAhead::SchemaCheckAhead(std::string_view xml_text, const xpath::Document& tree)
    : state_(std::make_unique<State>()) {
  state_->xml_text = xml_text;
  state_->kind = schema_kind_of_root(tree);
  state_->start();
}

// For use before the text is parsed: the kind is guessed from the raw text. Without a guess no
// thread starts, and the check waits for confirm() or take().
SchemaCheckAhead::SchemaCheckAhead(std::string_view xml_text) : state_(std::make_unique<State>()) {
  state_->xml_text = xml_text;
  state_->kind = schema_kind_of_text(xml_text);
  if (state_->kind) state_->start();
}

// Not taken (the parse refused the text, or a check failed before): the check stops early.
SchemaCheckAhead::~SchemaCheckAhead() { state_->abandon(); }

// Settles the guess against the parsed root. If the text suggested CII and the root is UBL, the
// running check is stopped and joined, its result cleared and a new one started for UBL. It reads
// the tree, so it has to come before a rule worker runs on that tree.
void SchemaCheckAhead::confirm(const xpath::Document& tree) {
  State& s = *state_;
  const std::optional<SchemaKind> kind = schema_kind_of_root(tree);
  if (s.thread && kind == s.kind) return;
  s.abandon();  // a guess the parse did not confirm: its result goes
  s.thread.reset();
  s.check.reset();
  // A leftover error would be thrown by take() even if the new check succeeded.
  s.error = nullptr;
  s.kind = kind;
  if (s.kind) s.start();
}

// Blocks until the check has ended. The done flag keeps a repeated call from running the check a
// second time when there is no thread.
std::optional<SchemaCheck> SchemaCheckAhead::take() {
  State& s = *state_;
  if (s.thread) {
    s.wait();
  } else if (!s.done) {
    s.run();  // no thread could start: the check runs here instead
  }
  s.done = true;
  // Exchanged for null, so the error is thrown once.
  if (s.error) std::rethrow_exception(std::exchange(s.error, nullptr));
  return std::move(s.check);
}

OfficialResult run_official_checks(const InvoiceModel& model, std::string_view xml_text) {
  return run_official_checks(model, xml_text, OfficialCheckOptions{});
}

OfficialResult run_official_checks(const InvoiceModel& model, std::string_view xml_text,
                                   const OfficialCheckOptions& options) {
  // The temporary starts the worker and finishes in one expression, so the rules run beside the
  // schema check here as well.
  return OfficialChecks(model.format, xml_text, options).finish(model);
}

OfficialResult run_official_checks(const InvoiceModel& model, std::string_view xml_text,
                                   std::shared_ptr<const xpath::Document> tree,
                                   const OfficialCheckOptions& options) {
  return OfficialChecks(model.format, xml_text, std::move(tree), options).finish(model);
}

OfficialResult run_official_checks(const InvoiceModel& model, std::string_view xml_text,
                                   std::shared_ptr<const xpath::Document> tree,
                                   SchemaCheckAhead& schema_check) {
  return OfficialChecks(model.format, xml_text, std::move(tree)).finish(model, schema_check);
}

}  // namespace fakturo
