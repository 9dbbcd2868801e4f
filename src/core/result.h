#pragma once
// Failures are values: every command answers a value or one user-facing error text.

#include <string>
#include <utility>
#include <variant>

namespace quillary {

// What kind of failure it was, for the callers that answer differently by kind (a note that does
// not exist is new; one that exists but cannot be read must not be replaced). Most failures are
// only shown, and leave it at Other.
enum class FaultKind { Other, Missing, Unreadable, Unparsable };

struct Failure {
    std::string text;
    FaultKind kind = FaultKind::Other;
};

inline Failure fail(std::string text, FaultKind kind = FaultKind::Other) { return Failure{std::move(text), kind}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    Result(Failure f) : m_v(std::in_place_index<1>, std::move(f)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_v); }
    const T& value() const& { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const& { return std::get<1>(m_v).text; }
    std::string&& error() && { return std::move(std::get<1>(m_v).text); }
    FaultKind fault() const { return std::get<1>(m_v).kind; }
    Failure failure() && { return std::get<1>(std::move(m_v)); }

private:
    std::variant<T, Failure> m_v;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure f) : m_failed(true), m_kind(f.kind), m_error(std::move(f.text)) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    void value() const {}
    const std::string& error() const& { return m_error; }
    std::string&& error() && { return std::move(m_error); }
    FaultKind fault() const { return m_kind; }
    Failure failure() && { return Failure{std::move(m_error), m_kind}; }

private:
    bool m_failed = false;
    FaultKind m_kind = FaultKind::Other;
    std::string m_error;
};

using Status = Result<void>;

}  // namespace quillary

// Early return of a failure; evaluates to the value otherwise (GNU statement expression,
// supported by GCC and Clang).
#define TRY(expr)                                                   \
    ({                                                              \
        auto _try_result = (expr);                                  \
        if (!_try_result.ok()) return std::move(_try_result).failure(); \
        std::move(_try_result).value();                             \
    })

#define TRY_STATUS(expr)                                            \
    do {                                                            \
        auto _try_result = (expr);                                  \
        if (!_try_result.ok()) return std::move(_try_result).failure(); \
    } while (0)
