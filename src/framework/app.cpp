/*
 * Carries the traffic between the page and the program. The constructor takes over the builder's
 * plugins, hooks and command table and initialises the plugins. handle_page_message then parses
 * each message, has the authority check the command, and passes it to the event commands, a plugin
 * or the command table. Answers, events and plugin callbacks all leave through the outbound
 * channel, which wakes the window system to deliver them, so the code that answers never touches
 * the window itself.
 */
#include "framework/app.h"

#include <cstdio>
#include <exception>

#include "framework/answer_store.h"
#include "framework/page_scripts.h"
#include "framework/process.h"

namespace quillary {

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    m_setup.push_back(std::move(hook));
    return *this;
}

AppBuilder& AppBuilder::commands(CommandTable table) {
    // Replaces any table given before, whereas plugin and setup add to what is there.
    m_commands = std::move(table);
    return *this;
}

namespace {

class FrameworkAppHandle final : public AppHandle {
public:
    FrameworkAppHandle(App& app, WindowBackend& backend) : m_app(app), m_backend(backend) {}

    void emit(std::string_view event, const Json& payload) override { m_app.emit(event, payload); }
    void show_main_window() override { m_backend.show_main_window(); }
    [[noreturn]] void restart() override {
        // Must come first, since restart_process does not return.
        m_backend.before_exit();
        restart_process();
    }
    std::filesystem::path resource_dir() override { return executable_dir(); }

private:
    App& m_app;
    WindowBackend& m_backend;
};

constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace

// The handle is made in the initialiser list because each plugin's context needs it in the body.
// The wake callback and the handle refer to the backend without owning it, so the backend must
// outlive the App.
App::App(AppBuilder builder, AppContext context, WindowBackend& backend)
    : m_context(std::move(context)), m_backend(backend), m_plugins(std::move(builder.m_plugins)),
      m_setup(std::move(builder.m_setup)), m_commands(std::move(builder.m_commands)),
      m_outbound([&backend] { backend.wake(); }), m_handle(std::make_unique<FrameworkAppHandle>(*this, backend)) {
    // Stands in for the settings of a plugin that has no entry in the configuration. It is static,
    // so a reference to it stays valid after the constructor ends.
    static const Json kNoSettings;
    for (auto& p : m_plugins) {
        auto it = m_context.config.plugins.find(std::string(p->name()));
        const Json& settings = it == m_context.config.plugins.end() ? kNoSettings : it->second;
        p->initialise(PluginContext{settings, *m_context.authority, m_backend, *m_handle, &m_context});
    }
}

std::vector<std::string_view> App::plugin_names() const {
    std::vector<std::string_view> out;
    for (const auto& p : m_plugins) out.push_back(p->name());
    return out;
}

std::vector<std::string> App::page_scripts() const {
    std::vector<std::string> out{bridge_page_script()};
    for (const auto& p : m_plugins) {
        for (auto& s : p->page_scripts()) out.push_back(std::move(s));
    }
    return out;
}

void App::run_setup() {
    if (m_setup_done) return;
    // Set before the hooks run, so a hook that calls run_setup again does not start them a second
    // time.
    m_setup_done = true;
    for (auto& hook : m_setup) hook(*this);
}

void App::emit(std::string_view event, const Json& payload) {
    // Posts one script per listener, each with that listener's own handler and event id; an event
    // without listeners posts nothing.
    for (const auto& t : m_listeners.targets(event)) {
        m_outbound.post(
            Outbound{Outbound::Kind::Script, 0, event_delivery_script(t.handler, event, t.event_id, payload)});
    }
}

void App::handle_page_message(const CallOrigin& origin, std::string_view message, uint64_t reply_id) {
    auto parsed = parse_json_strict(message);
    const Json* deliver =
        parsed.ok() && parsed->is_object() && parsed->contains("deliver") ? &(*parsed)["deliver"] : nullptr;
    // `deliver` points into `parsed`, which is moved from further down, so the choice is reduced
    // to flags here. "fetch-head" and "fetch-given" also count as fetched; a missing or different
    // value leaves all three false.
    bool with_head = deliver && *deliver == "fetch-head";
    bool given = deliver && *deliver == "fetch-given";
    bool fetched = with_head || given || (deliver && *deliver == "fetch");
    OutboundChannel* channel = &m_outbound;
    // A command may answer after this function has returned, so the responder captures plain
    // values and a pointer to the channel, nothing local by reference. The App owns that channel
    // and must still exist when the responder runs.
    Responder respond = [channel, reply_id, fetched, with_head, given](Result<Json> result) {
        Outbound reply{Outbound::Kind::Reply, reply_id, reply_envelope(std::move(result)), fetched};
        reply.given = given;
        // The first records are found here, on the thread that answered, not on the window's.
        if (with_head && reply.text.size() >= kFetchedAnswerMin) reply.head = answer_head(reply.text);
        channel->post(std::move(reply));
    };

    // The responder is built before this check so that a malformed message is also answered under
    // its reply_id.
    if (!parsed.ok() || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string()) {
        respond(fail("invalid invoke message: expected {\"cmd\": string, \"args\": object}"));
        return;
    }
    Json request = std::move(parsed).value();
    std::string name = request["cmd"].get<std::string>();
    // A message without "args" is treated as one with an empty object, so commands then report
    // their own missing arguments.
    Json args = request.contains("args") ? std::move(request["args"]) : Json::object();

    // The full name, prefix included, is checked before any dispatch, so plugin commands, event
    // commands and the program's own commands all pass the same gate.
    if (Status access = m_context.authority->check(name, origin); !access.ok()) {
        respond(std::move(access).failure());
        return;
    }
    if (std::string_view(name).substr(0, kPluginPrefix.size()) == kPluginPrefix) {
        // A plugin answers through `respond` itself; only an escaping exception is answered here.
        auto escaped = run_guarded(name, [&]() -> Result<Json> {
            answer_plugin_command(name, args, respond);
            return Json(nullptr);
        });
        // Success here means only that no exception escaped; the null value is dropped, as
        // replying with it would answer the call a second time.
        if (!escaped.ok()) respond(std::move(escaped));
        return;
    }
    m_commands.invoke(CommandRequest{std::move(name), std::move(args), *m_handle, std::move(respond)});
}

void App::answer_plugin_command(std::string_view name, const Json& args, const Responder& respond) {
    std::string_view rest = name.substr(kPluginPrefix.size());
    // "plugin:event|listen" splits into the plugin "event" and the command "listen"; without a bar
    // there is no command to look for.
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) {
        respond(fail(command_not_found_text(name)));
        return;
    }
    std::string_view plugin = rest.substr(0, bar);
    std::string_view command = rest.substr(bar + 1);
    // Handled ahead of the plugin list, so a registered plugin named "event" would not receive
    // these calls.
    if (plugin == "event") {
        answer_event_command(command, args, respond);
        return;
    }
    for (auto& p : m_plugins) {
        if (p->name() != plugin) continue;
        OutboundChannel* channel = &m_outbound;
        PluginCall call{
            args, *m_handle, respond, [channel](uint64_t callback, const Json& message) {
                channel->post(Outbound{Outbound::Kind::Script, 0, callback_delivery_script(callback, message)});
            }};
        // True means the plugin has taken the call and answers through `respond`. False leads to
        // the not-found reply below, and no later plugin of the same name is tried.
        if (p->invoke(command, call)) return;
        break;
    }
    respond(fail(command_not_found_text(name)));
}

// Each path through here responds once and then returns. Arguments are checked before m_listeners
// is touched, so a rejected call leaves the listeners as they were.
void App::answer_event_command(std::string_view command, const Json& args, const Responder& respond) {
    if (command == "listen") {
        auto event = plugin_text_arg(args, "event", "listen");
        if (!event.ok()) return respond(std::move(event).failure());
        if (!valid_event_name(*event))
            return respond(fail("invalid args `event` for command `listen`: Event name must include only "
                                "alphanumeric characters, `-`, `/`, `:` and `_`."));
        auto handler = plugin_unsigned_arg(args, "handler", "listen");
        if (!handler.ok()) return respond(std::move(handler).failure());
        respond(Json(m_listeners.listen(std::move(event).value(), *handler)));
        return;
    }
    if (command == "unlisten") {
        auto event = plugin_text_arg(args, "event", "unlisten");
        if (!event.ok()) return respond(std::move(event).failure());
        auto id = plugin_unsigned_arg(args, "eventId", "unlisten");
        if (!id.ok()) return respond(std::move(id).failure());
        m_listeners.unlisten(*event, *id);
        // The reply is null whether or not such a listener was registered.
        respond(Json(nullptr));
        return;
    }
    respond(fail(command_not_found_text("plugin:event|" + std::string(command))));
}

}  // namespace quillary
