#pragma once
// The application updater. It keeps its settings (the manifest endpoints and the public key)
// from the configuration and answers the page's "check" and "download_and_install"; the work
// itself is the Updater's (framework/updater), run on the shared pool.

#include <cstdlib>
#include <memory>

#include "framework/plugin.h"
#include "framework/updater/updater.h"

namespace quillary {

class UpdaterPlugin final : public Plugin {
public:
    // `env` reads the test overrides (see kUpdateTestSwitch); the process environment by default.
    explicit UpdaterPlugin(EnvLookup env = [](const char* name) { return std::getenv(name); })
        : m_env(std::move(env)) {}

    std::string_view name() const override { return "updater"; }
    void initialise(const PluginContext& context) override;
    bool invoke(std::string_view command, PluginCall& call) override;

    const Json& settings() const { return m_settings; }
    Updater* updater() const { return m_updater.get(); }

private:
    EnvLookup m_env;
    Json m_settings;
    std::shared_ptr<Updater> m_updater;
};

std::unique_ptr<Plugin> make_updater_plugin();

}  // namespace quillary
