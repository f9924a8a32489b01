// Program entry: runs the agent. A fatal error that leaves run(), or that ends the program from
// inside the event loop's handlers, ends the process with 101.

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>

#include "app/run.hpp"

namespace {

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "fatal error: %s\n", what);
    std::fflush(nullptr);
    _exit(velmor::app::kStartupFailureExit);
}

}  // namespace

int main(int argc, char** argv) {
    // The page's script heap is small and is collected in a short burst after each sample. The
    // engine's parallel marking helpers would be started for every such burst and, idle until the
    // next one, torn down again (thread creation, stack mappings, TLB shootdowns) at several
    // times the cost of the marking itself; one marker does that work alone. Set before any thread
    // starts, so the web process inherits it too; a value already in the environment is kept.
    setenv("JSC_numberOfGCMarkers", "1", 0);
    pthread_setname_np(pthread_self(), "main");
    std::set_terminate([] {
        try {
            if (auto current = std::current_exception()) {
                std::rethrow_exception(current);
            }
        } catch (const std::exception& error) {
            fatal(error.what());
        } catch (...) {
        }
        fatal("the program ended abnormally");
    });
    try {
        velmor::app::run(velmor::app::parse_run_options(std::span<char* const>(argv, argc)));
    } catch (const std::exception& error) {
        fatal(error.what());
    } catch (...) {
        fatal("unknown failure");
    }
}
