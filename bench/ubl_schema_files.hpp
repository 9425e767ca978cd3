// The UBL 2.1 Invoice schema files read once from disk, and a document source over them, for
// the benchmarks that load or build that schema set outside of the program's embedded data.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "corvel/parser/schema_loader.hpp"
#include "read_file.hpp"

namespace bench_files {

inline const std::string kXsd = std::string(FAKTURO_ARTEFACTS_DIR) + "/xsd/";
inline constexpr std::string_view kPrefix = "quor-xsd://";

using bench_io::read_file;

// Answers "quor-xsd://<path>" from the files read before, so that only parsing is timed.
class Files : public corvel::SchemaDocumentResolver {
 public:
  explicit Files(const std::map<std::string, std::string>* files) : files_(files) {}
  base::Result<std::string, corvel::SchemaError> resolve_document(std::string_view uri) override {
    auto it = files_->find(std::string(uri.substr(kPrefix.size())));
    if (it == files_->end()) {
      return base::Err(
          corvel::schema_error::Resolution{"Schema nicht eingebettet: " + std::string(uri)});
    }
    return it->second;
  }

 private:
  const std::map<std::string, std::string>* files_;
};

// The documents the UBL Invoice root reaches, by their path below the schema folder.
inline const std::map<std::string, std::string>& ubl_files() {
  static const std::map<std::string, std::string> files = [] {
    std::map<std::string, std::string> out;
    for (const char* common :
         {"CCTS_CCT_SchemaModule-2.1.xsd", "UBL-CommonAggregateComponents-2.1.xsd",
          "UBL-CommonBasicComponents-2.1.xsd", "UBL-CommonExtensionComponents-2.1.xsd",
          "UBL-CommonSignatureComponents-2.1.xsd", "UBL-CoreComponentParameters-2.1.xsd",
          "UBL-ExtensionContentDataType-2.1.xsd", "UBL-QualifiedDataTypes-2.1.xsd",
          "UBL-SignatureAggregateComponents-2.1.xsd", "UBL-SignatureBasicComponents-2.1.xsd",
          "UBL-UnqualifiedDataTypes-2.1.xsd", "UBL-XAdESv132-2.1.xsd", "UBL-XAdESv141-2.1.xsd",
          "UBL-xmldsig-core-schema-2.1.xsd"}) {
      std::string path = std::string("ubl/common/") + common;
      out[path] = read_file(kXsd + path);
    }
    out["ubl/maindoc/UBL-Invoice-2.1.xsd"] = read_file(kXsd + "ubl/maindoc/UBL-Invoice-2.1.xsd");
    return out;
  }();
  return files;
}

}  // namespace bench_files
