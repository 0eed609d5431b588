#pragma once

// ExecResult<T>: the outcome of a run, either a value or an ExecutionError.
//
//     executor.run("ls", 10.0, [](ExecResult<QString> result) {
//         if (result)
//             show(*result);
//         else
//             show("❌ " + result.error().description);
//     });

#include "execution/ExecutionError.h"

#include <utility>
#include <variant>

namespace vazu {

template <typename T>
class ExecResult {
public:
    ExecResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    ExecResult(ExecutionError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<0>(state_); }
    const T &value() const & { return std::get<0>(state_); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }

    const ExecutionError &error() const { return std::get<1>(state_); }

private:
    std::variant<T, ExecutionError> state_;
};

} // namespace vazu
