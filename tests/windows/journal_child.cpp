// A program that keeps the activity queue on disk as the agent does, for the journal tests to end
// with TerminateProcess at a moment of their choosing:
//
//   journal_child exact QUEUE DELIVERED READY
//     pushes e0..e99, delivers them and settles; pushes e100..e149 and drains them (their upload
//     under way, never settled); pushes e150..e169; once every record is in the file it creates
//     READY and waits to be ended.
//   journal_child run QUEUE DELIVERED READY FIRST
//     pushes eFIRST, eFIRST+1, ... for ever; every 7 pushes it drains, appends the batch's names
//     to DELIVERED (a line "--" after each batch: the server took it) and settles. READY is
//     created after the first batch.
//
// Events are queued for the agent "a". Exit codes: 3 the journal did not open, 4 a file could not
// be written.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>

#include "state/activity_journal.hpp"
#include "state/activity_queue.hpp"
#include "state/event_text.hpp"

using namespace velmor;

namespace {

state::EncodedEvent event_number(long n) {
    state::ActivityEvent e;
    e.event_type = "app_usage";
    e.app_name = "e" + std::to_string(n);
    e.timestamp = "2026-12-14T06:00:00.000Z";
    return state::encode_event(e);
}

void create(const std::filesystem::path& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ExitProcess(4);
    }
    CloseHandle(file);
}

// Appends the batch's event names and "--" to `path`, straight to the system: a process ended a
// moment later keeps what was handed over.
void deliver(const std::filesystem::path& path, const state::EventBatch& batch) {
    std::string lines;
    for (const auto& text : batch) {
        lines += util::Json::parse(text)["app_name"].get<std::string>() + "\n";
    }
    lines += "--\n";
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE ||
        !WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr) ||
        written != lines.size()) {
        ExitProcess(4);
    }
    CloseHandle(file);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) {
        return 2;
    }
    const std::wstring mode = argv[1];
    const std::filesystem::path queue_file = argv[2];
    const std::filesystem::path delivered = argv[3];
    const std::filesystem::path ready = argv[4];

    util::PoisonableMutex<state::ActivityQueue> queue;
    auto opened =
        state::ActivityJournal::open(queue, queue_file, {std::chrono::milliseconds(5), true});
    if (!opened.ok()) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 3;
    }
    auto journal = std::move(opened).value();
    queue.lock()->set_owner("a");
    auto push = [&](long from, long to) {
        for (long n = from; n < to; ++n) {
            queue.lock()->push_encoded(event_number(n));
        }
    };

    if (mode == L"exact") {
        push(0, 100);
        deliver(delivered, *queue.lock()->drain());
        queue.lock()->settle();
        push(100, 150);
        (void)queue.lock()->drain();  // under way when the process ends
        push(150, 170);
        journal->flush();
        create(ready);
        Sleep(INFINITE);
    }

    long n = argc > 5 ? std::wcstol(argv[5], nullptr, 10) : 0;
    for (bool first = true;; first = false) {
        for (int i = 0; i < 7; ++i) {
            push(n, n + 1);
            ++n;
            Sleep(1);
        }
        deliver(delivered, *queue.lock()->drain());
        queue.lock()->settle();
        // The next upload comes much later: by then the outcome is in the file.
        journal->flush();
        if (first) {
            create(ready);
        }
    }
}
