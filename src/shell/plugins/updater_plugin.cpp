// plugin:updater|... — with no release endpoints configured there is never a release to find.

#include "shell/app.hpp"
#include "shell/plugins/app_plugins.hpp"

namespace velmor::shell {
namespace {

class UpdaterPlugin final : public Plugin {
  public:
    std::string name() const override { return "updater"; }

    util::Status init(App&, const util::Json& settings) override {
        if (settings.is_object() && settings.contains("endpoints")) {
            const auto& endpoints = settings["endpoints"];
            if (!endpoints.is_array()) {
                return util::err("`endpoints` must be a list");
            }
            endpoint_count_ = endpoints.size();
        }
        return util::ok_status();
    }

    bool call(PluginCall& call) override {
        if (call.operation == "check") {
            if (endpoint_count_ == 0) {
                call.responder.respond(std::string("null"));  // nothing to ask: no update
                return true;
            }
            return false;
        }
        if (call.operation == "download" || call.operation == "install" ||
            call.operation == "download_and_install") {
            call.responder.reject("no update is available");
            return true;
        }
        return false;
    }

  private:
    std::size_t endpoint_count_ = 0;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() {
    return std::make_unique<UpdaterPlugin>();
}

}  // namespace velmor::shell
