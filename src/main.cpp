// Program entry: runs the agent. A fatal error that leaves run(), or that ends the program from
// inside the event loop's handlers, ends the process with 101.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>

#include "app/run.hpp"
#include "platform/engine_environment.hpp"

namespace {

// Written straight to the stream, not through the logger: this may run while the logger itself
// fails (an allocation inside it), and must neither allocate nor take its lock.
[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "fatal error: %s\n", what);
    std::fflush(nullptr);
    _exit(velmor::app::kStartupFailureExit);
}

}  // namespace

int main(int argc, char** argv) {
    // The web engine's settings that go through the environment (see engine_environment.hpp):
    // set before any thread starts, so the web process inherits them; a value already in the
    // environment is kept.
    velmor::platform::set_engine_environment();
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
