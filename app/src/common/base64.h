// Base64 (the standard alphabet, with padding): the one encoder of the program, for the
// updater's key and signature files, the configuration's public key and the pages' hashes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pellan {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

}  // namespace pellan
