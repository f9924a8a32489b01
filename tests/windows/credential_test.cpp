// The Credential Manager store against Wine's real credential store, in the test's own prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <wincred.h>

#include <cstring>

#include "platform/credential_store.hpp"
#include "platform/windows/credential_manager_store.hpp"
#include "platform/windows/wide.hpp"

namespace velmor::platform::win32 {
namespace {

// kTarget is the account name, a dot, then the service name, which is the target the store is
// expected to build; TheAgentsEntry checks the same pattern for the real names.
constexpr const char* kService = "com.velmor.desktop-agent.test";
constexpr const char* kAccount = "agent-token";
constexpr const wchar_t* kTarget = L"agent-token.com.velmor.desktop-agent.test";

class CredentialStoreTest : public testing::Test {
  protected:
    // The raw entry is deleted before and after each test so every test starts without one and
    // leaves none behind; the result is ignored because a missing entry is the usual case.
    void SetUp() override { CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0); }
    void TearDown() override { CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0); }
    KeychainStore store{kService, kAccount};
};

// CredReadW allocates the CREDENTIALW it returns, so it must be released with CredFree rather than
// delete.
struct CredentialFree {
    void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};

// Reads the entry straight from the Credential Manager, past KeychainStore, so tests can inspect
// the fields the store wrote; it returns null when CredReadW fails, for example when there is no
// entry.
std::unique_ptr<CREDENTIALW, CredentialFree> read_raw() {
    CREDENTIALW* raw = nullptr;
    if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &raw)) {
        return nullptr;
    }
    return std::unique_ptr<CREDENTIALW, CredentialFree>(raw);
}

TEST_F(CredentialStoreTest, SaveLoadDelete) {
    // A missing entry is a successful read with an empty optional, not an error.
    auto missing = store.keychain_read();
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(missing->has_value());
    EXPECT_TRUE(store.keychain_delete().ok());  // nothing to delete is not an error

    const std::string token = "tok-\xC3\xA4\xE2\x9C\x93-\xF0\x9D\x84\x9E";  // ä ✓ 𝄞
    ASSERT_TRUE(store.keychain_write(token).ok());
    auto read = store.keychain_read();
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, token);

    // The entry as the Credential Manager holds it.
    auto raw = read_raw();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(raw->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    EXPECT_STREQ(raw->UserName, L"agent-token");
    const std::wstring secret = L"tok-\x00E4\x2713-\xD834\xDD1E";
    // "tok-" is 4 UTF-16 units, ä and ✓ are 1 each, "-" is 1 and the last character is a surrogate
    // pair of 2, so 9 units and 18 bytes.
    ASSERT_EQ(raw->CredentialBlobSize, secret.size() * 2);  // UTF-16 without a terminator
    EXPECT_EQ(std::memcmp(raw->CredentialBlob, secret.data(), secret.size() * 2), 0);

    // A second write to the same target replaces the entry in place.
    ASSERT_TRUE(store.keychain_write("second").ok());
    EXPECT_EQ(**store.keychain_read(), "second");

    ASSERT_TRUE(store.keychain_delete().ok());
    EXPECT_EQ(read_raw(), nullptr);
    EXPECT_FALSE(store.keychain_read()->has_value());
}

TEST_F(CredentialStoreTest, EmptyTokenIsStored) {
    // An empty token comes back as a present, empty value, so it is not confused with a missing
    // entry.
    ASSERT_TRUE(store.keychain_write("").ok());
    auto read = store.keychain_read();
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, "");
}

TEST_F(CredentialStoreTest, SecretOfAtMost2560BytesOfUtf16) {
    // Each ASCII character is one UTF-16 unit: 1,280 characters are 2,560 bytes and 1,281 are
    // 2,562, one unit over.
    const std::string at_limit(1280, 'a');  // 2,560 bytes
    ASSERT_TRUE(store.keychain_write(at_limit).ok());
    EXPECT_EQ(**store.keychain_read(), at_limit);

    const std::string over(1281, 'a');
    auto refused = store.keychain_write(over);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("could not write to the OS keychain: "))
        << refused.error();
    EXPECT_EQ(**store.keychain_read(), at_limit);  // the old entry is untouched

    // 639 characters outside the BMP take 2,556 bytes; one more BMP character fits, two do not.
    std::string pairs;
    for (int i = 0; i < 639; ++i) {
        pairs += "\xF0\x9D\x84\x9E";
    }
    // 2,556 + 2 = 2,558 bytes, within the limit.
    EXPECT_TRUE(store.keychain_write(pairs + "b").ok());
    // "bcd" adds three units, 2,556 + 6 = 2,562 bytes, over the limit.
    EXPECT_FALSE(store.keychain_write(pairs + "bc" + "d").ok());
    // 1,280 two-byte UTF-8 characters are 2,560 UTF-8 bytes too, but it is the UTF-16 size that
    // counts: 2,560 bytes, accepted.
    std::string umlauts;
    for (int i = 0; i < 1280; ++i) {
        umlauts += "\xC3\xA4";
    }
    EXPECT_TRUE(store.keychain_write(umlauts).ok());
    EXPECT_EQ(**store.keychain_read(), umlauts);
}

// Replacing the secret keeps what someone else wrote on the entry.
TEST_F(CredentialStoreTest, ReplacingKeepsUserNameAliasAndComment) {
    // CREDENTIALW takes non-const pointers, so the strings are kept as locals and their data() is
    // passed; the fields differ from what the store writes, including Persist.
    std::wstring target = kTarget;
    std::wstring user = L"someone@example";
    std::wstring alias = L"velmor";
    std::wstring comment = L"written by hand";
    std::wstring old_secret = L"old";
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.TargetAlias = alias.data();
    credential.Comment = comment.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.CredentialBlobSize = static_cast<DWORD>(old_secret.size() * 2);
    credential.CredentialBlob = reinterpret_cast<BYTE*>(old_secret.data());
    ASSERT_TRUE(CredWriteW(&credential, 0));

    // The store reads an entry it did not write itself.
    EXPECT_EQ(**store.keychain_read(), "old");
    ASSERT_TRUE(store.keychain_write("new").ok());
    auto raw = read_raw();
    ASSERT_NE(raw, nullptr);
    EXPECT_STREQ(raw->UserName, user.c_str());
    EXPECT_STREQ(raw->TargetAlias, alias.c_str());
    EXPECT_STREQ(raw->Comment, comment.c_str());
    EXPECT_EQ(**store.keychain_read(), "new");
}

TEST_F(CredentialStoreTest, SecretThatIsNotUtf16IsAReadError) {
    std::wstring target = kTarget;
    // Three bytes cannot be whole UTF-16 units, so the read must fail with the store's prefix
    // instead of dropping the odd byte.
    BYTE odd[3] = {'a', 0, 'b'};
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    credential.CredentialBlobSize = sizeof odd;
    credential.CredentialBlob = odd;
    ASSERT_TRUE(CredWriteW(&credential, 0));
    auto read = store.keychain_read();
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.error().starts_with("could not read from the OS keychain: ")) << read.error();

    // A low surrogate with no high surrogate before it is not valid UTF-16; writing to the same
    // target replaces the odd-length entry.
    std::wstring lone = std::wstring(L"x") + L'\xDC00';
    credential.CredentialBlobSize = static_cast<DWORD>(lone.size() * 2);
    credential.CredentialBlob = reinterpret_cast<BYTE*>(lone.data());
    ASSERT_TRUE(CredWriteW(&credential, 0));
    EXPECT_FALSE(store.keychain_read().ok());
}

TEST(CredentialStoreNames, TheAgentsEntry) {
    EXPECT_EQ(KeychainStore(kServiceName, kAccountName).target_name(),
              "agent-token.com.velmor.desktop-agent");
    // On this platform the factory hands back a KeychainStore.
    EXPECT_NE(dynamic_cast<KeychainStore*>(make_credential_store().get()), nullptr);
}

}  // namespace
}  // namespace velmor::platform::win32
