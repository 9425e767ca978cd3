// XPath compile and evaluate: the bytes are an expression, evaluated on a small fixed invoice.
#include "xpath/xpath.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>
#include <thread>

#include "targets.hpp"

namespace fakturo::fuzz {
namespace {

// Small, but with a node of many kinds for expressions to meet: comment, processing instruction,
// attributes, an entity reference. The second line has no quantity and an amount in exponent form,
// -1.5E2, so that missing nodes and number conversion come up too.
constexpr std::string_view kInvoice =
    "<?xml version='1.0'?>"
    "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'"
    " xmlns:cac='urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2'"
    " xmlns:cbc='urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2'>"
    "<cbc:ID>R-1</cbc:ID><cbc:IssueDate>2024-03-05</cbc:IssueDate><!-- note -->"
    "<cbc:Note languageID='de'>Zahlbar &amp; sofort</cbc:Note><?pi data?>"
    "<cac:TaxTotal><cbc:TaxAmount currencyID='EUR'>19.00</cbc:TaxAmount></cac:TaxTotal>"
    "<cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity unitCode='C62'>2"
    "</cbc:InvoicedQuantity><cbc:LineExtensionAmount currencyID='EUR'>100.00"
    "</cbc:LineExtensionAmount></cac:InvoiceLine>"
    "<cac:InvoiceLine><cbc:ID>2</cbc:ID><cbc:LineExtensionAmount currencyID='EUR'>-1.5E2"
    "</cbc:LineExtensionAmount></cac:InvoiceLine></Invoice>";

// Expressions may loop for as long as they like (1 to 10000000000 ...); the watchdog cancels
// an evaluation after a second, as the rule worker's caller does after its time limit.
struct Watchdog {
  // Both fields are atomic because the watchdog's thread and the fuzzing thread use them at the
  // same time without a lock.
  std::atomic<bool> cancel{false};
  std::atomic<std::int64_t> started{0};  // steady-clock milliseconds; 0: nothing runs

  // The detached thread loops without end and keeps using this object, so a Watchdog must not be a
  // short-lived local.
  Watchdog() {
    std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::int64_t s = started.load();
        // Without the test for 0, an idle watchdog would measure from the clock's zero and set the
        // flag. An evaluation started at 5000 is left alone at 6000, as 1000 is not more than
        // 1000, and cancelled at the next look, about 6100.
        if (s != 0 && now() - s > 1000) cancel.store(true);
      }
    }).detach();
  }
  static std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

struct Fixture {
  // Shared by the document and by the static context of each expression, so both take their names
  // from one table. The constructor needs it before it parses.
  std::shared_ptr<xpath::NameTable> names = std::make_shared<xpath::NameTable>();
  std::unique_ptr<xpath::Document> doc;
  Watchdog watchdog;

  Fixture() {
    xpath::ParseOptions options;
    options.names = names;
    // Dereferenced unchecked: the fixed text must stay well-formed.
    doc = std::move(*xpath::Document::parse(kInvoice, options));
  }
};

}  // namespace

void fuzz_xpath(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  xpath::StaticContext context(fixture.names);
  context.declare_namespace("ubl", "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2");
  context.declare_namespace(
      "cac", "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2");
  context.declare_namespace("cbc",
                            "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2");
  auto query = xpath::Query::compile(text, context);
  // Most random bytes end here, so the error is rendered to put the message code under test as
  // well. The watchdog is not yet started: it times evaluation, not compiling.
  if (!query) {
    (void)query.error().render();
    return;
  }
  xpath::EvaluationLimits limits;
  // The time limit alone would not stop an expression that fills memory within a second; these
  // bounds hold it to 65536 items and 4 MiB of text.
  limits.max_items = 1u << 16;
  limits.max_text_bytes = 1u << 22;
  xpath::Evaluator evaluator(limits);
  // Cleared before the start time is set, as a flag left over from a cancelled input would stop
  // this one at once.
  fixture.watchdog.cancel.store(false);
  evaluator.set_cancel_flag(&fixture.watchdog.cancel);
  fixture.watchdog.started.store(Watchdog::now());
  // With the first invoice line as focus, a relative path such as cbc:ID finds a node; the boolean
  // evaluation below starts from the document root instead.
  const xpath::Node focus = fixture.doc->document_element().first_child_element(
      "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2", "InvoiceLine");
  if (auto items = evaluator.evaluate(*query, focus)) {
    for (const xpath::Item& item : *items) (void)item.string_value();
  } else {
    (void)items.error().render();
  }
  (void)evaluator.evaluate_boolean(*query, fixture.doc->root());
  // Reached only after both evaluations, which therefore share the one second. Back at 0, the
  // watchdog ignores the time until the next input.
  fixture.watchdog.started.store(0);
}

}  // namespace fakturo::fuzz
