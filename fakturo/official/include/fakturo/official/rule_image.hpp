// Rule sets prepared at build time: a compiled and prepared rule set with the compiled form of
// the queries its runs make, as one image that the program embeds and reads without parsing
// a rule file or compiling a query.
//
//   auto set = fakturo::compile_rule_set(key);                // at build time
//   auto texts = fakturo::rule_set_query_texts(**set, tree);
//   auto image = fakturo::write_rule_image(**set, *fakturo::prepare_rule_set_queries(**set,
//   texts));
//
//   auto loaded = fakturo::read_rule_image(bytes);           // in the program
//
// The queries are found by their text, so a prepared query is used only where a fresh compile
// would have compiled exactly that text; what the image lacks is compiled as before. A query
// without a prolog has the same text for every document: the image names it by its place in
// the set, and a run takes it from there without writing its text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/image_frame.hpp"
#include "base/result.hpp"
#include "fakturo/official/schematron.hpp"
#include "xpath/query_image.hpp"

namespace fakturo {

// The image of a prepared rule set with its query image (prepare_rule_set_queries).
std::string write_rule_image(const CompiledRuleSet& set, std::string_view query_image);

// The rule set of an image, with its queries; the bytes are not copied and must outlive the
// set. "das vorbereitete Regelwerk ist beschädigt" when the image is damaged (a damaged query
// found later makes the run fail with the same text). With ImageCheck::bounds (for the images
// the program embeds, which its build checked) the checksums are not computed; the bounds of
// everything read are checked either way. With BlockCheck::by_build (the same images) a query
// loads without the check of its block, which the build made (xpath/query_image.hpp).
base::Result<std::shared_ptr<const CompiledRuleSet>, std::string> read_rule_image(
    std::string_view bytes, base::ImageCheck check = base::ImageCheck::checksums,
    xpath::BlockCheck blocks = xpath::BlockCheck::on_load);

// The image that the build prepared for a rule set key, or none for an unknown key.
std::optional<std::string_view> find_rule_image(std::string_view key);

}  // namespace fakturo
