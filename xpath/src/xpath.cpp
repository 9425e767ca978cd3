// The public face of the engine: static context, queries, evaluator, values.
#include "xpath/xpath.hpp"

#include <cmath>

#include "atomic.hpp"
#include "compiler.hpp"
#include "machine.hpp"

namespace xpath {

// Code FORG0006 with start 3 and end 9 renders as "err:FORG0006 [3,9]: " followed by the message.
std::string Error::render() const {
  return "err:" + code + " [" + std::to_string(start) + "," + std::to_string(end) + "]: " + message;
}

// --- values ---

std::string Item::string_value() const {
  if (is_node()) return std::string(node().string_value());
  // A function item gives an empty string, not an error, so a caller that must reject functions
  // has to test for them first.
  if (is_function()) return std::string();
  return detail::canonical_text(*this);
}

base::Result<bool, Error> Sequence::effective_boolean_value() const {
  using detail::ItemAccess;
  if (items_.empty()) return false;
  const Item& first = items_[0];
  // Tested before the length: a node followed by anything is true, while a number followed by a
  // node fails below.
  if (first.is_node()) return true;
  auto fail = [] {
    Error e;
    e.code = "FORG0006";
    e.message = "the sequence has no effective boolean value";
    return base::Err(std::move(e));
  };
  if (items_.size() > 1) return fail();
  switch (first.type()) {
    case ItemType::boolean:
      return ItemAccess::boolean_of(first);
    case ItemType::string:
    case ItemType::untyped_atomic:
      return !ItemAccess::str(first).empty();
    case ItemType::integer:
    case ItemType::decimal:
      // A value with a big form counts as true without being compared with zero, so zero must be
      // held in the small form.
      return ItemAccess::big(first) || ItemAccess::small(first) != 0;
    case ItemType::double_: {
      double d = ItemAccess::dbl_of(first);
      // Negative zero compares equal to 0, so it is false like positive zero; NaN needs its own
      // test because it equals nothing.
      return !(d == 0 || std::isnan(d));
    }
    default:
      return fail();
  }
}

// --- static context ---

StaticContext::StaticContext() : StaticContext(std::make_shared<NameTable>()) {}

StaticContext::StaticContext(std::shared_ptr<NameTable> names) : names_(std::move(names)) {
  // A null table is replaced by a new one, so names_ is set whatever the caller passes.
  if (!names_) names_ = std::make_shared<NameTable>();
  namespaces_ = {{"xml", std::string(kXmlNamespace)},
                 {"xs", std::string(detail::kXsNamespace)},
                 {"xsi", std::string(detail::kXsiNamespace)},
                 {"fn", std::string(detail::kFnNamespace)}};
}

void StaticContext::declare_namespace(std::string_view prefix, std::string_view uri) {
  // The empty prefix sets the default element namespace and adds no entry to namespaces_, so
  // namespace_uri("") does not report it.
  if (prefix.empty()) {
    default_element_namespace_ = std::string(uri);
    return;
  }
  for (auto& [p, u] : namespaces_) {
    if (p == prefix) {
      // Declaring a prefix again overwrites its URI in place, which keeps one entry per prefix;
      // the four set by the constructor can be rebound this way too.
      u = std::string(uri);
      return;
    }
  }
  namespaces_.emplace_back(std::string(prefix), std::string(uri));
}

std::optional<std::string_view> StaticContext::namespace_uri(std::string_view prefix) const {
  for (const auto& [p, u] : namespaces_) {
    // The view points into the stored string, so it must not be kept across a later
    // declare_namespace, which may replace that string.
    if (p == prefix) return std::string_view(u);
  }
  return std::nullopt;
}

// --- queries ---

base::Result<Query, Error> Query::compile(std::string_view text, const StaticContext& context) {
  auto program = detail::compile_program(text, context);
  if (!program) return base::Err(std::move(program).error());
  return Query(std::move(program).value());
}

std::string_view Query::text() const { return program_->text; }
bool Query::uses_focus() const { return program_->uses_focus; }

// --- evaluator ---

Evaluator::Evaluator() : Evaluator(EvaluationLimits()) {}
Evaluator::Evaluator(const EvaluationLimits& limits)
    : machine_(std::make_unique<detail::Machine>(limits)) {}
Evaluator::~Evaluator() = default;

void Evaluator::set_cancel_flag(const std::atomic<bool>* flag) { machine_->set_cancel(flag); }

base::Result<Sequence, Error> Evaluator::evaluate(const Query& query, Node context) {
  // The pointer refers to this call's own parameter, so the machine must not keep it after run
  // returns; the overload without a context passes null instead.
  return machine_->run(query.program_, &context);
}

base::Result<Sequence, Error> Evaluator::evaluate(const Query& query) {
  return machine_->run(query.program_, nullptr);
}

base::Result<bool, Error> Evaluator::evaluate_boolean(const Query& query, Node context) {
  return machine_->run_boolean(query.program_, &context);
}

bool Evaluator::same_boolean_at_every_node(const Query& query, const Document& document) const {
  // A query without a program answers false here, before the pointer is dereferenced.
  return query.program_ && machine_->boolean_known(*query.program_, document);
}

base::Result<std::vector<NodeId>, Error> Evaluator::evaluate_nodes(const Query& query,
                                                                   Node context) {
  return machine_->run_nodes(query.program_, context);
}

void Evaluator::release_scratch() { machine_->release_scratch(); }

}  // namespace xpath
