#include "shell/request_envelope.hpp"

namespace velmor::shell {
namespace {

using util::Json;

// Events of the reader; returning false stops it.
class EnvelopeReader final : public nlohmann::json_sax<Json> {
  public:
    EnvelopeReader(RequestEnvelope& out, std::size_t max_depth)
        : out_(out), max_depth_(max_depth) {}

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool string(string_t& text) override {
        if (depth_ == 1 && member_ == "key") {
            out_.key = text;
        } else if (depth_ == 1 && member_ == "cmd") {
            out_.cmd = text;
        }
        return value();
    }
    bool key(string_t& name) override {
        if (depth_ == 1) {
            member_ = name;
        }
        return true;
    }
    bool start_object(std::size_t) override { return open(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool value() {
        if (depth_ == 1) {
            member_.clear();
        }
        return true;
    }
    bool open() {
        if (depth_ == 1) {
            member_.clear();  // a nested value: the member is neither of the two texts
        }
        return ++depth_ <= max_depth_;
    }
    bool close() {
        --depth_;
        return true;
    }

    RequestEnvelope& out_;
    const std::size_t max_depth_;
    std::size_t depth_ = 0;
    std::string member_;
};

}  // namespace

RequestEnvelope read_request_envelope(std::string_view message_json, std::size_t max_depth) {
    RequestEnvelope envelope;
    EnvelopeReader reader(envelope, max_depth);
    try {
        (void)Json::sax_parse(message_json, &reader);
    } catch (const Json::exception&) {
        // What was read before the fault stands.
    }
    return envelope;
}

}  // namespace velmor::shell
