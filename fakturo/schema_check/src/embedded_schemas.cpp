#include "fakturo/schema_check/embedded_schemas.hpp"

#include <array>
#include <exception>

#include "corvel/image/schema_image.hpp"
#include "fakturo/artefacts/embedded.hpp"
#include "schema_images.hpp"

namespace fakturo {

PreparedSchemaSetOrError prepare_schema_set(SchemaSetOrError built) {
  if (auto* error = std::get_if<std::string>(&built)) return std::move(*error);
  PreparedSchemaSet prepared{std::move(std::get<std::unique_ptr<corvel::SchemaSet>>(built)), {}};
  prepared.models = corvel::prepare_content_models(*prepared.set);
  return prepared;
}

PreparedSchemaSetOrError open_schema_image(std::string_view display_name, std::string_view image,
                                           std::string_view identity, base::ImageCheck check) {
  // The slot stores whatever comes back and never opens again, so even an unexpected failure
  // must end as the slot's error text.
  try {
    auto opened = corvel::read_schema_image(image, identity, check);
    if (!opened) return schema_load_failure(display_name, corvel::to_string(opened.error()));
    return PreparedSchemaSet{std::move(opened->set), std::move(opened->models)};
  } catch (const std::exception& e) {
    return schema_load_failure(
        display_name, corvel::display_schema_error(corvel::schema_error::Internal{e.what()}));
  }
}

std::string_view embedded_schema_image(SchemaKind kind) {
  return schema_images::image(static_cast<std::size_t>(kind));
}

PreparedSchemaSetOrError open_embedded_schema_set(SchemaKind kind) {
  // Part of the program, written by its build: a damaged byte there is as likely as one in the
  // code, and the decoding of every part is bounded.
  return open_schema_image(schema_kind_name(kind), embedded_schema_image(kind),
                           embedded_schema_files_hash(), base::ImageCheck::bounds);
}

EmbeddedSchemaSlot::Access EmbeddedSchemaSlot::lock() {
  base::call_once(once_, [this] {
    PreparedSchemaSetOrError value = open_();
    const std::lock_guard<std::mutex> guard(mutex_);
    value_ = std::move(value);
  });
  Access a{std::unique_lock<std::mutex>(mutex_)};
  if (auto* prepared = std::get_if<PreparedSchemaSet>(&value_)) {
    a.set = prepared->set.get();
    a.models = &prepared->models;
  } else {
    a.error = &std::get<std::string>(value_);
  }
  return a;
}

EmbeddedSchemaSlot& embedded_schema_slot(SchemaKind kind) {
  static std::array<EmbeddedSchemaSlot, 3> slots = {
      EmbeddedSchemaSlot([] { return open_embedded_schema_set(SchemaKind::ubl_invoice); }),
      EmbeddedSchemaSlot([] { return open_embedded_schema_set(SchemaKind::ubl_credit_note); }),
      EmbeddedSchemaSlot([] { return open_embedded_schema_set(SchemaKind::cii); }),
  };
  return slots[static_cast<std::size_t>(kind)];
}

}  // namespace fakturo
