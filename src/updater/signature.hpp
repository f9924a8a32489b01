#pragma once
// Release signatures: an Ed25519 signature over the BLAKE2b-512 hash of the file, in the
// signature-file format of the common command-line signing tool (an untrusted comment, the
// signature, a trusted comment and a global signature over the signature and that comment).
//
// The public key and the signature each come as base64 of their whole file text; a key may also
// be given as its bare key line, and a signature as its file text.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "util/result.hpp"

namespace velmor::updater {

inline constexpr const char* kSignatureFailed = "The signature verification failed";
inline constexpr const char* kSignatureOtherKey =
    "The signature was created with a different key than the one provided";

using Prehash = std::array<std::uint8_t, 64>;

// The BLAKE2b-512 hash that a signature covers, fed piece by piece as a download arrives.
class PrehashState {
  public:
    PrehashState();
    void update(std::span<const std::uint8_t> piece);
    Prehash finish();

  private:
    crypto_generichash_state state_;
};

// Checks the file whose hash is `prehash` against `signature` with `public_key`; fails with one
// of the two texts above.
util::Status verify_prehashed(const Prehash& prehash, const std::string& signature,
                              const std::string& public_key);

// Checks `data` against `signature` with `public_key`, as above.
util::Status verify_signature(std::span<const std::uint8_t> data, const std::string& signature,
                              const std::string& public_key);

}  // namespace velmor::updater
