#pragma once

#include <optional>
#include <string>
#include <utility>

// A value or the message of the failure that prevented it. Failures travel back to the caller
// as values, never as exceptions: the window's event loop cannot carry an exception.
template <typename T> class Result {
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    static Result failure(std::string message) { return Result(std::move(message), 0); }

    bool isOk() const { return m_value.has_value(); }
    const T &value() const { return *m_value; }
    // Moves the value out, for a value too large to copy.
    T takeValue() { return std::move(*m_value); }
    const std::string &message() const { return m_message; }

private:
    Result(std::string message, int)
        : m_message(std::move(message))
    {
    }
    std::optional<T> m_value;
    std::string m_message;
};

// The outcome of an operation that has no value of its own.
class Outcome {
public:
    static Outcome ok() { return Outcome(); }
    static Outcome failure(std::string message) { return Outcome(std::move(message)); }
    template <typename T> static Outcome failureOf(const Result<T> &result)
    {
        return failure(result.message());
    }

    bool isOk() const { return !m_message.has_value(); }
    const std::string &message() const { return *m_message; }

private:
    Outcome() = default;
    explicit Outcome(std::string message)
        : m_message(std::move(message))
    {
    }
    std::optional<std::string> m_message;
};
