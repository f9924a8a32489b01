#pragma once
// A command's result turned into its answer at the edge: the value's compact JSON text from the
// one encoder (util/json_write.hpp), or a failure's error text as the rejection.

#include <type_traits>
#include <utility>

#include "commands/request.hpp"
#include "util/json_write.hpp"

namespace velmor::commands {

template <typename T>
Answer to_answer(const T& value) {
    return util::to_json_text(value);
}

template <typename T>
Answer to_answer(const util::Result<T>& result) {
    if (!result.ok()) {
        return result.failure();
    }
    return util::to_json_text(result.value());
}

// Runs `work` and answers with what it returns; work that returns nothing answers null.
template <typename Work>
Answer answer_of(Work&& work) {
    if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
        std::forward<Work>(work)();
        return util::to_json_text(nullptr);
    } else {
        return to_answer(std::forward<Work>(work)());
    }
}

}  // namespace velmor::commands
