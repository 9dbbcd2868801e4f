/*
 * Builds the command table that links the page to the sign-in routines and joins the online
 * features to it. A handler reads its arguments by name, passes them to the routine that does the
 * work and turns a plain success into JSON null. Handlers that call the service are Async, because
 * such a call blocks until the network ends it; the Sync ones work on the local account store.
 */
#include "service/service_commands.h"

#include "service/feature_commands.h"
#include "service/sign_in.h"

namespace quillary {

std::vector<Command> service_commands() {
    std::vector<Command> out = {
        {"quillary_send_code", Mode::Async,
         [](const Args& args, AppHandle&) -> Result<Json> {
             std::string email = TRY(args.text("email"));
             return send_sign_in_code(email);
         }},
        {"quillary_verify", Mode::Async,
         [](const Args& args, AppHandle&) -> Result<Json> {
             std::string email = TRY(args.text("email"));
             std::string code = TRY(args.text("code"));
             return verify_sign_in_code(email, code);
         }},
        {"refresh_session", Mode::Async, [](const Args&, AppHandle&) -> Result<Json> { return refresh_session(); }},
        {"set_active_org", Mode::Sync,
         [](const Args& args, AppHandle&) -> Result<Json> {
             std::string org_id = TRY(args.text("orgId"));
             // A failed store ends the handler here, so null reaches the page only after the
             // change was saved.
             TRY_STATUS(set_active_org(org_id));
             return Json(nullptr);
         }},
        {"switch_account", Mode::Sync,
         [](const Args& args, AppHandle&) -> Result<Json> {
             std::string email = TRY(args.text("email"));
             TRY_STATUS(switch_account(email));
             return Json(nullptr);
         }},
        {"remove_account", Mode::Sync,
         [](const Args& args, AppHandle&) -> Result<Json> {
             std::string email = TRY(args.text("email"));
             TRY_STATUS(remove_account(email));
             return Json(nullptr);
         }},
        {"logout", Mode::Sync,
         [](const Args&, AppHandle&) -> Result<Json> {
             TRY_STATUS(logout());
             return Json(nullptr);
         }},
        {"get_auth", Mode::Sync, [](const Args&, AppHandle&) -> Result<Json> { return auth_status(); }},
    };
    // The returned list lives until the loop ends, so its commands can be moved out of it.
    for (auto& command : feature_commands()) out.push_back(std::move(command));
    return out;
}

}  // namespace quillary
