#include "cases.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

namespace velmor::command_host {
namespace {

struct Request {
    std::string text;
    std::string expected;
    std::size_t line = 0;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "FILE TEXT" split at its first space.
std::pair<std::string, std::string> file_and_text(std::string_view rest) {
    const auto space = rest.find(' ');
    if (space == std::string_view::npos) {
        return {std::string(rest), {}};
    }
    return {std::string(rest.substr(0, space)), std::string(rest.substr(space + 1))};
}

class Script {
  public:
    Script(std::string name, std::filesystem::path data_dir, HostRunner& host)
        : name_(std::move(name)), data_dir_(std::move(data_dir)), host_(host) {}

    void line(std::size_t number, std::string_view text) {
        const auto at = [&] { return name_ + ":" + std::to_string(number) + ": "; };
        if (text.empty() || text.front() == '#') {
            return;
        }
        if (text.rfind("> ", 0) == 0) {
            if (awaiting_answer_) {
                failures_.push_back(at() + "a request without its answer before it");
            }
            session_.push_back({std::string(text.substr(2)), {}, number});
            awaiting_answer_ = true;
        } else if (text.rfind("< ", 0) == 0) {
            if (!awaiting_answer_) {
                failures_.push_back(at() + "an answer without its request");
                return;
            }
            session_.back().expected = std::string(text.substr(2));
            awaiting_answer_ = false;
        } else if (text == "restart") {
            end_session();
        } else if (text.rfind("write ", 0) == 0) {
            end_session();
            const auto [file, content] = file_and_text(text.substr(6));
            std::filesystem::create_directories(data_dir_);
            std::ofstream out(data_dir_ / file, std::ios::binary | std::ios::trunc);
            out << content;
            if (!out.flush()) {
                failures_.push_back(at() + "cannot write " + file);
            }
        } else if (text.rfind("contains ", 0) == 0 || text.rfind("lacks ", 0) == 0) {
            end_session();
            const bool wanted = text.front() == 'c';
            const auto [file, content] = file_and_text(text.substr(wanted ? 9 : 6));
            const std::string held = read_file(data_dir_ / file);
            if ((held.find(content) != std::string::npos) != wanted) {
                failures_.push_back(at() + file + (wanted ? " lacks " : " holds ") + content +
                                    " (it holds: " + held + ")");
            }
        } else {
            failures_.push_back(at() + "a line this runner does not know: " + std::string(text));
        }
    }

    std::vector<std::string> finish() {
        if (awaiting_answer_) {
            failures_.push_back(name_ + ": the last request has no answer");
        }
        end_session();
        return std::move(failures_);
    }

  private:
    void end_session() {
        if (session_.empty()) {
            return;
        }
        std::vector<std::string> requests;
        for (const auto& request : session_) {
            requests.push_back(request.text);
        }
        const HostRunner::Outcome outcome = host_.run(requests);
        if (!outcome.failure.empty()) {
            failures_.push_back(name_ + ":" + std::to_string(session_.front().line) +
                                ": the host failed: " + outcome.failure);
        }
        for (std::size_t i = 0; i < session_.size(); ++i) {
            const auto& request = session_[i];
            const std::string got =
                i < outcome.answers.size() ? outcome.answers[i] : "<no answer line>";
            if (got != request.expected) {
                failures_.push_back(name_ + ":" + std::to_string(request.line) + ": " +
                                    request.text + "\n  expected: " + request.expected +
                                    "\n  answered: " + got);
            }
        }
        if (outcome.answers.size() > session_.size()) {
            failures_.push_back(name_ + ": the host wrote more lines than it had requests");
        }
        session_.clear();
        awaiting_answer_ = false;
    }

    std::string name_;
    std::filesystem::path data_dir_;
    HostRunner& host_;
    std::vector<Request> session_;
    bool awaiting_answer_ = false;
    std::vector<std::string> failures_;
};

}  // namespace

std::vector<std::string> run_case_file(const std::filesystem::path& path,
                                       const std::filesystem::path& data_dir, HostRunner& host) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {path.string() + ": cannot be read"};
    }
    Script script(path.filename().string(), data_dir, host);
    std::string text;
    std::size_t number = 0;
    while (std::getline(in, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        script.line(number, text);
    }
    return script.finish();
}

std::vector<std::filesystem::path> case_files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".cases") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace velmor::command_host
