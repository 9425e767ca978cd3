// Instance validation from schema and instance texts, for the validator tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvel/pipeline/schema_build.hpp"
#include "corvel/validation/instance_validator.hpp"
#include "loader_helpers.hpp"

namespace corvel::testing {

// A schema set built from in-memory documents; the first is the root.
struct BuiltSchema {
  std::unique_ptr<SchemaSet> set;
  std::string error;  // load or build failure, empty on success
  PreparedContentModels models;
};

inline BuiltSchema build_schema(std::vector<std::string> documents,
                                XsdVersion version = XsdVersion::V1_0) {
  BuiltSchema out;
  std::map<std::string, std::string> files;
  std::vector<std::string> roots;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    std::string uri = "mem://s" + std::to_string(i) + ".xsd";
    files[uri] = std::move(documents[i]);
    if (i == 0) roots.push_back(uri);
  }
  ResolverConfig config(std::make_unique<MemoryResolver>(std::move(files)));
  auto set = create_schema_set();
  set->xsd_version = version;
  auto loaded = load_roots(config, roots, std::move(set));
  if (auto e = loaded.first_document_error()) {
    out.error = display_schema_error(*e);
    return out;
  }
  out.set = std::move(loaded.set);
  out.set->max_depth = 128;
  auto stats = build_schema_set(*out.set);
  if (!stats) {
    out.error = display_schema_error(stats.error());
    out.set.reset();
    return out;
  }
  out.models = prepare_content_models(*out.set);
  return out;
}

// What one validation run gave.
struct RunOutcome {
  std::vector<ValidationDiagnostic> diagnostics;
  std::vector<ValidationWarning> warnings;
  std::optional<std::string> run_error;  // reader error or end_validation failure
  std::uint8_t root_validity = 255;

  // The diagnostics as "[code] message (path)" texts.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& d : diagnostics) out.push_back(to_string(d));
    return out;
  }
  std::vector<std::string> codes() const {
    std::vector<std::string> out;
    for (const auto& d : diagnostics) out.emplace_back(d.code);
    return out;
  }
};

inline RunOutcome validate(BuiltSchema& schema, std::string_view instance,
                           std::uint8_t options = kOfficialOptions, ValidationRoot root = {}) {
  RunOutcome run;
  InstanceValidator v(invoice_parse_limits(), *schema.set, &schema.models, run.diagnostics,
                      run.warnings, options, root);
  std::string buffer;
  auto drive = drive_validation(instance, v, *schema.set, buffer);
  if (!drive) {
    run.run_error = to_string(drive.error());
    return run;
  }
  run.root_validity = drive->root_validity;
  if (auto end = v.end_validation(); !end) run.run_error = to_string(end.error());
  return run;
}

// A schema of one document with the XML Schema namespace bound to "xs" and, when given, a
// target namespace bound to "t".
inline std::string xsd(std::string_view body, std::string_view target_namespace = "") {
  std::string s = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'";
  if (!target_namespace.empty()) {
    s += " targetNamespace='" + std::string(target_namespace) + "' xmlns:t='" +
         std::string(target_namespace) + "' elementFormDefault='qualified'";
  }
  s += ">";
  s += body;
  s += "</xs:schema>";
  return s;
}

}  // namespace corvel::testing
