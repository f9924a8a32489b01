// Program entry: runs the agent. A fatal error that leaves run() ends the process with 101.

#include <cstdio>
#include <exception>
#include <span>

#include "app/run.hpp"

int main(int argc, char** argv) {
    try {
        velmor::app::run(velmor::app::parse_run_options(std::span<char* const>(argv, argc)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fatal error: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "fatal error\n");
    }
    return velmor::app::kStartupFailureExit;
}
