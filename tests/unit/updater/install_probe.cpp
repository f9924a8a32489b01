// Runs install_update with this desktop's install hooks:
//   install_probe ENDPOINT PUBKEY CA_FILE
// Ends with code 0 when the installer was handed to the default handler (the hooks end the
// process), 3 when there was nothing to install, 1 with the error text on stderr otherwise.

#include <cstdio>

#include "app/install_hooks.hpp"
#include "updater/release_logic.hpp"
#include "util/json_write.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: install_probe ENDPOINT PUBKEY CA_FILE\n");
        return 2;
    }
    velmor::updater::UpdaterSettings settings;
    settings.endpoints = {argv[1]};
    settings.pubkey = argv[2];
    settings.ca_file = argv[3];
    settings.current_version = "0.3.0";
    auto answer = velmor::updater::install_update(settings, velmor::app::desktop_install_hooks());
    if (!answer.ok()) {
        std::fprintf(stderr, "%s\n", answer.error().c_str());
        return 1;
    }
    std::printf("%s\n", velmor::util::to_json_text(answer.value()).c_str());
    return 3;
}
