// Signatures made by the standard signing tool, checked by the updater's verifier.

#include <gtest/gtest.h>

#include "release_fixture.hpp"
#include "updater/signature.hpp"

namespace velmor::updater {
namespace {

using namespace testing;

// Shares one temporary folder, two key pairs and one signed file across every test in the suite.
// The file is signed once, with the release key; other_ never signs anything here, so checking
// against its public key meets a signature made by a different key.
class Signature : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = make_temp_dir("velmor-signature");
        keys_ = make_key_pair(dir_, "release");
        other_ = make_key_pair(dir_, "other");
        write_text(dir_ / "update.bin", "the release's bytes\n");
        signature_ = sign_file(keys_, dir_ / "update.bin");
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // Copies the text byte for byte, since the verifier takes the data as a byte vector.
    static std::vector<std::uint8_t> bytes(const std::string& text) {
        return {text.begin(), text.end()};
    }

    static inline fs::path dir_;
    static inline KeyPair keys_;
    static inline KeyPair other_;
    static inline std::string signature_;
};

TEST_F(Signature, AcceptsTheSignedFileWithItsKey) {
    auto data = bytes(read_text(dir_ / "update.bin"));
    // signature_ is passed as sign_file returned it, with the public key given as base64 text.
    auto verified = verify_signature(data, signature_, keys_.pubkey_base64());
    EXPECT_TRUE(verified.ok()) << verified.error();
    // The key may also be given as its bare key line, the signature as its file text.
    auto key_line = read_text(keys_.public_key);
    // Drops the key file's first line, then keeps only the next line, the bare key; the signature
    // is then given as the raw .minisig text rather than signature_.
    key_line = key_line.substr(key_line.find('\n') + 1);
    key_line = key_line.substr(0, key_line.find('\n'));
    EXPECT_TRUE(verify_signature(data, read_text(dir_ / "update.bin.minisig"), key_line).ok());
}

TEST_F(Signature, RefusesTamperedDataSignaturesAndComments) {
    const auto data = bytes(read_text(dir_ / "update.bin"));
    const auto sig_text = read_text(dir_ / "update.bin.minisig");
    auto with_comment = [&](const std::string& comment) {
        auto text = sig_text;
        // Offset 18 is the length of "\ntrusted comment: " (one newline plus 17 characters), so
        // start lands on the first byte of the comment value. That value is replaced up to its
        // line end, and the edited file is encoded as base64.
        auto start = text.find("\ntrusted comment: ") + 18;
        text.replace(start, text.find('\n', start) - start, comment);
        return base64_of(text);
    };
    auto flip_byte = [](std::vector<std::uint8_t> d, std::size_t i) {
        // XOR with 0x01 changes only the lowest bit of byte i; d is taken by value, so the shared
        // data stays intact for the later cases.
        d[i] ^= 0x01;
        return d;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::string signature;
    } cases[] = {
        {"one bit of the file changed", flip_byte(data, 3), signature_},
        {"a byte appended",
         [&] {
             auto d = data;
             d.push_back(0);
             return d;
         }(),
         signature_},
        {"the trusted comment changed", data, with_comment("timestamp:1765000000\tfile:other")},
        {"not base64", data, "%%%not base64%%%"},
        {"empty", data, ""},
        {"a key file instead of a signature", data, keys_.pubkey_base64()},
    };
    // Every case, however it fails, must report the same kSignatureFailed error, never the
    // other-key error.
    for (const auto& c : cases) {
        auto verified = verify_signature(c.data, c.signature, keys_.pubkey_base64());
        ASSERT_FALSE(verified.ok()) << c.what;
        EXPECT_EQ(verified.error(), kSignatureFailed) << c.what;
    }
}

TEST_F(Signature, NamesASignatureOfAnotherKey) {
    auto data = bytes(read_text(dir_ / "update.bin"));
    // The signature is intact but checked against a key that did not make it, which gets its own
    // error, kSignatureOtherKey, rather than the generic failure.
    auto verified = verify_signature(data, signature_, other_.pubkey_base64());
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error(), kSignatureOtherKey);
}

TEST_F(Signature, RefusesTheUnhashedLegacyAlgorithm) {
    // The legacy form signs the file itself, not its BLAKE2b-512 hash.
    run_or_throw("minisign -S -l -s " + quote(keys_.secret_key.string()) + " -m " +
                 quote((dir_ / "update.bin").string()) + " -x " +
                 quote((dir_ / "legacy.minisig").string()) + " -t legacy");
    auto data = bytes(read_text(dir_ / "update.bin"));
    // The legacy signature file is wrapped as base64 text, as with_comment does, so only the
    // algorithm differs from the accepted case.
    auto verified = verify_signature(data, base64_of(read_text(dir_ / "legacy.minisig")),
                                     keys_.pubkey_base64());
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error(), kSignatureFailed);
}

TEST_F(Signature, RefusesAnUnreadablePublicKey) {
    auto data = bytes(read_text(dir_ / "update.bin"));
    // An empty key, a base64 string that is not a key, and text that is not base64 all fail the
    // same way as a bad signature.
    for (const char* key : {"", "bm90IGEga2V5", "%%%"}) {
        auto verified = verify_signature(data, signature_, key);
        ASSERT_FALSE(verified.ok()) << key;
        EXPECT_EQ(verified.error(), kSignatureFailed) << key;
    }
}

}  // namespace
}  // namespace velmor::updater
