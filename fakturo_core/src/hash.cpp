/*
 * Hands the bytes unchanged to the SHA-256 function of the base library.
 */
#include "fakturo/hash.hpp"

#include "base/sha256.hpp"

namespace fakturo {

std::string sha256_hex(std::string_view bytes) { return base::sha256_hex(bytes); }

}  // namespace fakturo
