/*
 * Serves the embedded schema and rule texts from two lists, built on first use from the generated
 * artefact table. Lookups scan a list and return the text of the first match, or an empty result.
 * The results are views of the compiled-in bytes, so no text is copied. The schema hash comes
 * straight from the generated table.
 */
#include <array>
#include <vector>

#include "artefact_table.hpp"
#include "fakturo/artefacts/embedded.hpp"

namespace fakturo {
namespace {

using artefacts::ArtefactKind;

constexpr std::string_view kSchemaFolder = "xsd/";
constexpr std::string_view kRuleFolder = "schematron/";
constexpr std::string_view kCommon = "common";
constexpr std::array<std::string_view, 4> kRuleKeys = {"en16931-ubl", "en16931-cii",
                                                       "xrechnung-ubl", "xrechnung-cii"};

struct Tables {
  std::vector<EmbeddedText> schemas;
  std::vector<EmbeddedText> rules;
};

// For "xsd/ubl/maindoc/UBL-Invoice-2.1.xsd" the path becomes "ubl/maindoc/UBL-Invoice-2.1.xsd" and
// the name "UBL-Invoice-2.1.xsd". A path outside the folder is kept whole.
EmbeddedText entry_text(std::size_t index, std::string_view folder) {
  const std::string_view full = artefacts::kArtefacts[index].path;
  std::string_view path = full.substr(full.starts_with(folder) ? folder.size() : 0);
  std::string_view name = path.substr(path.rfind('/') + 1);  // npos + 1 is 0
  return {path, name, artefacts::file_bytes(index)};
}

// A local static is initialized once even when threads race to the first call, and the lists never
// change afterwards, so spans over them stay valid. They keep the table's order, on which the
// schema hash depends.
const Tables& tables() {
  static const Tables t = [] {
    Tables built;
    for (std::size_t i = 0; i < artefacts::kArtefactCount; ++i) {
      if (artefacts::kArtefacts[i].kind == ArtefactKind::schema) {
        built.schemas.push_back(entry_text(i, kSchemaFolder));
      } else {
        built.rules.push_back(entry_text(i, kRuleFolder));
      }
    }
    return built;
  }();
  return t;
}

// Cuts at the last dot, so "en16931-ubl.sch" gives "en16931-ubl"; a name without a dot is returned
// whole.
std::string_view stem(std::string_view name) { return name.substr(0, name.rfind('.')); }

}  // namespace

std::span<const EmbeddedText> embedded_schema_files() { return tables().schemas; }

std::span<const EmbeddedText> embedded_rule_files() { return tables().rules; }

std::optional<std::string_view> find_schema_file(std::string_view file_name) {
  for (const auto& f : tables().schemas) {
    if (f.name == file_name) return f.text;
  }
  return std::nullopt;
}

std::optional<std::string_view> find_schema_path(std::string_view path) {
  for (const auto& f : tables().schemas) {
    if (f.path == path) return f.text;
  }
  return std::nullopt;
}

std::optional<std::string_view> find_rule_file(std::string_view key) {
  // The key is checked first because the rule list also holds common.sch, which must not be found
  // as a rule file.
  bool known = false;
  for (std::string_view k : kRuleKeys) known = known || k == key;
  if (!known) return std::nullopt;
  for (const auto& f : tables().rules) {
    if (stem(f.name) == key) return f.text;
  }
  return std::nullopt;
}

std::string_view embedded_schema_files_hash() { return artefacts::kSchemaFilesHash; }

std::string_view common_sch_text() {
  for (const auto& f : tables().rules) {
    if (stem(f.name) == kCommon) return f.text;
  }
  return {};
}

}  // namespace fakturo
