/*
 * Opens web addresses outside the window at the page's request. The script from
 * opener_link_click_script turns certain link clicks into open_url calls, and invoke checks each
 * address against the "opener" scope before handing it to the opener that initialise stored.
 */
#include "framework/opener_plugin.h"

#include "config/permissions.h"

namespace quillary {

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

// Keeps addresses, not copies: both objects must stay alive while calls can arrive.
void OpenerPlugin::initialise(const PluginContext& context) {
    m_authority = &context.authority;
    m_urls = &context.urls;
}

// False means the name is not taken and nothing was answered; every path that returns true has
// responded once.
bool OpenerPlugin::invoke(std::string_view command, PluginCall& call) {
    if (command != "open_url") return false;
    auto url = plugin_text_arg(call.args, "url", "open_url");
    if (!url.ok()) {
        call.respond(std::move(url).failure());
        return true;
    }
    // Without an authority or a scope the address is refused, as if it matched nothing.
    const Scope* scope = m_authority ? m_authority->global_scope("opener") : nullptr;
    if (!scope || !url_in_scope(*url, *scope)) {
        call.respond(fail(not_allowed_url_text(*url)));
        return true;
    }
    Status opened = m_urls->open_url(*url);
    if (!opened.ok()) {
        call.respond(std::move(opened).failure());
    } else {
        call.respond(Json(nullptr));
    }
    return true;
}

std::vector<std::string> OpenerPlugin::page_scripts() const { return {opener_link_click_script()}; }

// A ctrl-click on a "mailto:" link is cancelled and sent to open_url, while a plain click on a
// link without "_blank" stays an ordinary navigation.
std::string opener_link_click_script() {
    // Runs last in the bubbling phase, so a click that the page handled itself (and cancelled)
    // is left alone.
    return R"JS((() => {
  const protocols = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((el) => el instanceof HTMLAnchorElement);
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href, window.location.href);
    } catch (_) {
      return;
    }
    if (!protocols.includes(url.protocol)) return;
    event.preventDefault();
    window.__QUILLARY_IPC__.invoke("plugin:opener|open_url", { url: url.href }).catch((e) => console.error(e));
  });
})();
)JS";
}

}  // namespace quillary
