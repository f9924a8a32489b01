#pragma once
// The command cases both builds run through their own command host: scripts of requests, each
// with the one answer line it must get byte for byte (see host_loop.hpp), and the files of the
// data folder around them. A script's lines:
//   > REQUEST             a request as the bridge posts it
//   < ANSWER              the answer line the request before must get
//   restart               the host ends (its input closed) and the next request starts a new one
//   write FILE TEXT       before the next host starts: FILE in the data folder holds TEXT
//   contains FILE TEXT    once the host before has ended: FILE holds TEXT somewhere
//   lacks FILE TEXT       once the host before has ended: FILE does not hold TEXT
// Lines starting with # and empty lines are comments.

#include <filesystem>
#include <string>
#include <vector>

namespace velmor::command_host {

// Starts a host on the test's data folder, hands it `requests`, ends its input, waits for its
// end and answers its answer lines (without line ends); an error text in place of the answers
// when the host could not run or ended badly.
class HostRunner {
  public:
    virtual ~HostRunner() = default;
    struct Outcome {
        std::vector<std::string> answers;
        std::string failure;  // empty when the host ran and ended with 0
    };
    virtual Outcome run(const std::vector<std::string>& requests) = 0;
};

// Runs the script at `path` with a host on `data_dir`; answers every mismatch as a line naming
// the script's line, empty when all matched. A script that cannot be read is a mismatch too.
std::vector<std::string> run_case_file(const std::filesystem::path& path,
                                       const std::filesystem::path& data_dir, HostRunner& host);

// The scripts in `folder` (files ending in .cases), in name order.
std::vector<std::filesystem::path> case_files(const std::filesystem::path& folder);

}  // namespace velmor::command_host
