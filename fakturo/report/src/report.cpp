#include "fakturo/report/report.hpp"

#include <array>
#include <string_view>

#include "fakturo/model/bt_labels.hpp"
#include "fakturo/model/versions.hpp"

namespace fakturo {
namespace {

using nlohmann::json;

// The member `key` of `j`, or null when `j` is no object or has no such member.
const json& member(const json& j, std::string_view key) {
  static const json kNull = nullptr;
  if (!j.is_object()) return kNull;
  const auto it = j.find(key);
  return it == j.end() ? kNull : *it;
}

const json& path(const json& j, std::initializer_list<std::string_view> keys) {
  const json* at = &j;
  for (std::string_view key : keys) at = &member(*at, key);
  return *at;
}

// A text of at least one character, else null.
json text_or_null(const json& value) {
  return value.is_string() && !value.get_ref<const std::string&>().empty() ? value : json(nullptr);
}

bool one_of(std::string_view code, std::initializer_list<std::string_view> codes) {
  for (std::string_view c : codes)
    if (c == code) return true;
  return false;
}

json file_item(const json& member_object) {
  const json& source = member(member_object, "source");
  return {{"name", member(member_object, "name")},
          {"path", member(member_object, "path")},
          {"size", member(member_object, "size")},
          {"sha256", member(member_object, "sha256")},
          {"source", member_object.contains("source") ? source : json("file")}};
}

json result_object(const json& conformance) {
  const json& code_value = member(conformance, "code");
  const std::string code = code_value.is_string() ? code_value.get<std::string>() : "";
  return {
      {"code", code},
      {"status", member(conformance, "status")},
      {"title", member(conformance, "title")},
      {"text", member(conformance, "text")},
      {"xmlCheckPassed", one_of(code, {"passed", "passed_pdf_defect", "passed_container_defect"})},
      {"fileCheckPassed", code == "passed"},
      {"en16931Data", one_of(code, {"passed", "passed_pdf_defect", "passed_container_defect",
                                    "failed", "incomplete"})},
      {"scope", SCOPE_DISCLAIMER}};
}

json labelled_findings(const json& findings) {
  if (!findings.is_array()) return findings;
  json out = json::array();
  for (const json& f : findings) {
    json copy = f;
    if (f.is_object()) {
      const json& bt = member(f, "bt");
      if (bt.is_string()) {
        const std::string_view label = bt_label(bt.get_ref<const std::string&>());
        if (!label.empty()) copy["btLabel"] = label;
      }
    }
    out.push_back(std::move(copy));
  }
  return out;
}

json invoice_summary(const json& invoice) {
  const json& lines = member(invoice, "lines");
  const json& totals = member(invoice, "totals");
  return {{"number", text_or_null(member(invoice, "number"))},
          {"issueDate", text_or_null(member(invoice, "issueDate"))},
          {"dueDate", text_or_null(path(invoice, {"payment", "dueDate"}))},
          {"typeCode", text_or_null(member(invoice, "typeCode"))},
          {"currency", text_or_null(member(invoice, "currency"))},
          {"buyerReference", text_or_null(member(invoice, "buyerReference"))},
          {"orderReference", text_or_null(member(invoice, "orderRef"))},
          {"format", path(invoice, {"format", "label"})},
          {"profile", path(invoice, {"format", "profile"})},
          {"seller", party_summary(member(invoice, "seller"))},
          {"buyer", party_summary(member(invoice, "buyer"))},
          {"totals",
           {{"net", text_or_null(member(totals, "taxExclusive"))},
            {"tax", text_or_null(member(totals, "taxTotal"))},
            {"gross", text_or_null(member(totals, "taxInclusive"))},
            {"payable", text_or_null(member(totals, "payable"))}}},
          {"lineCount", lines.is_array() ? lines.size() : std::size_t{0}}};
}

}  // namespace

json party_summary(const json& party) {
  return {{"name", text_or_null(member(party, "name"))},
          {"vatId", text_or_null(member(party, "vatId"))},
          {"email", text_or_null(path(party, {"contact", "email"}))},
          {"contactName", text_or_null(path(party, {"contact", "name"}))},
          {"country", text_or_null(path(party, {"address", "country"}))},
          {"postcode", text_or_null(path(party, {"address", "postcode"}))},
          {"endpoint", text_or_null(path(party, {"endpoint", "value"}))}};
}

json file_items(const json& pdf, const json& xml) {
  json items = json::array();
  for (const json* m : {&pdf, &xml})
    if (!m->is_null()) items.push_back(file_item(*m));
  return items;
}

json build_report(const json& analysis, bool want_xml_text) {
  const json& invoice = member(analysis, "invoice");
  json report = {{"title", member(analysis, "title")},
                 {"kind", member(analysis, "kind")},
                 {"files", file_items(member(analysis, "pdf"), member(analysis, "xml"))},
                 {"pairNote", member(analysis, "pairNote")},
                 {"result", result_object(member(analysis, "conformance"))},
                 {"checks", path(analysis, {"conformance", "checks"})},
                 {"summary", member(analysis, "summary")},
                 {"findings", labelled_findings(member(analysis, "findings"))},
                 {"ruleSets", path(analysis, {"official", "ruleSets"})},
                 {"invoice", invoice.is_null() ? json(nullptr) : invoice_summary(invoice)}};
  if (want_xml_text) report["xmlText"] = path(analysis, {"xml", "text"});
  return report;
}

}  // namespace fakturo
