#include "platform/linux/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <utility>

#include "platform/credential_store.hpp"
#include "util/utf8.hpp"

namespace velmor::platform {
namespace linux_secret {
namespace {

const SecretSchema* token_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = kServiceName;
        // The entry is found by its two attributes alone, whoever wrote it.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "account";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

constexpr const char* kItemLabel = "VelmorDesk Agent server token";

// Operations on the entry run one at a time in this process: a write removes the old item before
// it stores the new one, and a second writer or a reader in between would see the gap (or try to
// delete an item the first had just deleted). Each operation is bounded by its time-out, so a
// caller waits at most for the operations ahead of it.
std::mutex& entry_mutex() {
    static std::mutex mutex;
    return mutex;
}

struct ObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct ErrorFree {
    void operator()(GError* p) const { g_error_free(p); }
};
struct ValueUnref {
    void operator()(SecretValue* p) const { secret_value_unref(p); }
};
struct TableUnref {
    void operator()(GHashTable* p) const { g_hash_table_unref(p); }
};
using ResultPtr = std::unique_ptr<GAsyncResult, ObjectUnref>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

// One operation's private main context, on which its asynchronous calls complete, and the
// cancellable that the time-out trips.
class Call {
  public:
    explicit Call(std::chrono::milliseconds timeout)
        : context_(g_main_context_new()),
          cancellable_(g_cancellable_new()),
          timer_(g_timeout_source_new(static_cast<guint>(timeout.count()))),
          timeout_(timeout) {
        g_main_context_push_thread_default(context_);
        g_source_set_callback(timer_, &Call::on_timeout, this, nullptr);
        g_source_attach(timer_, context_);
    }
    ~Call() {
        g_source_destroy(timer_);
        g_source_unref(timer_);
        // Let whatever the finished calls left queued run before the context goes.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_object_unref(cancellable_);
        g_main_context_unref(context_);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    static void on_ready(GObject*, GAsyncResult* result, gpointer self) {
        static_cast<Call*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(result));
    }

    // Runs the context until the call started last has completed. A cancelled call completes
    // promptly, with G_IO_ERROR_CANCELLED.
    ResultPtr wait() {
        while (result_ == nullptr) {
            g_main_context_iteration(context_, TRUE);
        }
        return ResultPtr(std::exchange(result_, nullptr));
    }

    // The text of a failed step: the service's own message, or the time-out.
    std::string error_text(const GError* error) const {
        if (timed_out_) {
            return "the Secret Service did not answer within " + std::to_string(timeout_.count()) +
                   " ms";
        }
        return error != nullptr && error->message != nullptr ? error->message : "unknown error";
    }

  private:
    static gboolean on_timeout(gpointer self) {
        auto* call = static_cast<Call*>(self);
        call->timed_out_ = true;
        g_cancellable_cancel(call->cancellable_);
        return G_SOURCE_REMOVE;
    }

    GMainContext* context_;
    GCancellable* cancellable_;
    GSource* timer_;
    std::chrono::milliseconds timeout_;
    GAsyncResult* result_ = nullptr;
    bool timed_out_ = false;
};

// Connects to the Secret Service with a session for transferring secrets.
util::Result<ServicePtr> open_service(Call& call) {
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                        call.cancellable(), &Call::on_ready, &call);
    auto done = call.wait();
    GError* raw = nullptr;
    ServicePtr service(secret_service_open_finish(done.get(), &raw));
    ErrorPtr error(raw);
    if (!service) {
        return util::err(keychain_unavailable(call.error_text(error.get())));
    }
    return service;
}

// Bytes of the text in UTF-16: two per code point below U+10000, four above.
std::size_t utf16_bytes(std::string_view text) {
    std::size_t bytes = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) {
            bytes += b >= 0xF0 ? 4 : 2;
        }
    }
    return bytes;
}

}  // namespace

SecretServiceStore::SecretServiceStore(std::string service_name, std::string account_name,
                                       std::chrono::milliseconds timeout)
    : service_name_(std::move(service_name)),
      account_name_(std::move(account_name)),
      timeout_(timeout) {}

namespace {
TablePtr item_attributes(const std::string& service_name, const std::string& account_name) {
    TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"),
                        const_cast<char*>(service_name.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"),
                        const_cast<char*>(account_name.c_str()));
    return table;
}

// Removes every item under the attributes; the error text of a failure, else nothing. No item
// to remove is success.
std::optional<std::string> clear_entries(Call& call, SecretService* service,
                                         GHashTable* attributes) {
    secret_service_clear(service, token_schema(), attributes, call.cancellable(), &Call::on_ready,
                         &call);
    auto done = call.wait();
    GError* raw = nullptr;
    (void)secret_service_clear_finish(service, done.get(), &raw);
    ErrorPtr error(raw);
    if (error) {
        return call.error_text(error.get());
    }
    return std::nullopt;
}
}  // namespace

util::Result<std::optional<std::string>> SecretServiceStore::keychain_read() {
    std::lock_guard serial(entry_mutex());
    Call call(timeout_);
    auto service = open_service(call);
    if (!service.ok()) {
        return service.failure();
    }
    auto attributes = item_attributes(service_name_, account_name_);
    secret_service_lookup(service->get(), token_schema(), attributes.get(), call.cancellable(),
                          &Call::on_ready, &call);
    auto done = call.wait();
    GError* raw = nullptr;
    ValuePtr value(secret_service_lookup_finish(service->get(), done.get(), &raw));
    ErrorPtr error(raw);
    if (error) {
        return util::err(keychain_read_failed(call.error_text(error.get())));
    }
    if (!value) {
        return std::optional<std::string>();  // no such item
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string token(bytes, length);
    if (!util::is_valid_utf8(token)) {
        return util::err(keychain_read_failed("the stored secret is not UTF-8 text"));
    }
    return std::optional<std::string>(std::move(token));
}

util::Status SecretServiceStore::keychain_write(const std::string& token) {
    if (utf16_bytes(token) > kMaxSecretUtf16Bytes) {
        return util::err(keychain_write_failed("the secret is longer than the platform limit of " +
                                               std::to_string(kMaxSecretUtf16Bytes) + " bytes"));
    }
    std::lock_guard serial(entry_mutex());
    Call call(timeout_);
    auto service = open_service(call);
    if (!service.ok()) {
        return service.failure();
    }
    auto attributes = item_attributes(service_name_, account_name_);
    // Remove every entry under the two names first: the service replaces an item only when all
    // its attributes match, so an entry that another client wrote would otherwise stay beside ours
    // and a read could answer either.
    if (auto failure = clear_entries(call, service->get(), attributes.get())) {
        return util::err(keychain_write_failed(*failure));
    }
    ValuePtr value(secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
    secret_service_store(service->get(), token_schema(), attributes.get(),
                         SECRET_COLLECTION_DEFAULT, kItemLabel, value.get(), call.cancellable(),
                         &Call::on_ready, &call);
    auto done = call.wait();
    GError* raw = nullptr;
    const bool stored = secret_service_store_finish(service->get(), done.get(), &raw) != FALSE;
    ErrorPtr error(raw);
    if (!stored) {
        return util::err(keychain_write_failed(call.error_text(error.get())));
    }
    return util::ok_status();
}

util::Status SecretServiceStore::keychain_delete() {
    std::lock_guard serial(entry_mutex());
    Call call(timeout_);
    auto service = open_service(call);
    if (!service.ok()) {
        return service.failure();
    }
    auto attributes = item_attributes(service_name_, account_name_);
    if (auto failure = clear_entries(call, service->get(), attributes.get())) {
        return util::err(keychain_delete_failed(*failure));
    }
    return util::ok_status();
}

}  // namespace linux_secret

std::unique_ptr<CredentialStore> make_credential_store() {
    return std::make_unique<linux_secret::SecretServiceStore>(kServiceName, platform::kAccountName);
}

}  // namespace velmor::platform
