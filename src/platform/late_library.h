#pragma once
// A platform library that only some commands need (the HTTP client, the sound server, the
// keyring, the X11 display), loaded the first time one of them uses it instead of by the
// dynamic loader at every start. Each of these brings tens of libraries of its own, and a
// freshly started process that only lists notes would otherwise spend most of its start-up
// mapping and relocating them.
//
// A backend declares the functions it calls as LateFunction objects of the same names, inside
// its own namespace: its calls then read as calls of the library's functions and go to them
// once the library is loaded, and the program is not linked against the library at all, so a
// function that is called but not declared this way fails the link. The backend asks
// available() before its first call and fails as it does when the service is absent (no sound
// server, no keyring, no display, an HTTP client that cannot start) when the library cannot be
// loaded.

#include <atomic>
#include <mutex>
#include <string>
#include <type_traits>

namespace quillary {

class LateLibrary {
public:
    // `soname` is the name the dynamic loader would look for ("libcurl.so.4").
    explicit constexpr LateLibrary(const char* soname) : m_soname(soname) {}
    LateLibrary(const LateLibrary&) = delete;
    LateLibrary& operator=(const LateLibrary&) = delete;

    // Whether the library is loaded, loading it on the first call; any thread may ask.
    bool available() const;
    // Why it could not be loaded (the loader's own text, which names the library), empty when
    // it was.
    std::string failure() const;
    // The address of one of its functions. A library that cannot be loaded, or that lacks the
    // function, ends the program with the loader's text and status, as the loader itself does
    // at a start without the library.
    void* function(const char* name) const;

private:
    void load() const;

    const char* m_soname;
    mutable std::once_flag m_once;
    mutable void* m_handle = nullptr;
    mutable std::string m_failure;
};

// Where a function of a LateLibrary is: looked up on its first call, then kept.
template <typename Pointer> class LateAddress {
public:
    constexpr LateAddress(const LateLibrary& (*library)(), const char* name) : m_library(library), m_name(name) {}

protected:
    Pointer address() const {
        Pointer p = m_address.load(std::memory_order_acquire);
        if (!p) {
            p = reinterpret_cast<Pointer>(m_library().function(m_name));
            m_address.store(p, std::memory_order_release);
        }
        return p;
    }

private:
    const LateLibrary& (*m_library)();
    const char* m_name;
    mutable std::atomic<Pointer> m_address{nullptr};
};

// A function of a LateLibrary, called as the library's own would be.
template <typename Signature> class LateFunction;

template <typename R, typename... Args> class LateFunction<R(Args...)> : public LateAddress<R (*)(Args...)> {
public:
    using LateAddress<R (*)(Args...)>::LateAddress;
    R operator()(Args... args) const { return this->address()(args...); }
};

// A C function with a variable argument list (curl_easy_setopt, secret_password_lookup_sync).
template <typename R, typename... Args> class LateFunction<R(Args..., ...)> : public LateAddress<R (*)(Args..., ...)> {
public:
    using LateAddress<R (*)(Args..., ...)>::LateAddress;
    template <typename... More> R operator()(Args... args, More... more) const {
        return this->address()(args..., more...);
    }
};

}  // namespace quillary

// The plain type of a C function: its result and parameters, without the attributes of its
// declaration (printf's format checks, say), which do not carry over to a LateFunction, and
// without a noexcept that C++ adds to some C headers' declarations.
namespace quillary::late_detail {
template <typename R, typename... Args> auto plain(R (*)(Args...)) -> R (*)(Args...);
template <typename R, typename... Args> auto plain(R (*)(Args..., ...)) -> R (*)(Args..., ...);
template <typename Pointer> using LateFunctionAt = LateFunction<std::remove_pointer_t<Pointer>>;
}  // namespace quillary::late_detail

// Declares `name` as the function of that name in the library that `library` (a function
// answering a LateLibrary) names; used inside a backend's own namespace, it stands in for the
// library's declaration there.
#define QUILLARY_LATE_FUNCTION(library, name)                                                                          \
    constinit const ::quillary::late_detail::LateFunctionAt<decltype(::quillary::late_detail::plain(&::name))> name {  \
        library, #name                                                                                                 \
    }
