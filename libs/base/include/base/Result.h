#pragma once

// Result<T, E>: the outcome of an operation that can fail, either a value or
// an error. Errors travel as values at library edges; nothing here throws.
//
//     base::Result<QByteArray, CryptoError> box = cipher.seal(text, nonce, aad);
//     if (!box)
//         report(box.error());
//     else
//         use(*box);
//
// Result<void, E> carries only success or an error. An error of another type
// that converts to E (a library's narrower error kinds) is taken as well, so
// `return ConnectionError::timeout();` works where E is the wider error.
//
// Each library names its own form: platform::Result<T> (a described error),
// velmorane::Result<T> (the link error), corvessan::Result<T, E>.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

namespace detail {
// G is an error to convert into E: neither E itself nor a value.
template <class G, class E, class T>
concept ConvertibleError =
    !std::is_same_v<
        std::remove_cvref_t<G>,
        E> && !std::is_same_v<std::remove_cvref_t<G>, T> && std::is_convertible_v<G, E> && !std::is_convertible_v<G, T>;
} // namespace detail

template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(const T &value) : state_(std::in_place_index<0>, value) {}
    Result(T &&value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(const E &error) : state_(std::in_place_index<1>, error) {}
    Result(E &&error) : state_(std::in_place_index<1>, std::move(error)) {}
    template <class G>
    requires detail::ConvertibleError<G, E, T> Result(G &&error)
        : state_(std::in_place_index<1>, E(std::forward<G>(error)))
    {
    }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() &
    {
        assert(ok());
        return std::get<0>(state_);
    }
    const T &value() const &
    {
        assert(ok());
        return std::get<0>(state_);
    }
    T &&value() &&
    {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    const E &error() const
    {
        assert(!ok());
        return std::get<1>(state_);
    }

private:
    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(const E &error) : error_(error) {}
    Result(E &&error) : error_(std::move(error)) {}
    template <class G>
    requires detail::ConvertibleError<G, E, void> Result(G &&error) : error_(E(std::forward<G>(error))) {}

    static Result success() { return Result(); }

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E &error() const
    {
        assert(!ok());
        return *error_;
    }

private:
    std::optional<E> error_;
};

} // namespace base
