#pragma once
// The URL opener: "plugin:opener|open_url" opens web, mail and phone links in the desktop's
// handlers, within the opener's URL scope, and its page script sends clicks on links meant
// for a new window there instead of the web view.

#include <memory>

#include "framework/plugin.h"

namespace quillary {

class OpenerPlugin final : public Plugin {
public:
    std::string_view name() const override { return "opener"; }
    void initialise(const PluginContext& context) override;
    bool invoke(std::string_view command, PluginCall& call) override;
    std::vector<std::string> page_scripts() const override;

private:
    const PermissionAuthority* m_authority = nullptr;
    UrlLauncher* m_urls = nullptr;
};

std::unique_ptr<Plugin> make_opener_plugin();

// The page script on its own (the tests read it).
std::string opener_link_click_script();

}  // namespace quillary
