#pragma once

#include <string>
#include <utility>

namespace pelrano {

// What a system-level operation answers: success, or the errno of the failure (or a value of
// the operation's own, such as a refusal its header names, kept the same way). There is no
// conversion to bool or int, so a caller asks ok() or reads error() by name and a test of the
// result never reads backwards; a result left unread is a warning.
class [[nodiscard]] SystemResult {
public:
    // Success.
    constexpr SystemResult() = default;
    static constexpr SystemResult success() { return SystemResult(); }
    // A failure with that value; 0 is taken as EIO, so a failure never reads as success.
    static SystemResult failure(int error);
    // A failure with the calling thread's errno (EIO when errno says nothing).
    static SystemResult lastError();

    constexpr bool ok() const { return m_error == 0; }
    // 0 on success, else the value of the failure.
    constexpr int error() const { return m_error; }
    // The system's text of the failure (strerror); empty on success.
    std::string message() const;

private:
    explicit constexpr SystemResult(int error) : m_error(error) {}

    int m_error = 0;
};

// What a system-level operation that makes something answers: the value (a descriptor, a byte
// count) on success, or the failure as a SystemResult. The value of a failure is the type's
// default (an invalid descriptor, 0 bytes) and is not to be used.
template <class T> class [[nodiscard]] SystemValue {
public:
    SystemValue(T value) : m_value(std::move(value)) {}
    // A failure; a success given here is taken as EIO, so it never carries a default value.
    SystemValue(SystemResult failure) : m_result(failure.ok() ? SystemResult::failure(0) : failure) {}

    bool ok() const { return m_result.ok(); }
    int error() const { return m_result.error(); }
    const SystemResult& result() const { return m_result; }
    const T& value() const& { return m_value; }
    T& value() & { return m_value; }
    T&& value() && { return std::move(m_value); }

private:
    SystemResult m_result;
    T m_value{};
};

// The system's text of an error number as a log line quotes it: the English one of the C locale,
// whatever the process locale (which Qt takes from the environment, so strerror answers in the
// user's language and encoding). The log then reads in one language and stays valid UTF-8
// however the line is put together. Any thread.
std::string logErrorText(int error);

} // namespace pelrano
