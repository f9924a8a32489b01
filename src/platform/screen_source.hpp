#pragma once
// The screen as the capture sees it: the monitors the system lists, and a copy of the pixels of
// one rectangle of the desktop. One back end per OS.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace velmor::platform {

// One monitor in desktop coordinates, as the system lists it.
struct MonitorInfo {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool primary = false;
};

// What a fourth byte of 0 means in a copy; each back end says which holds for its copies.
enum class AlphaRule {
    ZeroBecomesOpaque,  // the byte carries no alpha (older systems, 24-bit visuals): 0 reads 255
    KeepAsCopied,       // the byte is the pixel's alpha
};

// Pixel memory and whatever keeps it alive: a vector, or memory the system handed over (a
// shared-memory segment, a library's buffer), so that a copy needs no second copy.
class PixelBuffer {
  public:
    PixelBuffer() = default;
    explicit PixelBuffer(std::vector<std::uint8_t> bytes) {
        auto owned = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
        data_ = owned->data();
        size_ = owned->size();
        owner_ = std::move(owned);
    }
    PixelBuffer(std::uint8_t* data, std::size_t size, std::shared_ptr<void> owner)
        : owner_(std::move(owner)), data_(data), size_(size) {}

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<std::uint8_t> bytes() const { return {data_, size_}; }

  private:
    std::shared_ptr<void> owner_;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Waits until the first `rows` rows of a copy are in; the copy's error text when it failed on the
// way. A copy may hand over its buffer while the lower rows are still arriving, so that encoding
// runs alongside the copying.
using RowGate = std::function<util::Status(std::uint32_t rows)>;

// A copied rectangle: width × height pixels of 4 bytes in the order blue, green, red and a
// fourth byte, rows from top to bottom without padding. Rows are complete only once `rows_ready`
// (when set) has said so; without it every row is there. The copy keeps whatever it needs alive.
// `spare_before` bytes of the same memory lie just before the pixels and hold none: the reader
// may write there, and over rows it has read, to turn the rows into something else in place.
struct ScreenCopy {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelBuffer bgrx;
    AlphaRule alpha = AlphaRule::ZeroBecomesOpaque;
    RowGate rows_ready;
    std::size_t spare_before = 0;
};

// A connection to the screen for the length of one capture. Used from one thread at a time.
class ScreenSession {
  public:
    virtual ~ScreenSession() = default;
    // The monitors in the system's order; an empty list when there is none.
    virtual util::Result<std::vector<MonitorInfo>> monitors() = 0;
    // The pixels of the rectangle (x, y, width, height) of the desktop.
    virtual util::Result<ScreenCopy> copy(const MonitorInfo& area) = 0;
};

// Opens a session for each capture; any thread may call it. A back end may hand a later capture
// the connection of an earlier one, never one that another capture is using.
class ScreenSource {
  public:
    virtual ~ScreenSource() = default;
    virtual util::Result<std::unique_ptr<ScreenSession>> open() = 0;
    // For back ends that keep what a capture used (a connection, a copy buffer) for the next one:
    // how long it waits unused before it goes, from now on and for what waits now.
    virtual void set_keep_time(std::chrono::milliseconds) {}
    // What waits for the next capture goes now, without the caller waiting for it.
    virtual void let_go_kept() {}
};

}  // namespace velmor::platform
