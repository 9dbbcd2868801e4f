#pragma once
// The framework's application: assembled by an AppBuilder, built with the application context
// by a window system (GTK here), and alive until the process ends.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.h"
#include "config/permissions.h"
#include "framework/answer_store.h"
#include "framework/app_handle.h"
#include "framework/command.h"
#include "framework/event_listeners.h"
#include "framework/outbound_channel.h"
#include "framework/plugin.h"

namespace quillary {

class App;

// The set-up hook: called once on the event-loop thread when window "main" exists.
using SetupHook = std::function<void(App&)>;

class AppBuilder {
public:
    // Plugins are initialised in the order they are added.
    AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
    AppBuilder& setup(SetupHook hook);
    // The program's own commands; a name the table lacks is answered "Command <name> not found".
    AppBuilder& commands(CommandTable table);

private:
    friend class App;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    std::vector<SetupHook> m_setup;
    CommandTable m_commands;
};

// What the window system does for the application.
class WindowBackend : public UrlLauncher {
public:
    // From any thread: asks the event loop to deliver what the outbound channel holds. Never
    // waits.
    virtual void wake() = 0;
    // From any thread: shows window "main", restores, focuses and raises it.
    virtual void show_main_window() = 0;
    // On the event-loop thread, before a restart ends the process.
    virtual void before_exit() = 0;
};

class App {
public:
    App(AppBuilder builder, AppContext context, WindowBackend& backend);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    AppHandle& handle() { return *m_handle; }
    const AppContext& context() const { return m_context; }
    const CommandTable& commands() const { return m_commands; }
    OutboundChannel& outbound() { return m_outbound; }
    // The answers kept for the page to fetch (event-loop thread).
    AnswerStore& answers() { return m_answers; }

    template <class T> T* plugin() const {
        for (const auto& p : m_plugins) {
            if (auto* t = dynamic_cast<T*>(p.get())) return t;
        }
        return nullptr;
    }
    std::vector<std::string_view> plugin_names() const;

    // The scripts for the program's own pages: the bridge first, then each plugin's.
    std::vector<std::string> page_scripts() const;

    // One message of the page's bridge (event-loop thread). `reply_id` names the page's promise;
    // the answer goes out through the outbound channel, marked to be fetched when the message
    // asks for that ("deliver": "fetch", or "fetch-head" for the reply to carry its first
    // records too).
    void handle_page_message(const CallOrigin& origin, std::string_view message, uint64_t reply_id);
    // The page started a new document: its event callbacks are gone.
    void page_reset() {
        m_listeners.clear();
        m_answers.clear();
    }
    // To every listener of the page, from any thread.
    void emit(std::string_view event, const Json& payload);

    // Calls the set-up hooks; only the first call does anything.
    void run_setup();

private:
    void answer_plugin_command(std::string_view name, const Json& args, const Responder& respond);
    void answer_event_command(std::string_view command, const Json& args, const Responder& respond);

    AppContext m_context;
    WindowBackend& m_backend;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    std::vector<SetupHook> m_setup;
    CommandTable m_commands;
    OutboundChannel m_outbound;
    EventListeners m_listeners;
    AnswerStore m_answers;
    std::unique_ptr<AppHandle> m_handle;
    bool m_setup_done = false;
};

// The window system that builds and runs an application.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Builds the application, creates window "main" when the event loop is ready, calls the
    // set-up hooks once, and runs the loop until the application ends. Fails when the
    // application cannot be built (no display, for one).
    virtual Status run(AppBuilder builder, AppContext context) = 0;
};

}  // namespace quillary
