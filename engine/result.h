// A value or an error, carried back between stages instead of thrown.
#pragma once

#include <utility>
#include <variant>

namespace pellan {

template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<E> fail(E error) { return Failure<E>{std::move(error)}; }

template <class T, class E>
class Result {
public:
    // Two overloads rather than one by value: a large T (a tree node) is moved once, not twice.
    Result(const T& value) : v_(std::in_place_index<0>, value) {}
    Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure<E> f) : v_(std::in_place_index<1>, std::move(f.error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

}  // namespace pellan
