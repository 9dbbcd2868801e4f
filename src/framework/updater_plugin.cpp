/*
 * Turns page commands into Updater calls that run on the task pool and sends their results back
 * through the call's responder. initialise must come first, since it builds the Updater that
 * invoke needs. invoke's return value says only whether the command was taken on; success or
 * failure travels in the response.
 */
#include "framework/updater_plugin.h"

#include <cstdio>

#include "config/app_context.h"
#include "framework/process.h"
#include "framework/task_pool.h"

namespace quillary {

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

void UpdaterPlugin::initialise(const PluginContext& context) {
    m_settings = context.settings;
    SemVer running = context.context ? context.context->package.version : SemVer{};
    m_updater = std::make_shared<Updater>(read_updater_settings(m_settings, running, program_path(), m_env));
}

bool UpdaterPlugin::invoke(std::string_view command, PluginCall& call) {
    // Before initialise even a known command counts as not handled, and nothing is sent to the
    // responder.
    if (!m_updater) return false;
    if (command == "check") {
        // The task shares ownership, so the Updater stays alive if the plugin is destroyed or
        // initialised again while the check runs.
        auto updater = m_updater;
        Responder respond = call.respond;
        // The network is never waited for on the event loop.
        spawn_task([updater, respond] {
            auto found = updater->check();
            if (!found.ok()) return respond(std::move(found).failure());
            // Finding no update is not a failure: the page then gets null.
            respond(*found ? update_answer(**found, updater->settings().running) : Json(nullptr));
        });
        return true;
    }
    if (command == "download_and_install") {
        auto channel = plugin_unsigned_arg(call.args, "onEvent", "download_and_install");
        if (!channel.ok()) {
            call.respond(std::move(channel).failure());
            // Returns true despite the bad argument, because the failure sent here is already the
            // call's answer.
            return true;
        }
        auto rid = plugin_unsigned_arg(call.args, "rid", "download_and_install");
        if (!rid.ok()) {
            call.respond(std::move(rid).failure());
            return true;
        }
        auto updater = m_updater;
        Responder respond = call.respond;
        auto deliver = call.deliver;
        uint64_t callback = *channel;
        uint64_t id = *rid;
        spawn_task([updater, respond, deliver, callback, id] {
            Status installed = updater->download_and_install(id, [&](const Json& message) {
                if (deliver) deliver(callback, message);
            });
            if (!installed.ok()) {
                // The page shows nothing when an install fails; the reason is kept here.
                std::fprintf(stderr, "[updater] the update was not installed: %s\n", installed.error().c_str());
                return respond(std::move(installed).failure());
            }
            respond(Json(nullptr));
        });
        return true;
    }
    return false;
}

}  // namespace quillary
