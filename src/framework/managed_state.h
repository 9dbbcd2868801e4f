#pragma once
// Values the application keeps for its whole life, one per type, handed to the commands that
// need them (the capture state).

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <typeindex>

namespace quillary {

class ManagedState {
public:
    template <class T>
    void manage(std::unique_ptr<T> value) {
        m_items[std::type_index(typeid(T))] = std::shared_ptr<void>(std::move(value));
    }

    template <class T>
    T* try_get() const {
        auto it = m_items.find(std::type_index(typeid(T)));
        return it == m_items.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // A command that needs a value the program never registered is a programming error.
    template <class T>
    T& get() const {
        T* v = try_get<T>();
        if (!v) {
            std::fprintf(stderr, "state not managed: %s\n", typeid(T).name());
            std::abort();
        }
        return *v;
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> m_items;
};

}  // namespace quillary
