/*
 * Captures standard error through gtest from construction on; lines() ends the capture and splits
 * the text into lines without their newlines.
 */
#pragma once
// Collects what the code under test writes to standard error, as lines.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace velmor::token_vault::testing {

class StderrCapture {
  public:
    StderrCapture() { ::testing::internal::CaptureStderr(); }
    ~StderrCapture() {
        // An unread capture is ended here, so the next StderrCapture can start its own.
        if (!taken_) {
            (void)::testing::internal::GetCapturedStderr();
        }
    }
    std::vector<std::string> lines() {
        taken_ = true;
        std::istringstream in(::testing::internal::GetCapturedStderr());
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }

  private:
    bool taken_ = false;
};

}  // namespace velmor::token_vault::testing
