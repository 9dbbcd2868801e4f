#include "platform/late_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace quillary {

void LateLibrary::load() const {
    std::call_once(m_once, [this] {
        // Bound lazily and kept to itself, as the loader binds the libraries a program is linked
        // against: only the functions called are looked up, and its names do not meet ours.
        m_handle = ::dlopen(m_soname, RTLD_LAZY | RTLD_LOCAL);
        if (!m_handle) {
            const char* why = ::dlerror();
            m_failure = why ? why : std::string(m_soname) + ": cannot be loaded";
        }
    });
}

bool LateLibrary::available() const {
    load();
    return m_handle != nullptr;
}

std::string LateLibrary::failure() const {
    load();
    return m_failure;
}

namespace {

[[noreturn]] void end_as_the_loader_does(const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "error while loading shared libraries: %s\n", why.c_str());
    // The loader's status for a program it cannot start.
    ::_exit(127);
}

}  // namespace

void* LateLibrary::function(const char* name) const {
    if (!available()) end_as_the_loader_does(m_failure);
    ::dlerror();
    void* address = ::dlsym(m_handle, name);
    if (!address) {
        const char* why = ::dlerror();
        end_as_the_loader_does(why ? why : std::string(m_soname) + ": undefined symbol: " + name);
    }
    return address;
}

}  // namespace quillary
