// The rule-file compiler: parse, compile and prepare a rule file, then compile the queries the
// runner would build from it (without evaluating them).
#include "fakturo/official/schematron.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "fakturo/official/schematron_rewrite.hpp"
#include "targets.hpp"
#include "xpath/xpath.hpp"

namespace fakturo::fuzz {

void fuzz_schematron(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto set = compile_rule_file(text);
  if (!set) return;
  prepare_rule_set(*set);
  xpath::StaticContext context(std::make_shared<xpath::NameTable>());
  for (const auto& [prefix, uri] : set->namespaces) context.declare_namespace(prefix, uri);
  // The embedded rule files hold about a thousand asserts; a bound keeps one input quick.
  std::size_t budget = 200;
  for (const SchPattern& pattern : set->patterns) {
    for (const SchRule& rule : pattern.rules) {
      for (const SchAssert& a : rule.asserts) {
        if (budget-- == 0) return;
        const std::string query =
            build_xpath_prolog(*set, {a.test}) + "boolean(" + std::string(a.test) + ")";
        (void)xpath::Query::compile(query, context);
      }
      if (budget-- == 0) return;
      (void)xpath::Query::compile(
          build_xpath_prolog(*set, {rule.context}) + std::string(rule.context), context);
    }
  }
}

}  // namespace fakturo::fuzz
