#pragma once
// Failures are values: every command answers a value or one user-facing error text. Where a
// caller must tell failures apart (a missing note from an unreadable one, a request that was
// never sent from one whose answer broke off), the failure also carries a kind, asked for with
// failed_with(kind). The kinds are one list for the whole program, so a failure passed up
// through the layers keeps its meaning.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillary {

enum class Fault {
    // Files
    Missing = 1,  // the file or folder does not exist
    Unreadable,   // it is there but cannot be read: access, a folder, not UTF-8
    Unparsable,   // it was read but does not hold the record it should
    // Transfers
    SendFailed,  // no answer arrived: bad address, name, connection, TLS, redirects
    ReadFailed,  // the answer's head arrived but its body could not be read
    Refused,     // this side stopped the body: the size cap or the sink's own failure
};

struct Failure {
    std::string text;
    std::optional<Fault> kind;  // none for a plain failure
};

inline Failure fail(std::string text) { return Failure{std::move(text), std::nullopt}; }
inline Failure fail(Fault kind, std::string text) { return Failure{std::move(text), kind}; }

template <class T> class [[nodiscard]] Result {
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
    Failure failure() && { return std::get<1>(std::move(m_v)); }

    // True when this is a failure of exactly that kind.
    bool failed_with(Fault kind) const { return !ok() && std::get<1>(m_v).kind == kind; }

private:
    std::variant<T, Failure> m_v;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure f) : m_failed(true), m_error(std::move(f.text)), m_kind(f.kind) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    void value() const {}
    const std::string& error() const& { return m_error; }
    std::string&& error() && { return std::move(m_error); }
    Failure failure() && { return Failure{std::move(m_error), m_kind}; }

    bool failed_with(Fault kind) const { return m_failed && m_kind == kind; }

private:
    bool m_failed = false;
    std::string m_error;
    std::optional<Fault> m_kind;
};

using Status = Result<void>;

}  // namespace quillary

// Early return of a failure; evaluates to the value otherwise (GNU statement expression,
// supported by GCC and Clang).
#define TRY(expr)                                                                                                      \
    ({                                                                                                                 \
        auto _try_result = (expr);                                                                                     \
        if (!_try_result.ok()) return std::move(_try_result).failure();                                                \
        std::move(_try_result).value();                                                                                \
    })

#define TRY_STATUS(expr)                                                                                               \
    do {                                                                                                               \
        auto _try_result = (expr);                                                                                     \
        if (!_try_result.ok()) return std::move(_try_result).failure();                                                \
    } while (0)
