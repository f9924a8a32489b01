#include "platform/linux/engine_environment.hpp"

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>

namespace velmor::platform {
namespace {

struct Variable {
    const char* name;
    const char* value;
};

// The page's script heap is small and is collected in a short burst after each sample; the
// page asks for a sample every 10 s.
constexpr std::array<Variable, 4> kEngineVariables{{
    // The engine's parallel marking helpers would be started for every such burst and, idle
    // until the next one, torn down again (thread creation, stack mappings, TLB shootdowns) at
    // several times the cost of the marking itself; one marker does that work alone.
    {"JSC_numberOfGCMarkers", "1"},
    // Its compilation and collection helper threads likewise end after 10 s without work, just
    // before the next sample wants them again. Compiling and collecting this small script on the
    // page's own thread costs less than starting them anew each time.
    {"JSC_useConcurrentJIT", "0"},
    {"JSC_useConcurrentGC", "0"},
    // The engine's system-memory monitor in this process wakes every few seconds for as long as
    // the agent runs, tracking or not, and reads its control-group file a byte per system call
    // (about half of what a bare web view costs at rest). It exists to make large pages drop
    // their caches when the machine runs short of memory; this page's caches are a few
    // megabytes, so it goes.
    {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1"},
    // Not set: the engine's choice of allocator. Its own allocator returns freed pages soon
    // after each collection and faults them in again at the next sample (the largest part of
    // the web process's work while hidden), but it is also the engine's hardened heap; the web
    // process reads the server's answers, so it keeps it.
}};

// Which variables set_engine_environment() set itself; written before any other thread starts.
std::array<std::atomic<bool>, kEngineVariables.size()> set_here{};

}  // namespace

void set_engine_environment() {
    for (std::size_t i = 0; i < kEngineVariables.size(); ++i) {
        const Variable& variable = kEngineVariables[i];
        if (std::getenv(variable.name) == nullptr) {
            set_here[i] = setenv(variable.name, variable.value, 0) == 0;
        }
    }
}

void open_address_for_user(const std::string& address, std::function<void(util::Status)> done) {
    using Done = std::function<void(util::Status)>;
    GAppLaunchContext* launch = new_user_launch_context();
    g_app_info_launch_default_for_uri_async(
        address.c_str(), launch, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> finish(static_cast<Done*>(data));
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                std::string text = error != nullptr ? error->message : "cannot open the address";
                g_clear_error(&error);
                (*finish)(util::err(std::move(text)));
                return;
            }
            (*finish)(util::ok_status());
        },
        new Done(std::move(done)));
    g_object_unref(launch);
}

GAppLaunchContext* new_user_launch_context() {
    GAppLaunchContext* context = g_app_launch_context_new();
    for (std::size_t i = 0; i < kEngineVariables.size(); ++i) {
        if (set_here[i]) {
            g_app_launch_context_unsetenv(context, kEngineVariables[i].name);
        }
    }
    return context;
}

}  // namespace velmor::platform
