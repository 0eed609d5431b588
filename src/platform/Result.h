#pragma once

// Result<T>: either a value or an Error with a human-readable description.
//
// The error value at library edges. Use it wherever an operation can fail and
// the caller needs the reason (file reads, decoding, writes):
//
//     vazu::platform::Result<QByteArray> data = readWholeFile(path);
//     if (!data)
//         log(prefix + data.error().description);
//     else
//         use(*data);
//
// Result<void> carries no value, only success or an Error.

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace vazu::platform {

struct Error {
    QString description;
};

template <typename T> class Result {
public:
    Result(T value)
        : state_(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : state_(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<0>(state_); }
    const T &value() const & { return std::get<0>(state_); }
    T &&value() && { return std::get<0>(std::move(state_)); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    const Error &error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <> class Result<void> {
public:
    Result() = default;
    Result(Error error)
        : error_(std::move(error))
    {
    }

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return *error_; }

private:
    std::optional<Error> error_;
};

inline Error makeError(QString description)
{
    return Error { std::move(description) };
}

} // namespace vazu::platform
