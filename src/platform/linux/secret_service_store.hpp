#pragma once
// The token's entry in the Secret Service (GNOME Keyring, KWallet and others) on the session bus:
// one item identified by the attributes `service` and `account` alone (whoever wrote it), in the
// default collection; a write replaces every item under those two names.
// Every operation opens its own connection to the service and is bounded by a time-out, after
// which it is cancelled, so that a keyring waiting on a password prompt never blocks the caller.

#include <chrono>
#include <string>

#include "platform/credential_store.hpp"

namespace velmor::platform::linux_secret {

// How long one operation (connecting included) may take; a prompting keyring hits this.
inline constexpr std::chrono::milliseconds kDefaultTimeout{5000};

// Longest secret accepted, counted in UTF-16 bytes as the Windows credential store counts it, so
// that a token is refused alike on every platform.
inline constexpr std::size_t kMaxSecretUtf16Bytes = 2560;

class SecretServiceStore final : public CredentialStore {
  public:
    SecretServiceStore(std::string service_name, std::string account_name,
                       std::chrono::milliseconds timeout = kDefaultTimeout);

    util::Result<std::optional<std::string>> keychain_read() override;
    util::Status keychain_write(const std::string& token) override;
    util::Status keychain_delete() override;

  private:
    std::string service_name_;
    std::string account_name_;
    std::chrono::milliseconds timeout_;
};

}  // namespace velmor::platform::linux_secret
