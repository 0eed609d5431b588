#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvessan {

// The outcome of an operation that can fail: either a value or an error.
// Errors travel as values at the library's edges; nothing here throws.
//
//   Result<QByteArray, CryptoError> box = cipher.seal(text, nonce, aad);
//   if (!box)
//       report(box.error());
template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(const T &value) : m_state(std::in_place_index<0>, value) {}
    Result(T &&value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(const E &error) : m_state(std::in_place_index<1>, error) {}
    Result(E &&error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { assert(ok()); return std::get<0>(m_state); }
    const T &value() const & { assert(ok()); return std::get<0>(m_state); }
    T &&value() && { assert(ok()); return std::get<0>(std::move(m_state)); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    const E &error() const { assert(!ok()); return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

// A Result without a value: success, or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(const E &error) : m_error(error) {}
    Result(E &&error) : m_error(std::move(error)) {}

    static Result success() { return Result(); }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const E &error() const { assert(!ok()); return *m_error; }

private:
    std::optional<E> m_error;
};

} // namespace corvessan
