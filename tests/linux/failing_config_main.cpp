// The agent's start-up with a configuration factory that fails: used by the end-to-end tests to
// see the process end with 101 before any window exists.

#include <span>

#include "app/run.hpp"

int main(int argc, char** argv) {
    velmor::app::run(velmor::app::parse_run_options(std::span<char* const>(argv, argc)),
                     []() -> velmor::util::Result<velmor::shell::AppConfig> {
                         return velmor::util::err("injected failure");
                     });
}
