// The three XML Schema sets of the invoice check built from their schema documents, and their
// images: what the build writes into the program and what tests build from documents of their
// own. The program itself opens the images (embedded_schemas.hpp) and never builds a set.
//
//   SchemaSetOrError built = build_embedded_schema_set(SchemaKind::Cii);
//   auto image = schema_image_of(schema_kind_name(SchemaKind::Cii), std::move(built),
//                                embedded_schema_files_hash());
//   if (!image) return image.error();  // "Schema UN/CEFACT CII D16B konnte nicht geladen ..."
//
// A build reads every schema document, follows include and import, assembles and checks all
// components (tens of milliseconds for UBL). Builds share nothing: each runs on the calling
// thread into a set of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"
#include "corvel/arenas/schema_set.hpp"
#include "corvel/parser/schema_loader.hpp"

namespace fakturo {

enum class SchemaKind : std::uint8_t { UblInvoice = 0, UblCreditNote = 1, Cii = 2 };
inline constexpr SchemaKind kSchemaKinds[] = {SchemaKind::UblInvoice, SchemaKind::UblCreditNote,
                                              SchemaKind::Cii};

// "UBL 2.1 Invoice", "UBL 2.1 CreditNote", "UN/CEFACT CII D16B".
std::string_view schema_kind_name(SchemaKind kind);
// "quor-xsd://" followed by the root document's path below the schema folder.
std::string schema_root_uri(SchemaKind kind);

// The text that stands for a set that cannot be had: "Schema {display_name} konnte nicht
// geladen werden: {detail}". The same whether the set did not build or its image did not open.
std::string schema_load_failure(std::string_view display_name, std::string_view detail);

// The built set, or the error text of a failed build.
using SchemaSetOrError = std::variant<std::unique_ptr<corvel::SchemaSet>, std::string>;

// The loader's document source over the embedded schema files: the file named by the URI's
// last segment (after the last "/" or "\"), whatever scheme and directories stand before it.
class EmbeddedSchemaResolver : public corvel::SchemaDocumentResolver {
 public:
  std::string_view debug_name() const override { return "EmbeddedSchemaResolver"; }
  // A fresh copy of the file's text, or Resolution "Schema nicht eingebettet: {uri}".
  base::Result<std::string, corvel::SchemaError> resolve_document(std::string_view uri) override;
};

// Builds the set of a kind from the embedded files. On failure the text "Schema {name}
// konnte nicht geladen werden: {schema error}".
SchemaSetOrError build_embedded_schema_set(SchemaKind kind);

// The same build from another document source, with a root URI and display name of the
// caller's choice (tests give it documents of their own).
SchemaSetOrError build_schema_set_from(std::string_view display_name, std::string_view root_uri,
                                       std::unique_ptr<corvel::SchemaDocumentResolver> source);

// The image of a built set with its content models prepared, carrying `identity` (what the set
// was built from). A failed build passes its error text through; a set that no image can carry
// gets schema_load_failure with the writer's reason.
base::Result<std::string, std::string> schema_image_of(std::string_view display_name,
                                                       SchemaSetOrError built,
                                                       std::string_view identity);

}  // namespace fakturo
