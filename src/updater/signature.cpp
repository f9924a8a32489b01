/*
 * Verifies Ed25519 signatures made over the BLAKE2b-512 hash of a file, using libsodium.
 * PrehashState builds that hash piece by piece; verify_signature hashes a whole buffer and hands
 * the result to verify_prehashed. That function decodes the key and signature, checks the
 * algorithm tag and key id, and verifies the file signature against the hash. It then verifies the
 * global signature over the signature bytes and the trusted comment. Key and signature may come as
 * base64 of their file text or as the text itself; file_text and lines_of turn both into lines.
 */
#include "updater/signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace velmor::updater {
namespace {

// Decoded key and signature share a layout: a 2-byte algorithm tag, then an 8-byte key id.
constexpr std::size_t kKeyIdBytes = 8;
// 2 + 8 + 32 = 42 bytes for a public key.
constexpr std::size_t kPublicKeyBytes = 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;
// 2 + 8 + 64 = 74 bytes for a signature.
constexpr std::size_t kSignatureBytes = 2 + kKeyIdBytes + crypto_sign_BYTES;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The output buffer is as long as the input, always enough since base64 decodes shorter.
// Whitespace is skipped; decoding that stops before the end of the text is refused.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(text.size());
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// Splits on newlines and drops one trailing carriage return per line. "a\r\nb\n" gives "a" and
// "b", with no empty last line; empty lines in the middle are kept.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    return lines;
}

// The file text behind a base64 value, or the value itself when it already is the text.
std::string file_text(const std::string& value) {
    // A newline or the untrusted-comment header means the value already is file text. Text that
    // does not decode is also returned as it stands.
    if (value.find('\n') != std::string::npos || value.rfind("untrusted comment:", 0) == 0) {
        return value;
    }
    auto decoded = decode_base64(value);
    if (!decoded) {
        return value;
    }
    return std::string(decoded->begin(), decoded->end());
}

struct PublicKey {
    std::array<std::uint8_t, kKeyIdBytes> key_id{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

std::optional<PublicKey> read_public_key(const std::string& value) {
    // The bare key line, or base64 of the key file (whose second line is the key line).
    auto raw = decode_base64(value);
    // The bare key line is tried first; only when it does not decode to exactly 42 bytes is the
    // value read as a key file.
    if (!raw || raw->size() != kPublicKeyBytes) {
        const auto text = file_text(value);
        const auto lines = lines_of(text);
        raw = lines.size() >= 2 ? decode_base64(lines[1]) : std::nullopt;
    }
    // Accepts only the Ed tag at the front of the decoded key.
    if (!raw || raw->size() != kPublicKeyBytes || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
        return std::nullopt;
    }
    PublicKey key;
    std::copy_n(raw->begin() + 2, kKeyIdBytes, key.key_id.begin());
    std::copy_n(raw->begin() + 2 + kKeyIdBytes, key.key.size(), key.key.begin());
    return key;
}

}  // namespace

PrehashState::PrehashState() {
    // Picks the fastest implementation; the portable one, used if it fails, gives the same hash.
    [[maybe_unused]] const int ready = sodium_init();
    // Unkeyed hash (no key, length 0) with a 64-byte output.
    crypto_generichash_init(&state_, nullptr, 0, std::tuple_size_v<Prehash>);
}

void PrehashState::update(std::span<const std::uint8_t> piece) {
    crypto_generichash_update(&state_, piece.data(), piece.size());
}

// Finishes the state; each PrehashState yields one hash.
Prehash PrehashState::finish() {
    Prehash hash{};
    crypto_generichash_final(&state_, hash.data(), hash.size());
    return hash;
}

util::Status verify_signature(std::span<const std::uint8_t> data, const std::string& signature,
                              const std::string& public_key) {
    PrehashState state;
    state.update(data);
    return verify_prehashed(state.finish(), signature, public_key);
}

util::Status verify_prehashed(const Prehash& hash, const std::string& signature,
                              const std::string& public_key) {
    // Unlike the constructor, this path refuses to go on when sodium_init fails.
    if (sodium_init() < 0) {
        return util::err(kSignatureFailed);
    }
    auto key = read_public_key(public_key);
    if (!key) {
        return util::err(kSignatureFailed);
    }
    const auto signature_text = file_text(signature);
    auto lines = lines_of(signature_text);
    // Four lines are needed: untrusted comment, signature, trusted comment, global signature. The
    // third must start with the trusted prefix.
    if (lines.size() < 4 || lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
        return util::err(kSignatureFailed);
    }
    auto sig = decode_base64(lines[1]);
    // The global signature must decode to exactly 64 bytes.
    auto global = decode_base64(lines[3]);
    // Only the prehashed algorithm ("ED": Ed25519 over BLAKE2b-512) is accepted.
    if (!sig || sig->size() != kSignatureBytes || (*sig)[0] != 'E' || (*sig)[1] != 'D' || !global ||
        global->size() != crypto_sign_BYTES) {
        return util::err(kSignatureFailed);
    }
    // A matching tag but a different key id gets its own error text, which says another key signed
    // it.
    if (!std::equal(key->key_id.begin(), key->key_id.end(), sig->begin() + 2)) {
        return util::err(kSignatureOtherKey);
    }
    const std::uint8_t* signature_bytes = sig->data() + 2 + kKeyIdBytes;

    // The signed message is the 64-byte hash itself, checked with plain Ed25519.
    static_assert(std::tuple_size_v<Prehash> == crypto_generichash_BYTES_MAX);
    if (crypto_sign_verify_detached(signature_bytes, hash.data(), hash.size(), key->key.data()) !=
        0) {
        return util::err(kSignatureFailed);
    }
    // The global signature covers the signature and the trusted comment.
    auto comment = lines[2].substr(kTrustedPrefix.size());
    // The global message is the 64 signature bytes followed by the comment text without its
    // prefix.
    std::vector<std::uint8_t> signed_comment(signature_bytes, signature_bytes + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                    key->key.data()) != 0) {
        return util::err(kSignatureFailed);
    }
    return util::ok_status();
}

}  // namespace velmor::updater
