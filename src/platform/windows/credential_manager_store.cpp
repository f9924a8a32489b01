#include "platform/windows/credential_manager_store.hpp"

// windows.h first: the other system headers build on its types.
#include <windows.h>

#include <wincred.h>

#include <vector>

#include "platform/credential_store.hpp"
#include "platform/windows/wide.hpp"
#include "util/utf16.hpp"

namespace velmor::platform::win32 {
namespace {

std::string platform_failure(DWORD code) {
    return "Platform failure: " + system_error_text(code);
}

// The secret as the Credential Manager stores it: UTF-16, little-endian, without a terminator.
std::vector<BYTE> secret_bytes(const std::string& token) {
    const std::u16string units = util::utf8_to_utf16(token);
    std::vector<BYTE> bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

struct CredentialFree {
    void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};
using CredentialPtr = std::unique_ptr<CREDENTIALW, CredentialFree>;

}  // namespace

KeychainStore::KeychainStore(std::string service_name, std::string account_name)
    : service_name_(std::move(service_name)), account_name_(std::move(account_name)) {}

util::Result<std::optional<std::string>> KeychainStore::keychain_read() {
    const std::wstring target = to_wide(target_name());
    CREDENTIALW* raw = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND) {
            return std::optional<std::string>();
        }
        return util::err(keychain_read_failed(platform_failure(code)));
    }
    const CredentialPtr credential(raw);
    const DWORD size = credential->CredentialBlobSize;
    if (size % 2 != 0) {
        return util::err(keychain_read_failed("the stored secret is not UTF-16 text (odd length " +
                                              std::to_string(size) + ")"));
    }
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(credential->CredentialBlob[2 * i] |
                                         (credential->CredentialBlob[2 * i + 1] << 8));
    }
    auto token = util::utf16_to_utf8_strict(units);
    if (!token) {
        return util::err(keychain_read_failed("the stored secret is not valid UTF-16 text"));
    }
    return std::optional<std::string>(std::move(*token));
}

util::Status KeychainStore::keychain_write(const std::string& token) {
    std::vector<BYTE> secret = secret_bytes(token);
    if (secret.size() > kMaxSecretBytes) {
        return util::err(
            keychain_write_failed("the secret is " + std::to_string(secret.size()) +
                                  " bytes in UTF-16, longer than the platform limit of " +
                                  std::to_string(kMaxSecretBytes) + " bytes"));
    }
    std::wstring target = to_wide(target_name());
    std::wstring user = to_wide(account_name_);

    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
    credential.CredentialBlob = secret.empty() ? nullptr : secret.data();

    // Replacing the secret of an existing entry keeps its user name, alias and comment.
    CREDENTIALW* raw = nullptr;
    CredentialPtr existing;
    if (CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
        existing.reset(raw);
        credential.UserName = existing->UserName;
        credential.TargetAlias = existing->TargetAlias;
        credential.Comment = existing->Comment;
    } else if (const DWORD code = GetLastError(); code != ERROR_NOT_FOUND) {
        return util::err(keychain_write_failed(platform_failure(code)));
    }
    if (!CredWriteW(&credential, 0)) {
        return util::err(keychain_write_failed(platform_failure(GetLastError())));
    }
    return util::ok_status();
}

util::Status KeychainStore::keychain_delete() {
    const std::wstring target = to_wide(target_name());
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
        const DWORD code = GetLastError();
        if (code != ERROR_NOT_FOUND) {
            return util::err(keychain_delete_failed(platform_failure(code)));
        }
    }
    return util::ok_status();
}

}  // namespace velmor::platform::win32

namespace velmor::platform {

std::unique_ptr<CredentialStore> make_credential_store() {
    return std::make_unique<win32::KeychainStore>(kServiceName, kAccountName);
}

}  // namespace velmor::platform
