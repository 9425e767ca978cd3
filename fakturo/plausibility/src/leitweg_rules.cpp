// The issue date in the future and the Leitweg-IDs of the buyer.
#include "base/text_template.hpp"
#include "base/white_space.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/model/values.hpp"
#include "fakturo/plausibility/identifiers.hpp"
#include "rule_run.hpp"

namespace fakturo::plausibility_detail {
namespace {

using base::fill;

constexpr std::string_view kLeitwegHint =
    "Leitweg-ID nach KoSIT-Formatspezifikation: Grobadressierung (2–12 Ziffern), optional "
    "Feinadressierung (bis 30 Buchstaben/Ziffern), Prüfziffer (2 Ziffern, ISO/IEC 7064 MOD "
    "97-10). Bitte beim Rechnungsempfänger bzw. in dessen Bestellung prüfen.";

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

void check_future_issue_date(RuleRun& run) {
  const OptText& issue_date = run.model.issue_date;
  if (!issue_date) return;
  // Tomorrow still passes: the sender's time zone may be ahead of ours. The local date is read
  // only for a date close to today, so that most runs read no time-zone data.
  const auto date = parse_date(*issue_date);
  if (!date) return;
  const bool future = run.today ? *date > run.today->plus_days(1)
                                : base::after_local_tomorrow(*date, base::CivilDate::today_utc(),
                                                             &base::CivilDate::today_local);
  if (future)
    run.raise(kInfo, "DATE-FUTURE", kLayerFormat, "BT-2",
              fill("Rechnungsdatum {} liegt in der Zukunft.", {value_excerpt(*issue_date)}));
}

void check_leitweg_ids(RuleRun& run) {
  const InvoiceModel& m = run.model;
  std::optional<std::string_view> endpoint;
  if (m.buyer.endpoint && m.buyer.endpoint->scheme == "0204")
    endpoint = base::trim_white_space(m.buyer.endpoint->value);
  std::optional<std::string_view> reference;
  if (m.buyer_reference && !base::trim_white_space(*m.buyer_reference).empty())
    reference = base::trim_white_space(*m.buyer_reference);

  if (endpoint)
    check_leitweg_id(run.findings, kLayerLeitweg, kLeitwegHint, "BT-49",
                     "Elektronische Adresse des Käufers (Schema 0204)", *endpoint);
  // A buyer reference counts as a Leitweg-ID only on XRechnung invoices or beside one.
  if (!reference || !(run.switches.xrechnung_rules || endpoint)) return;
  if (!looks_like_leitweg_id(*reference)) return;
  if (!endpoint || *endpoint != *reference)
    check_leitweg_id(run.findings, kLayerLeitweg, kLeitwegHint, "BT-10", "Käuferreferenz",
                     *reference);
  if (endpoint && !equal_ignoring_ascii_case(*endpoint, *reference))
    run.raise(kInfo, "LEITWEG-ABWEICHUNG", kLayerLeitweg, "BT-10",
              fill("Käuferreferenz (BT-10) „{}“ und elektronische Adresse des Käufers (BT-49) "
                   "„{}“ nennen unterschiedliche Leitweg-IDs.",
                   {value_excerpt(*reference), value_excerpt(*endpoint)}),
              "Bei Rechnungen an öffentliche Auftraggeber sind beide meist identisch.");
}

}  // namespace fakturo::plausibility_detail
