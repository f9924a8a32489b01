#pragma once
// The floor of a screen capture, for comparison: one shared-memory copy on a connection and a
// segment made beforehand, and the plainest fast PNG encoder (one pass for byte order and Sub
// filter, then one deflate call). Also today's libpng settings as the yardstick for file sizes.

#include <cstdint>
#include <vector>

// Xlib's connection type; its header defines macros that clash with names elsewhere.
typedef struct _XDisplay Display;

namespace velmor::bench {

// A connection and a segment the size of the screen, kept for many copies.
class ShmGrabber {
  public:
    ShmGrabber();
    ~ShmGrabber();
    ShmGrabber(const ShmGrabber&) = delete;
    ShmGrabber& operator=(const ShmGrabber&) = delete;

    bool ok() const { return image_ != nullptr; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // Copies the whole screen; the pixels (blue, green, red, fourth byte) or null.
    const std::uint8_t* grab();

  private:
    Display* display_ = nullptr;
    struct Segment;
    Segment* segment_ = nullptr;
    void* image_ = nullptr;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

enum class Deflater { Libdeflate, Zlib };

// Blue, green, red, fourth byte → a PNG (RGBA, Sub filter on every row) at the given level.
std::vector<std::uint8_t> encode_floor(const std::uint8_t* bgrx, std::uint32_t width,
                                       std::uint32_t height, Deflater deflater, int level);

// The same pixels through libpng with Sub and Up chosen per row and zlib's fastest level.
std::vector<std::uint8_t> encode_libpng(const std::uint8_t* bgrx, std::uint32_t width,
                                        std::uint32_t height);

}  // namespace velmor::bench
