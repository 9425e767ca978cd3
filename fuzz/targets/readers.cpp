// Both invoice readers on any parsed tree, then the own rules on the model read.
#include <string_view>
#include <vector>

#include "fakturo/checking/xml_check.hpp"
#include "fakturo/plausibility/plausibility.hpp"
#include "fakturo/reading/cii_reader.hpp"
#include "fakturo/reading/text_decoding.hpp"
#include "fakturo/reading/ubl_reader.hpp"
#include "fakturo/reading/xml_parse.hpp"
#include "targets.hpp"

namespace fakturo::fuzz {
namespace {

void check_model(InvoiceModel& model, FieldCollector& fc) {
  model.fields = std::move(fc.fields);
  classify_format(model.format);
  std::vector<const InvoiceLine*> all;
  flatten_lines(model.lines, all);
  try {
    (void)run_plausibility_rules(model);
  } catch (const PlausibilityFailure&) {
    // amounts beyond the decimal's range: the check entry reports this as a warning
  }
}

}  // namespace

void fuzz_readers(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto text = decode_xml_text(bytes);
  if (!text) return;
  auto doc = parse_xml(*text, 100'000);
  if (!doc) return;
  const xpath::Node root = (*doc)->document_element();
  {
    InvoiceModel model;
    model.format.syntax = Syntax::ubl;
    model.format.document =
        root.local_name() == "CreditNote" ? DocumentKind::credit_note : DocumentKind::invoice;
    FieldCollector fc;
    read_ubl(root, fc, model);
    check_model(model, fc);
  }
  {
    InvoiceModel model;
    model.format.syntax = Syntax::cii;
    model.format.document = DocumentKind::invoice;
    FieldCollector fc;
    read_cii(root, fc, model);
    check_model(model, fc);
  }
}

}  // namespace fakturo::fuzz
