#pragma once
// A value or the exact error text of a failure. Failures travel as values across module
// boundaries; nothing here throws.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmor::util {

// Wraps an error text so that it converts into any Result<T>.
struct Error {
    std::string text;
};

inline Error err(std::string text) {
    return Error{std::move(text)};
}

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
    Result(Error error) : data_(std::in_place_index<1>, std::move(error.text)) {}  // NOLINT

    bool ok() const noexcept { return data_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const& { return std::get<1>(data_); }
    std::string&& error() && { return std::get<1>(std::move(data_)); }

  private:
    std::variant<T, std::string> data_;
};

// Success without a value.
struct Unit {
    bool operator==(const Unit&) const = default;
};

using Status = Result<Unit>;
inline Status ok_status() {
    return Unit{};
}

}  // namespace velmor::util
