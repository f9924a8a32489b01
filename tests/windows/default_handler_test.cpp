// Opening a file with its type's default application: the outcomes that start no program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/default_handler.hpp"
#include "test_process.hpp"

namespace velmor::platform {
namespace {

TEST(DefaultHandler, NoApplicationForAnUnknownTypeAndNoFile) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path unknown =
        std::filesystem::path(temp) / L"velmor-test.vlmrunknowntype";
    std::ofstream(unknown) << "data";
    EXPECT_EQ(open_with_default_handler(wintest::utf8(unknown.wstring())),
              HandlerLaunch::NoHandler);
    std::filesystem::remove(unknown);

    const std::filesystem::path missing = std::filesystem::path(temp) / L"velmor-no-such-file.txt";
    EXPECT_EQ(open_with_default_handler(wintest::utf8(missing.wstring())), HandlerLaunch::Failed);
}

}  // namespace
}  // namespace velmor::platform
