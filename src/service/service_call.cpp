#include "service/service_call.h"

#include <cstdlib>

#include "account/account_store.h"
#include "core/http_status.h"
#include "core/text.h"
#include "demo/demo_responder.h"
#include "platform/http_client.h"
#include "service/body_text.h"

namespace quillary {

std::string status_line_text(long code) {
    std::string digits = std::to_string(code);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    return digits + " " + std::string(http_reason_phrase(code));
}

std::string resolve_api_base() {
    AuthState store = load_auth();
    if (!store.api_base.empty()) return store.api_base;
    if (const char* env = std::getenv("QUILLARY_API_BASE"); env && is_valid_utf8(env)) return env;
    return std::string(kBuiltInApiBase);
}

Result<Json> api_call(std::string_view path, Json body, Auth auth) {
    // Each step reads the store afresh, so a sign-out while a call starts is seen by the later
    // reads; nothing of the store is held while the request is out.
    if (auth == Auth::Bearer && load_auth().demo) return demo_respond(path, body);

    std::string base = resolve_api_base();
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string url = base + std::string(kApiPrefix) + std::string(path);

    std::optional<std::string> token;
    if (auth == Auth::Bearer) {
        AuthState store = load_auth();
        const Account* account = active_account(store);
        if (!account || account->token.empty()) return fail(std::string(kNotSignedIn));
        // An "orgId" the caller put in, null included, is the caller's choice.
        if (body.is_object() && !body.contains("orgId") && !account->org_id.empty()) body["orgId"] = account->org_id;
        token = account->token;
    }

    auto posted = http_post_json(url, write_json(body), token);
    // A request that never reached the service says so; a broken-off answer is the client's text.
    if (posted.failed_with(Fault::SendFailed)) return fail("request failed: " + posted.error());
    if (!posted.ok()) return std::move(posted).failure();

    const HttpAnswer& answer = *posted;
    std::optional<std::string_view> content_type;
    if (answer.content_type) content_type = *answer.content_type;
    std::string text = decode_body(answer.body, charset_of_content_type(content_type));
    auto parsed = parse_json_strict(text);
    if (answer.status >= 200 && answer.status <= 299) {
        if (!parsed.ok()) return fail("parse failed: " + parsed.error() + "; raw: " + text);
        return std::move(parsed).value();
    }
    if (parsed.ok() && parsed->is_object()) {
        auto it = parsed->find("error");
        if (it != parsed->end() && it->is_string()) return fail(it->get<std::string>());
    }
    return fail(status_line_text(answer.status));
}

}  // namespace quillary
