// Fault injection on the activity queue kept on disk. A child process plays the page's side of
// the queue against the real queue and journal: it takes a sample every 100 ms (logged, then
// pushed), and every 250 ms drains the queue and "uploads" it: the server's confirmation is a
// line in received.log; during an outage the batch is pushed back event by event. The parent
// ends each round with kill -9 at a random moment (or, every tenth round, with a quit), starts
// the next round on the same data folder, and at the end lets one last child deliver the rest.
// Then every sampled event must have arrived, except one answered in the journal's write delay
// before a kill; an event may arrive twice only when the batch that carried it was the last
// one confirmed before a kill.
//
// usage: queue_faults [rounds]   (default 60)

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "state/app_state.hpp"

namespace {

namespace fs = std::filesystem;
using velmor::state::AppState;

volatile sig_atomic_t g_quit = 0;

std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void append_line(const fs::path& path, const std::string& line) {
    std::FILE* f = std::fopen(path.c_str(), "a");
    std::fputs(line.c_str(), f);
    std::fflush(f);
    fsync(fileno(f));
    std::fclose(f);
}

// One round of the page's side; `outage` makes every upload fail. Ends by a signal.
[[noreturn]] void child(const fs::path& dir, int round, bool outage, bool drain_all) {
    signal(SIGTERM, [](int) { g_quit = 1; });
    auto app = std::make_shared<AppState>();
    auto journal =
        velmor::state::ActivityJournal::open(app->activity_queue, dir / "activity-queue.log");
    if (!journal.ok()) {
        std::fprintf(stderr, "journal: %s\n", journal.error().c_str());
        _exit(2);
    }
    app->journal = std::move(journal).value();
    velmor::state::set_activity_owner(*app, "agent-1");
    long id = static_cast<long>(round) * 1000000;  // unique across rounds
    auto next_sample = std::chrono::steady_clock::now();
    auto next_upload = next_sample;
    for (;;) {
        if (g_quit) {
            app->journal.reset();  // the agent's quit: the last records reach the file
            _exit(0);
        }
        const auto now = std::chrono::steady_clock::now();
        if (!drain_all && now >= next_sample) {
            velmor::state::ActivityEvent e;
            e.event_type = "app_usage";
            e.app_name = std::to_string(id);
            e.duration_seconds = 10;
            e.timestamp = std::to_string(now_ns());
            velmor::state::push_activity(*app, e);
            // Logged once the push was answered: the page holds the sample as queued from here.
            append_line(dir / "sampled.log",
                        std::to_string(id++) + " " + std::to_string(now_ns()) + "\n");
            next_sample += std::chrono::milliseconds(100);
        }
        if (now >= next_upload) {
            auto batch = velmor::util::Json::parse(
                velmor::util::to_json_text(velmor::state::drain_activities(*app)));
            if (outage) {
                for (const auto& event : batch) {
                    velmor::state::push_activity(*app,
                                                 velmor::state::read_activity_event(event).value());
                }
            } else if (!batch.empty()) {
                std::string line("B ");
                line.append(std::to_string(round));
                for (const auto& event : batch) {
                    line += " " + event["app_name"].get<std::string>();
                }
                append_line(dir / "received.log", line + "\n");
            }
            const auto left = velmor::state::pending_activity_count(*app);
            if (drain_all && left == 0) {
                app->journal.reset();
                _exit(0);
            }
            next_upload += std::chrono::milliseconds(drain_all ? 20 : 250);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

pid_t start_child(const fs::path& dir, int round, bool outage, bool drain_all) {
    const pid_t pid = fork();
    if (pid == 0) {
        child(dir, round, outage, drain_all);
    }
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 60;
    char pattern[] = "/tmp/velmor-faults-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> life_ms(150, 1500);
    std::map<int, std::int64_t> kill_time;  // round -> when it was killed
    int kills = 0, quits = 0, outages = 0;
    for (int round = 1; round <= rounds; ++round) {
        const bool outage = round % 4 == 2;
        outages += outage ? 1 : 0;
        const pid_t pid = start_child(dir, round, outage, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(life_ms(random)));
        if (round % 10 == 0) {
            kill(pid, SIGTERM);
            ++quits;
        } else {
            kill_time[round] = now_ns();
            kill(pid, SIGKILL);
            ++kills;
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    const pid_t last = start_child(dir, rounds + 1, false, true);
    int status = 0;
    waitpid(last, &status, 0);

    // Sampled ids with their time; received ids with the round and batch that carried them.
    std::map<long, std::int64_t> sampled;
    {
        std::ifstream in(dir / "sampled.log");
        long id = 0;
        std::int64_t t = 0;
        while (in >> id >> t) {
            sampled[id] = t;
        }
    }
    std::map<long, int> received;
    std::map<long, std::pair<int, int>> first_batch;  // id -> (round, batch index in round)
    std::map<int, int> batches_in_round;
    {
        std::ifstream in(dir / "received.log");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string tag;
            int round = 0;
            words >> tag >> round;
            const int batch = batches_in_round[round]++;
            long id = 0;
            while (words >> id) {
                if (received[id]++ == 0) {
                    first_batch[id] = {round, batch};
                }
            }
        }
    }
    // A lost sample must have been answered shortly before a kill: within the writer's delay
    // (50 ms) and the time the writer thread waited for a processor.
    const std::int64_t window_ns = 50'000'000 + 20'000'000;
    long lost_in_window = 0, lost_outside = 0, duplicates_allowed = 0, duplicates_other = 0;
    std::int64_t oldest_lost_ns = 0;
    for (const auto& [id, t] : sampled) {
        if (received.count(id) != 0) {
            continue;
        }
        std::int64_t age = -1;  // from the answer to the next kill
        for (const auto& [round, killed] : kill_time) {
            if (killed >= t && (age < 0 || killed - t < age)) {
                age = killed - t;
            }
        }
        oldest_lost_ns = std::max(oldest_lost_ns, age);
        (age >= 0 && age <= window_ns ? lost_in_window : lost_outside) += 1;
    }
    for (const auto& [id, count] : received) {
        if (count < 2) {
            continue;
        }
        const auto [round, batch] = first_batch[id];
        const bool last_before_kill =
            kill_time.count(round) != 0 && batch == batches_in_round[round] - 1;
        (last_before_kill ? duplicates_allowed : duplicates_other) += count - 1;
    }
    std::printf("rounds %d: kill -9 %d, quit %d, outage rounds %d\n", rounds, kills, quits,
                outages);
    std::printf("sampled %zu, received %zu distinct\n", sampled.size(), received.size());
    std::printf(
        "lost: %ld answered within 70 ms before a kill, %ld otherwise (oldest %.1f ms "
        "before its kill)\n",
        lost_in_window, lost_outside, static_cast<double>(oldest_lost_ns) / 1e6);
    std::printf("duplicates: %ld from the batch confirmed last before a kill, %ld otherwise\n",
                duplicates_allowed, duplicates_other);
    fs::remove_all(dir);
    return lost_outside == 0 && duplicates_other == 0 ? 0 : 1;
}
