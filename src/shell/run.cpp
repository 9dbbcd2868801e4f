#include "shell/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "capture/capture_state.h"
#include "core/fs.h"
#include "framework/global_shortcut_plugin.h"
#include "framework/opener_plugin.h"
#include "framework/updater_plugin.h"
#include "shell/dispatcher.h"
#include "shell/setup.h"

namespace quillary {

const char* const kContextThreadFailedText = "unable to create thread with 8MiB stack";
const char* const kContextBuildFailedText = "the generated application context failed during creation";
const char* const kRunFailedText = "error while running the application";

namespace {

constexpr size_t kContextStackBytes = 0x800000;

[[noreturn]] void fatal(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(nullptr);
    std::_Exit(101);
}

struct ContextJob {
    EmbeddedResources resources;
    const ContextBuilder* build;
    std::optional<AppContext> context;
    std::string failure;
};

void* context_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    pthread_setname_np(pthread_self(), "gen-app-context");
    try {
        job->context.emplace((*job->build)(job->resources));
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown failure";
    }
    return nullptr;
}

}  // namespace

AppContext build_context_on_thread(EmbeddedResources resources, const ContextBuilder& build) {
    ContextJob job{resources, &build, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStackBytes);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fatal(std::string(kContextThreadFailedText) + ": " + system_text(rc));
    pthread_join(thread, nullptr);
    if (!job.context) fatal(std::string(kContextBuildFailedText) + " (" + job.failure + ")");
    return std::move(*job.context);
}

void run_with(WindowSystem& window_system, EmbeddedResources resources, const ContextBuilder& build) {
    // The one capture state of the program, closed over by the capture commands. Like the
    // application it lives until the process ends: a recording's threads may hold it then.
    CaptureState& capture = *new CaptureState(notebook_spool_folder());
    AppBuilder builder;
    builder.plugin(make_opener_plugin());
    builder.plugin(make_updater_plugin());
    builder.plugin(make_global_shortcut_plugin(on_shortcut));
    builder.setup(setup);
    builder.commands(app_commands(capture));

    AppContext context = build_context_on_thread(resources, build);

    Status ran = window_system.run(std::move(builder), std::move(context));
    // The window has closed (its button, or SIGTERM, SIGINT or SIGHUP through the close path):
    // a call still recording is stopped as Stop would stop it, so it is kept as a stopped one.
    shut_down_capture(capture);
    if (!ran.ok()) fatal(std::string(kRunFailedText) + ": " + ran.error());
}

void run(WindowSystem& window_system, EmbeddedResources resources) {
    run_with(window_system, resources, context_thread_main);
}

}  // namespace quillary
