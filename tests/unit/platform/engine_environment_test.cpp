// The web engine's environment: set for the agent's own helper processes, taken out again for
// the programs the agent opens for the user, while what the user had set passes on unchanged.

#include "platform/linux/engine_environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::optional<std::string> env_of(gchar** environment, const char* name) {
    const gchar* value = g_environ_getenv(environment, name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(EngineEnvironment, SetForTheAgentAndTakenOutForTheUsersPrograms) {
    unsetenv("JSC_numberOfGCMarkers");
    unsetenv("JSC_useConcurrentJIT");
    unsetenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR");
    setenv("JSC_useConcurrentGC", "1", 1);  // the user's own choice
    setenv("VELMOR_TEST_UNRELATED", "kept", 1);

    velmor::platform::set_engine_environment();

    struct Case {
        const char* name;
        std::optional<std::string> agent;  // in the agent's environment
        std::optional<std::string> user;   // in the environment of a program opened for the user
    };
    const Case cases[] = {
        {"JSC_numberOfGCMarkers", "1", std::nullopt},
        {"JSC_useConcurrentJIT", "0", std::nullopt},
        {"JSC_useConcurrentGC", "1", "1"},
        {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", std::nullopt},
        {"VELMOR_TEST_UNRELATED", "kept", "kept"},
    };
    GAppLaunchContext* launch = velmor::platform::new_user_launch_context();
    gchar** user = g_app_launch_context_get_environment(launch);
    gchar** agent = g_get_environ();
    for (const Case& c : cases) {
        EXPECT_EQ(env_of(agent, c.name), c.agent) << c.name;
        EXPECT_EQ(env_of(user, c.name), c.user) << c.name;
    }
    g_strfreev(agent);
    g_strfreev(user);
    g_object_unref(launch);
}

}  // namespace
