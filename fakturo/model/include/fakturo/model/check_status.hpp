// The outcome of one check row: of the overall verdict and of the PDF/A-3 rows.
#pragma once

#include <cstdint>

namespace fakturo {

// A PDF/A-3 row is only ever ok or fail; warn and skip are for the verdict's rows.
enum class CheckStatus : std::uint8_t { ok, fail, warn, skip };

}  // namespace fakturo
