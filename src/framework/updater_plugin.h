#pragma once
// The application updater. It keeps its settings (the manifest endpoints and the public key)
// from the configuration; its page commands ("check", "download_and_install") are added here.

#include <memory>

#include "framework/plugin.h"

namespace quillary {

class UpdaterPlugin final : public Plugin {
public:
    std::string_view name() const override { return "updater"; }
    void initialise(const PluginContext& context) override { m_settings = context.settings; }
    const Json& settings() const { return m_settings; }

private:
    Json m_settings;
};

std::unique_ptr<Plugin> make_updater_plugin();

}  // namespace quillary
