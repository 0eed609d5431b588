#pragma once

// Result<T>: either a value or a velmorane::Error. Errors travel as values at
// the library's edges; nothing here throws.
//
//     velmorane::Result<QByteArray> out = transform.encode(data);
//     if (!out)
//         done(out.error());
//
// Result<void> carries only success or an Error.

#include "velmorane/Error.h"

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace velmorane {

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}
    Result(const ConnectionError &error) : state_(std::in_place_index<1>, Error(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { assert(ok()); return std::get<0>(state_); }
    const T &value() const & { assert(ok()); return std::get<0>(state_); }
    T &&value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    const Error &error() const { assert(!ok()); return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}
    Result(const ConnectionError &error) : error_(Error(error)) {}

    static Result success() { return Result(); }

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error &error() const { assert(!ok()); return *error_; }

private:
    std::optional<Error> error_;
};

} // namespace velmorane
