#pragma once
// The token's entry in the Windows Credential Manager: one generic credential whose target name
// is "{account}.{service}", found by that name and its type alone.

#include <string>

#include "platform/credential_store.hpp"

namespace velmor::platform::win32 {

// The Credential Manager's limit on a generic credential's secret, in bytes of UTF-16.
inline constexpr std::size_t kMaxSecretBytes = 2560;

class KeychainStore final : public CredentialStore {
  public:
    KeychainStore(std::string service_name, std::string account_name);

    util::Result<std::optional<std::string>> keychain_read() override;
    util::Status keychain_write(const std::string& token) override;
    util::Status keychain_delete() override;

    // "{account}.{service}"
    std::string target_name() const { return account_name_ + "." + service_name_; }

  private:
    std::string service_name_;
    std::string account_name_;
};

}  // namespace velmor::platform::win32
