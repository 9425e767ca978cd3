// The one entry through which an invoice XML is checked.
//
//   auto r = check_xml(file_bytes);
//   if (!r) show(r.error());                 // German text: undecodable, not well-formed, ...
//   r->invoice.format.label;                 // "XRechnung 3.0 · UBL"
//   r->findings;                             // own and official findings, merged
//
// check_xml decodes and parses the bytes under the limits of parse_xml, recognises the root
// element, reads the invoice model, classifies the profile from BT-24, runs the plausibility
// rules (an unexpected failure there becomes one "INTERN" warning) after the official checks on
// the same tree (the schema check reads the text once more with its own strict reader), and
// merges the findings. It keeps nothing between calls and starts no thread of its own.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "fakturo/model/finding.hpp"
#include "fakturo/model/invoice_model.hpp"
#include "fakturo/model/official_result.hpp"
#include "fakturo/reading/text_decoding.hpp"
#include "xpath/document.hpp"

namespace fakturo {

struct XmlCheckResult {
  InvoiceModel invoice;           // the model read, with its format
  std::vector<Finding> findings;  // own and official findings, merged
  CheckSummary summary;           // summarize_findings(findings)
  XmlText text;                   // the decoded XML text, as handed to the official checks
  OfficialResult official;        // its findings have been moved into `findings`
};

// The whole check of one invoice XML, or the German error text when it cannot be read
// (decoding, parsing, an order or an unknown root element). Bytes that are UTF-8 text already
// are not copied: the result's text views them (the caller keeps them while it reads it), or,
// handed over as a string to own, holds them.
base::Result<XmlCheckResult, std::string> check_xml(std::string_view bytes);
base::Result<XmlCheckResult, std::string> check_xml(std::string&& bytes);

// The plausibility stage as check_xml calls it, after the official checks, with the bound
// that keeps of its findings what the report can show (PlausibilitySettings::bound); tests put
// a stage of their own in its place.
using PlausibilityStage = std::function<std::vector<Finding>(const InvoiceModel&, FindingBound&)>;

// check_xml with the given plausibility stage in place of run_plausibility_rules.
base::Result<XmlCheckResult, std::string> check_xml(std::string_view bytes,
                                                    const PlausibilityStage& plausibility);
base::Result<XmlCheckResult, std::string> check_xml(std::string&& bytes,
                                                    const PlausibilityStage& plausibility);

// check_xml that also runs `beside_rules` on the calling thread while the official rules run
// (OfficialCheckOptions::beside_rules): at most once, and not when the text is not read to the
// official checks or when their schema check was started ahead on a thread of its own.
base::Result<XmlCheckResult, std::string> check_xml(std::string_view bytes,
                                                    const std::function<void()>& beside_rules);

// The format as the root element of a parsed invoice and its BT-24 give it, without reading
// the rest: the one check_xml reads into its model, but for business_process and
// customization_id_raw, which it leaves absent; check_xml selects the official rule sets by it
// before the model is read. The German error text of check_xml for a root it refuses.
base::Result<InvoiceFormat, std::string> format_of_tree(const xpath::Document& tree);

// Completes the format after reading: standard, version, profile, einvoiceCapable and
// extension from BT-24, then the display label. Reads syntax, document and customizationId.
void classify_format(InvoiceFormat& format);

// The findings with at most kMaxListedFindingsPerRule of each rule code, in their order;
// the further findings of a rule give way to one summary (push_unlisted_findings) in the place
// of the first of them, with the most severe of their severities and the layer of the first.
// Findings for which `exempt` holds stay as they are and are not counted. A finding that
// already stands for several (unlisted > 0, as ListedFindingBound folds them) counts as that
// many.
std::vector<Finding> limit_listed_findings(std::vector<Finding> findings,
                                           const std::function<bool(const Finding&)>& exempt = {});

// Keeps of the own findings, while the plausibility rules raise them, only those that
// limit_listed_findings and merge_findings can show given the official result: of each rule
// the first kMaxListedFindingsPerRule, the later ones folded into the first of them (which
// then counts them in `unlisted` and carries their most severe severity); with the official
// rules applied, of a BR rule only the findings that can lend their message to one of that
// rule's official findings. Both functions give the same result with the bound as without.
class ListedFindingBound final : public FindingBound {
 public:
  ListedFindingBound(const std::vector<Finding>& official, bool official_applied);
  void settle(std::vector<Finding>& findings, std::size_t from) override;

 private:
  struct Listed {
    std::size_t count = 0;
    std::size_t fold = static_cast<std::size_t>(-1);  // index of the finding that folds the rest
  };
  // What a BR rule's official findings can take: how many, and how many about each line.
  struct Lendable {
    std::size_t findings = 0;
    std::map<std::string, std::size_t, std::less<>> per_line;
    std::size_t seen = 0;
    std::size_t seen_without_line = 0;
  };
  bool keep_lendable(const Finding& f);

  bool applied_;
  std::map<std::string, Listed, std::less<>> listed_;
  std::map<std::string, Lendable, std::less<>> lendable_;
};

// The findings of the own rules and the official checks as one list: when the official rules
// applied, an own finding of a BR- rule gives way to the official findings of the same rule and
// lends its German message to one of them: to the one whose location lies in the invoice line
// the own finding is about (Finding::line), else to the next one in order that names no other
// line. An official finding without such a counterpart, and a summary of unlisted findings,
// keeps its own text.
std::vector<Finding> merge_findings(std::vector<Finding> own, std::vector<Finding> official,
                                    bool official_applied);

}  // namespace fakturo
