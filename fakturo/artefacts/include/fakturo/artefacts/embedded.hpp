// The schema and rule files compiled into the program.
//
//   auto xsd = fakturo::find_schema_file("UBL-CommonBasicComponents-2.1.xsd");
//   auto root = fakturo::find_schema_path("ubl/maindoc/UBL-Invoice-2.1.xsd");
//   auto rules = fakturo::find_rule_file("xrechnung-cii");   // the Schematron text
//   std::string_view include = fakturo::common_sch_text();  // what "../common.sch" names
//
// The texts are the published files byte for byte (checked against the artefacts manifest
// when the program is built). They live in read-only memory for the life of the process
// and may be read from any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace fakturo {

struct EmbeddedText {
  std::string_view path;  // below the schema folder for schemas ("cii/Cross...xsd"),
                          // below the rule folder for rule files ("en16931-ubl.sch")
  std::string_view name;  // the file name
  std::string_view text;
};

// The 20 schema files (16 of UBL 2.1, 4 of UN/CEFACT CII D16B).
std::span<const EmbeddedText> embedded_schema_files();

// The four rule files and the include text common.sch.
std::span<const EmbeddedText> embedded_rule_files();

// A schema file by its file name ("UBL-Invoice-2.1.xsd"); exact, case-sensitive.
std::optional<std::string_view> find_schema_file(std::string_view file_name);

// A schema file by its path below the schema folder ("ubl/maindoc/UBL-Invoice-2.1.xsd").
std::optional<std::string_view> find_schema_path(std::string_view path);

// A rule file by its key: "en16931-ubl", "en16931-cii", "xrechnung-ubl", "xrechnung-cii".
std::optional<std::string_view> find_rule_file(std::string_view key);

// What the schema files are, as one hex sha256: of the lines "{path} {sha256}\n" of the schema
// files (path below the artefacts folder, "xsd/ubl/..."), in the order of
// embedded_schema_files(). Anything made from the schema files at build time carries it.
std::string_view embedded_schema_files_hash();

// The include text of the XRechnung rule files.
std::string_view common_sch_text();

}  // namespace fakturo
