#include "platform/linux/x11_shm_stream.hpp"

#include <X11/Xlib-xcb.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>

namespace velmor::platform::linux_x11 {

class ShmSegment {
  public:
    ShmSegment(std::shared_ptr<Display> display, xcb_connection_t* connection, std::size_t bytes)
        : display_(std::move(display)), connection_(connection), bytes_(bytes) {}

    ~ShmSegment() {
        if (attached_) {
            // Checked, with its answer dropped: no error of ours reaches Xlib's handler later.
            const auto detached = xcb_shm_detach_checked(connection_, id_);
            xcb_discard_reply(connection_, detached.sequence);
            xcb_flush(connection_);
        }
        if (address_ != nullptr) {
            shmdt(address_);
        }
        if (shmid_ >= 0 && !removed_) {
            shmctl(shmid_, IPC_RMID, nullptr);
        }
    }
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    // False when the segment cannot be made or the server cannot attach it.
    bool attach() {
        shmid_ = shmget(IPC_PRIVATE, bytes_, IPC_CREAT | 0600);
        if (shmid_ < 0) {
            return false;
        }
        void* address = shmat(shmid_, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            return false;
        }
        address_ = static_cast<std::uint8_t*>(address);
#ifdef MADV_POPULATE_WRITE
        // One call instead of a page fault per page while the rows are read.
        madvise(address, bytes_, MADV_POPULATE_WRITE);
#endif
        id_ = xcb_generate_id(connection_);
        const auto cookie =
            xcb_shm_attach_checked(connection_, id_, static_cast<std::uint32_t>(shmid_), 0);
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            std::free(error);
            return false;  // the server cannot reach our memory (another host)
        }
        attached_ = true;
        // Marked for removal now: the segment goes when both sides have let go of it.
        shmctl(shmid_, IPC_RMID, nullptr);
        removed_ = true;
        return true;
    }

    Display* display() const {
        return display_.get();
    }
    xcb_connection_t* connection() const {
        return connection_;
    }
    xcb_shm_seg_t id() const {
        return id_;
    }
    std::uint8_t* data() const {
        return address_;
    }
    std::size_t size() const {
        return bytes_;
    }

  private:
    std::shared_ptr<Display> display_;
    xcb_connection_t* connection_;
    std::size_t bytes_;
    int shmid_ = -1;
    std::uint8_t* address_ = nullptr;
    xcb_shm_seg_t id_ = 0;
    bool attached_ = false;
    bool removed_ = false;
};

namespace {

constexpr std::uint32_t kStrips = 8;

std::string x_error_text(Display* display, std::uint8_t code) {
    char buffer[256] = {};
    XGetErrorText(display, code, buffer, sizeof buffer);
    return buffer;
}

// Whether the server's pixels for the root window are 32-bit blue, green, red, fourth byte in
// memory order, rows without padding.
bool root_is_bgrx(Display* display, xcb_connection_t* connection) {
    const int screen = DefaultScreen(display);
    const Visual* visual = DefaultVisual(display, screen);
    if (visual->red_mask != 0xFF0000UL || visual->green_mask != 0xFF00UL ||
        visual->blue_mask != 0xFFUL || ImageByteOrder(display) != LSBFirst) {
        return false;
    }
    const int depth = DefaultDepth(display, screen);
    const xcb_setup_t* setup = xcb_get_setup(connection);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == depth) {
            return it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
        }
    }
    return false;
}

// One copy in flight into a segment: the strips asked for and the rows that are in.
class ShmStream {
  public:
    // The rows go to the segment from `offset` on.
    ShmStream(std::shared_ptr<ShmSegment> segment, MonitorInfo area, std::size_t offset)
        : segment_(std::move(segment)),
          connection_(segment_->connection()),
          area_(area),
          offset_(offset) {
        // Every strip is asked for at once: the server fills them one after the other without
        // waiting for this side to wake up between them.
        strip_rows_ = std::max<std::uint32_t>(1, (area.height + kStrips - 1) / kStrips);
        while (ask_next()) {
        }
        xcb_flush(connection_);
    }

    ~ShmStream() {
        // Requests still out are answered in order before any later one on the connection, so
        // the segment can serve the next copy once their replies are dropped.
        for (const auto& strip : pending_) {
            xcb_discard_reply(connection_, strip.cookie.sequence);
        }
    }
    ShmStream(const ShmStream&) = delete;
    ShmStream& operator=(const ShmStream&) = delete;

    std::uint8_t* segment_start() const { return segment_->data(); }

    // util::Status, spelled out: Xlib defines Status as a macro.
    util::Result<util::Unit> wait_for_rows(std::uint32_t rows) {
        while (!failure_ && received_ < std::min(rows, area_.height) && !pending_.empty()) {
            const Strip strip = pending_.front();
            pending_.pop_front();
            xcb_generic_error_t* error = nullptr;
            std::free(xcb_shm_get_image_reply(connection_, strip.cookie, &error));
            if (error != nullptr) {
                failure_ = x_error_text(segment_->display(), error->error_code);
                std::free(error);
                break;
            }
            received_ += strip.rows;
        }
        if (failure_) {
            return util::err(*failure_);
        }
        return util::ok_status();
    }

  private:
    struct Strip {
        xcb_shm_get_image_cookie_t cookie;
        std::uint32_t rows;
    };

    bool ask_next() {
        if (requested_ >= area_.height) {
            return false;
        }
        const std::uint32_t rows = std::min(strip_rows_, area_.height - requested_);
        const auto root = static_cast<xcb_drawable_t>(DefaultRootWindow(segment_->display()));
        const auto cookie = xcb_shm_get_image(
            connection_, root, static_cast<std::int16_t>(area_.x),
            static_cast<std::int16_t>(area_.y + static_cast<std::int32_t>(requested_)),
            static_cast<std::uint16_t>(area_.width), static_cast<std::uint16_t>(rows), 0xFFFFFFFFU,
            XCB_IMAGE_FORMAT_Z_PIXMAP, segment_->id(),
            static_cast<std::uint32_t>(offset_ + std::size_t{requested_} * area_.width * 4));
        pending_.push_back({cookie, rows});
        requested_ += rows;
        return true;
    }

    std::shared_ptr<ShmSegment> segment_;
    xcb_connection_t* connection_;
    MonitorInfo area_;
    std::size_t offset_;
    std::uint32_t strip_rows_ = 1;
    std::deque<Strip> pending_;
    std::uint32_t requested_ = 0;
    std::uint32_t received_ = 0;
    std::optional<std::string> failure_;
};

}  // namespace

std::optional<util::Result<ScreenCopy>> copy_through_shared_memory(
    const std::shared_ptr<Display>& display, const MonitorInfo& area,
    std::shared_ptr<ShmSegment>& kept) {
    xcb_connection_t* connection = XGetXCBConnection(display.get());
    // The protocol carries positions in 16 bits with a sign and sizes in 16 bits.
    const bool fits = area.width > 0 && area.height > 0 && area.width <= 0xFFFF &&
                      area.height <= 0xFFFF && area.x >= -0x8000 && area.x <= 0x7FFF &&
                      area.y >= -0x8000 &&
                      area.y + static_cast<std::int64_t>(area.height) <= 0x7FFF;
    if (connection == nullptr || !fits) {
        return std::nullopt;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (extension == nullptr || !extension->present || !root_is_bgrx(display.get(), connection)) {
        return std::nullopt;
    }
    const std::size_t bytes = std::size_t{area.width} * area.height * 4;
    // Room for a byte per row before the pixels, so that the encoder can filter the rows in place
    // (each filtered row is a byte longer than the row), in whole cache lines.
    const std::size_t spare = (std::size_t{area.height} + 63) / 64 * 64;
    // A segment still held by an earlier copy is left to it.
    if (!kept || kept.use_count() > 1 || kept->size() != spare + bytes) {
        kept.reset();
        auto segment = std::make_shared<ShmSegment>(display, connection, spare + bytes);
        if (!segment->attach()) {
            return std::nullopt;
        }
        kept = std::move(segment);
    }
    auto stream = std::make_shared<ShmStream>(kept, area, spare);
    ScreenCopy copy;
    copy.width = area.width;
    copy.height = area.height;
    copy.bgrx = PixelBuffer(stream->segment_start() + spare, bytes, stream);
    copy.spare_before = spare;
    copy.alpha = DefaultDepth(display.get(), DefaultScreen(display.get())) >= 32
                     ? AlphaRule::KeepAsCopied
                     : AlphaRule::ZeroBecomesOpaque;
    copy.rows_ready = [stream](std::uint32_t rows) { return stream->wait_for_rows(rows); };
    return util::Result<ScreenCopy>(std::move(copy));
}

}  // namespace velmor::platform::linux_x11
