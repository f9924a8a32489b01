#pragma once
// The persistent home of the agent's server token: one entry in the operating system's credential
// store. Each operation is complete in itself; an implementation keeps no handle between calls.
// One back end per OS supplies `make_credential_store`.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmor::platform {

// The entry's names: the application's identifier and the account under which the token lives.
inline constexpr const char* kServiceName = "com.velmor.desktop-agent";
inline constexpr const char* kAccountName = "agent-token";

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    // The stored token; nothing when no entry exists.
    virtual util::Result<std::optional<std::string>> keychain_read() = 0;
    // Creates the entry or replaces its secret.
    virtual util::Status keychain_write(const std::string& token) = 0;
    // Removes the entry; succeeds also when there is none.
    virtual util::Status keychain_delete() = 0;
};

// The failures of the operations; `detail` is the platform's own text for its error.
inline util::Error keychain_unavailable(std::string_view detail) {
    return util::err("OS keychain unavailable: " + std::string(detail));
}
inline util::Error keychain_read_failed(std::string_view detail) {
    return util::err("could not read from the OS keychain: " + std::string(detail));
}
inline util::Error keychain_write_failed(std::string_view detail) {
    return util::err("could not write to the OS keychain: " + std::string(detail));
}
inline util::Error keychain_delete_failed(std::string_view detail) {
    return util::err("could not delete from the OS keychain: " + std::string(detail));
}

// The credential store of the OS this program was built for, holding the token under
// `kServiceName` and `kAccountName`.
std::unique_ptr<CredentialStore> make_credential_store();

}  // namespace velmor::platform
