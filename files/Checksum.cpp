/*
 * Computes the SHA-256 digest of a byte string in one pass with Nettle's incremental interface.
 */
#include "Checksum.h"

#include <nettle/sha2.h>

std::array<uint8_t, 32> sha256Of(std::string_view bytes)
{
    // The fixed 32-byte array depends on this digest size.
    static_assert(SHA256_DIGEST_SIZE == 32);
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t *>(bytes.data()));
    std::array<uint8_t, 32> digest {};
    sha256_digest(&context, digest.size(), digest.data());
    return digest;
}
