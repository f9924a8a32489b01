#pragma once
// A value or the failure of an operation: its exact error text and, where a caller acts on it,
// its kind. Failures travel as values across module boundaries; nothing here throws. The text is
// what the page or the log sees, word for word.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmor::util {

// What a caller may act on beyond the text. Whoever hands a failure on keeps its kind.
enum class ErrorKind {
    Internal,  // nothing a caller acts on (the kind of a bare error text)
    Aborted,   // the task gave up as a whole: the run time reports it as a failed task
};

// A failure: its kind and its exact text. Converts into any Result<T>.
struct Error {
    ErrorKind kind = ErrorKind::Internal;
    std::string text;
};

inline Error err(std::string text) {
    return Error{ErrorKind::Internal, std::move(text)};
}

inline Error err(ErrorKind kind, std::string text) {
    return Error{kind, std::move(text)};
}

// A failure made elsewhere, handed on with its kind.
inline Error err(Error error) {
    return error;
}

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const noexcept { return data_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // The exact error text.
    const std::string& error() const& { return std::get<1>(data_).text; }
    std::string&& error() && { return std::move(std::get<1>(data_).text); }
    ErrorKind error_kind() const { return std::get<1>(data_).kind; }
    // The whole failure, to hand on with its kind.
    const Error& failure() const& { return std::get<1>(data_); }
    Error&& failure() && { return std::get<1>(std::move(data_)); }

  private:
    std::variant<T, Error> data_;
};

template <typename T>
inline constexpr bool is_result_v = false;
template <typename T>
inline constexpr bool is_result_v<Result<T>> = true;

// Success without a value.
struct Unit {
    bool operator==(const Unit&) const = default;
};

using Status = Result<Unit>;
inline Status ok_status() {
    return Unit{};
}

}  // namespace velmor::util
