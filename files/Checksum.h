#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The SHA-256 digest of the bytes, as the saved worlds carry it.
std::array<uint8_t, 32> sha256Of(std::string_view bytes);
