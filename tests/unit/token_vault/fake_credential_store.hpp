#pragma once
// An in-memory credential store whose operations can be made to fail (or throw), and which
// counts its calls. The test keeps the shared state; the vault owns the store.

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "token_vault/token_vault.hpp"

namespace velmor::token_vault::testing {

struct FakeEntry {
    std::mutex mutex;
    std::optional<std::string> secret;
    std::optional<std::string> read_error, write_error, delete_error;
    bool throw_on_read = false;
    int reads = 0, writes = 0, deletes = 0;
};

class FakeCredentialStore final : public platform::CredentialStore {
  public:
    explicit FakeCredentialStore(std::shared_ptr<FakeEntry> entry) : entry_(std::move(entry)) {}

    util::Result<std::optional<std::string>> keychain_read() override {
        std::lock_guard lock(entry_->mutex);
        ++entry_->reads;
        if (entry_->throw_on_read) {
            throw std::runtime_error("backend blew up");
        }
        if (entry_->read_error) {
            return util::err(*entry_->read_error);
        }
        return entry_->secret;
    }
    util::Status keychain_write(const std::string& token) override {
        std::lock_guard lock(entry_->mutex);
        ++entry_->writes;
        if (entry_->write_error) {
            return util::err(*entry_->write_error);
        }
        entry_->secret = token;
        return util::ok_status();
    }
    util::Status keychain_delete() override {
        std::lock_guard lock(entry_->mutex);
        ++entry_->deletes;
        if (entry_->delete_error) {
            return util::err(*entry_->delete_error);
        }
        entry_->secret.reset();
        return util::ok_status();
    }

  private:
    std::shared_ptr<FakeEntry> entry_;
};

// A vault over a fake store, with the store's state at hand.
struct FakeVault {
    std::shared_ptr<FakeEntry> entry = std::make_shared<FakeEntry>();
    std::shared_ptr<TokenVault> vault =
        std::make_shared<TokenVault>(std::make_unique<FakeCredentialStore>(entry));
};

}  // namespace velmor::token_vault::testing
