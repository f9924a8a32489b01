// The activity journal on Windows: a process that keeps the queue (journal_child.exe) ended with
// TerminateProcess, then the queue opened again from its file; and the compacting rewrite of a
// file that the journal itself holds open.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "state/activity_journal.hpp"
#include "state/activity_queue.hpp"
#include "test_process.hpp"

namespace velmor::state {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

std::string numbered(const char* prefix, long n) {
    std::string out(prefix);
    out.append(std::to_string(n));
    return out;
}

Names names(const EventBatch& batch) {
    Names out;
    for (const auto& text : batch) {
        out.push_back(util::Json::parse(text)["app_name"].get<std::string>());
    }
    return out;
}

EncodedEvent ev(const std::string& name) {
    ActivityEvent e;
    e.event_type = "app_usage";
    e.app_name = name;
    e.timestamp = "2026-12-14T06:00:00.000Z";
    return encode_event(e);
}

std::string read_file(const fs::path& path) {
    auto read = platform::read_regular_file(path);
    return read.ok() && read->has_value() ? **read : std::string();
}

// The batches in a file of delivered events ("--" after each).
std::vector<Names> batches_in(const fs::path& path) {
    std::vector<Names> batches(1);
    std::istringstream lines(read_file(path));
    for (std::string line; std::getline(lines, line);) {
        if (line == "--") {
            batches.emplace_back();
        } else {
            batches.back().push_back(line);
        }
    }
    batches.pop_back();  // what follows the last "--" (nothing)
    return batches;
}

class WindowsJournal : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        root_ = fs::path(temp) / ("velmor-journal-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(GetTickCount64()));
        dir_ = root_ / "data";
        path_ = dir_ / "activity-queue.log";
        delivered_ = root_ / "delivered.log";
        ready_ = root_ / "ready";
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    std::wstring arguments(const wchar_t* mode) const {
        return std::wstring(mode) + L" \"" + path_.native() + L"\" \"" + delivered_.native() +
               L"\" \"" + ready_.native() + L"\"";
    }

    // Starts the child and waits (at most 60 s: Wine may be slow to start a process) until it
    // says it is ready.
    bool wait_ready(wintest::TestProcess& child) const {
        for (int i = 0; i < 1200; ++i) {
            if (fs::exists(ready_)) {
                return true;
            }
            DWORD code = 0;
            if (child.ended(code)) {
                ADD_FAILURE() << "the child ended with " << code;
                return false;
            }
            Sleep(50);
        }
        ADD_FAILURE() << "the child was not ready within 60 s";
        return false;
    }

    fs::path root_, dir_, path_, delivered_, ready_;
};

TEST_F(WindowsJournal, AKilledProcessLeavesExactlyItsUnsettledEvents) {
    {
        wintest::TestProcess child(L"journal_child.exe", arguments(L"exact"));
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(wait_ready(child));
        child.kill();
    }
    Names expected;
    for (long n = 100; n < 170; ++n) {  // the batch under way, then what came after it
        expected.push_back(numbered("e", n));
    }
    for (int run = 0; run < 2; ++run) {
        util::PoisonableMutex<ActivityQueue> queue;
        auto journal = ActivityJournal::open(queue, path_, {std::chrono::milliseconds(5), true});
        ASSERT_TRUE(journal.ok()) << journal.error();
        auto q = queue.lock();
        q->set_owner("a");
        if (run == 0) {
            // Looked at only: the queue stays as it is for the next start.
            EXPECT_EQ(names(q->events_of("a")), expected);
        } else {
            EXPECT_EQ(names(*q->drain()), expected);
        }
    }
    std::vector<Names> delivered = batches_in(delivered_);
    ASSERT_EQ(delivered.size(), 1U);
    EXPECT_EQ(delivered[0].size(), 100U);
    EXPECT_EQ(delivered[0].back(), "e99");
    EXPECT_EQ(fs::directory_iterator(dir_)->path().filename(), "activity-queue.log");
}

TEST_F(WindowsJournal, KillsAtRandomMomentsLoseNoEventAndSendOnlyTheLastBatchTwice) {
    std::mt19937 random(std::random_device{}());
    long next = 0;  // the first event number of the next run
    for (int round = 0; round < 3; ++round) {
        fs::remove(ready_);
        const auto before = batches_in(delivered_).size();
        {
            wintest::TestProcess child(L"journal_child.exe",
                                       arguments(L"run") + L" " + std::to_wstring(next));
            ASSERT_TRUE(child.started());
            ASSERT_TRUE(wait_ready(child));
            Sleep(std::uniform_int_distribution<DWORD>(20, 400)(random));
            child.kill();
        }
        const auto batches = batches_in(delivered_);
        ASSERT_GT(batches.size(), before) << "round " << round;
        // The next start: what the file gives back goes out as one more batch.
        Names back;
        {
            util::PoisonableMutex<ActivityQueue> queue;
            auto journal =
                ActivityJournal::open(queue, path_, {std::chrono::milliseconds(5), true});
            ASSERT_TRUE(journal.ok()) << journal.error();
            auto q = queue.lock();
            q->set_owner("a");
            back = names(*q->drain());
            q->settle();
        }
        const std::set<std::string> in_queue(back.begin(), back.end());
        EXPECT_EQ(in_queue.size(), back.size()) << "round " << round << ": an event twice";
        // Only the batch under way at the kill (the last delivered) may come back delivered.
        for (std::size_t b = 0; b + 1 < batches.size(); ++b) {
            for (const auto& name : batches[b]) {
                EXPECT_EQ(in_queue.count(name), 0U) << "round " << round << ": " << name;
            }
        }
        std::set<long> seen;
        for (const auto& batch : batches) {
            for (const auto& name : batch) {
                seen.insert(std::stol(name.substr(1)));
            }
        }
        for (const auto& name : back) {
            seen.insert(std::stol(name.substr(1)));
        }
        const long highest = seen.empty() ? -1 : *seen.rbegin();
        // No event lost in between: every number up to the highest seen is somewhere. Events
        // pushed just before the kill may be gone, but only after every one that is there.
        EXPECT_EQ(static_cast<long>(seen.size()), highest + 1) << "round " << round;
        // Recorded as delivered for the next round's check.
        std::string lines;
        for (const auto& name : back) {
            lines += name + "\n";
        }
        lines += "--\n";
        const HANDLE file = CreateFileW(delivered_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
        CloseHandle(file);
        next = highest + 1;
    }
    EXPECT_GT(next, 3 * 7) << "every round delivered at least one batch";
}

TEST_F(WindowsJournal, TheFileIsRewrittenWhileTheJournalHoldsIt) {
    // The journal keeps its file open for appending; its compacting rewrite must still take the
    // file's place, and the records after it must land in the new file.
    util::PoisonableMutex<ActivityQueue> queue;
    auto journal = ActivityJournal::open(queue, path_, {std::chrono::milliseconds(5), true});
    ASSERT_TRUE(journal.ok()) << journal.error();
    {
        auto q = queue.lock();
        q->set_owner("a");
        for (int i = 0; i < 1100; ++i) {
            q->push_encoded(ev(numbered("old", i)));
        }
        q->drain();
        q->settle();  // no event alive in 1,102 records: time to compact
    }
    (*journal)->flush();
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text = read_file(path_);
        if (!text.empty() && text.find("old") == std::string::npos) {
            break;
        }
        Sleep(50);
    }
    EXPECT_EQ(text.find("old"), std::string::npos) << "not rewritten: " << text.size() << " bytes";
    queue.lock()->push_encoded(ev("after"));
    (*journal)->flush();
    EXPECT_NE(read_file(path_).find("\"after\""), std::string::npos);
    journal->reset();

    util::PoisonableMutex<ActivityQueue> again;
    auto reopened = ActivityJournal::open(again, path_, {std::chrono::milliseconds(5), true});
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    auto q = again.lock();
    q->set_owner("a");
    EXPECT_EQ(names(*q->drain()), Names{"after"});
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"activity-queue.log"});
}

}  // namespace
}  // namespace velmor::state
