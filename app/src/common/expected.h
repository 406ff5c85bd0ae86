// A value or one error text, handed back instead of thrown: the backend returns its
// failures as values, each one sentence meant for the user. `Expected<void>` is success or
// an error.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pellan {

// A type of its own for the error, so that with T and E both std::string a failure text is not
// taken for a value.
template <class E = std::string>
struct Unexpected {
    E error;
};

inline Unexpected<std::string> unexpected(std::string error) { return {std::move(error)}; }

// The variant is built and read by index, 0 for the value and 1 for the error, so T and E may be
// the same type.
template <class T, class E = std::string>
class [[nodiscard]] Expected {
public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Expected(Unexpected<E> u) : v_(std::in_place_index<1>, std::move(u.error)) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Needs has_value(): std::get throws std::bad_variant_access when the variant holds the error.
    // The error() accessors need the opposite.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

// A variant cannot hold void, so a flag tells success from failure here.
template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    Expected(Unexpected<E> u) : failed_(true), error_(std::move(u.error)) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }

    // Not checked, unlike the general form: after a success this is a value-initialised E, not an
    // exception.
    E& error() & { return error_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    bool failed_ = false;
    E error_{};
};

}  // namespace pellan
