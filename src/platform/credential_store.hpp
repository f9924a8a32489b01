#pragma once
// The credential-store back end of the OS this program was built for.

#include <memory>

#include "token_vault/credential_store.hpp"

namespace velmor::platform {

// Holds the token under the service name `com.velmor.desktop-agent` and the account "agent-token".
std::unique_ptr<token_vault::CredentialStore> make_credential_store();

}  // namespace velmor::platform
