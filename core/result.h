#pragma once
// Errors as values at module boundaries: a Result holds either a value or an error.
#include <string>
#include <utility>
#include <variant>

// The error of a boundary that has no kinds of its own: a message for the user or the log.
struct Error {
    std::string message;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
  public:
    Result(T value) : _state(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : _state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return _state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(_state); }
    const T& value() const& { return std::get<0>(_state); }
    T&& value() && { return std::get<0>(std::move(_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const { return std::get<1>(_state); }

  private:
    std::variant<T, E> _state;
};

// For operations that give nothing back but may fail.
struct Ok {};
template <class E = Error>
using Status = Result<Ok, E>;
