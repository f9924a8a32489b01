// The command cases through the Linux command host, a process per session, against the real
// Secret Service (run under with-keyring) and a data folder of the test's own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cases.hpp"
#include "platform/credential_store.hpp"
#include "store/store.hpp"

extern char** environ;

namespace velmor::command_host {
namespace {

class LinuxHost final : public HostRunner {
  public:
    explicit LinuxHost(std::filesystem::path work) : work_(std::move(work)) {}

    Outcome run(const std::vector<std::string>& requests) override {
        const auto input = work_ / "requests.txt";
        const auto output = work_ / "answers.txt";
        {
            std::ofstream in(input, std::ios::binary | std::ios::trunc);
            for (const auto& request : requests) {
                in << request << '\n';
            }
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        char* argv[] = {const_cast<char*>(VELMOR_COMMAND_HOST), nullptr};
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, VELMOR_COMMAND_HOST, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        Outcome outcome;
        if (spawned != 0) {
            outcome.failure = "cannot start the host";
            return outcome;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            outcome.failure = "the host ended with status " + std::to_string(status);
        }
        std::ifstream answers(output, std::ios::binary);
        for (std::string line; std::getline(answers, line);) {
            outcome.answers.push_back(line);
        }
        return outcome;
    }

  private:
    std::filesystem::path work_;
};

class CommandCases : public testing::TestWithParam<std::filesystem::path> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmor-command-cases.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work_ = pattern;
        // The host's data folder (store::default_data_dir) is below this one.
        setenv("XDG_DATA_HOME", (work_ / "data").c_str(), 1);
        // Each script starts without a stored token.
        ASSERT_TRUE(platform::make_credential_store()->keychain_delete().ok());
    }
    void TearDown() override { std::filesystem::remove_all(work_); }
    std::filesystem::path work_;
};

TEST_P(CommandCases, AnswersMatchByteForByte) {
    LinuxHost host(work_);
    const auto failures = run_case_file(GetParam(), store::default_data_dir(), host);
    for (const auto& failure : failures) {
        ADD_FAILURE() << failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, CommandCases, testing::ValuesIn(case_files(VELMOR_COMMAND_CASES)),
                         [](const auto& script) { return script.param.stem().string(); });

TEST(CommandCaseFiles, ThereAreScripts) {
    EXPECT_GE(case_files(VELMOR_COMMAND_CASES).size(), 3U);
}

}  // namespace
}  // namespace velmor::command_host
