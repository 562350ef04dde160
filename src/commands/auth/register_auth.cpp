// The auth family: device-flow sign-in, the stored token and sign-out.
#include "gh_service/github_auth.hpp"
#include "lib/env_files.hpp"
#include "lib/router.hpp"

namespace dravelo {

// Three of the four handlers work on the same state.github, so what a poll, a restore or a
// sign-out changes there is seen by the others; the start gets only the client id text. A failed
// start or poll returns its error from the macro line, before any JSON is built.
void register_auth_commands(CommandTable& table) {
  table.add("auth_github_device_start", Shape::Sync, [](Call& c) -> CommandResult {
    DRAVELO_ASSIGN_OR_RETURN(json out, github::device_start(client_id_missing_text(c.state().app_data_dir)));
    return JsonText(out);
  });

  table.add("auth_github_device_poll", Shape::Sync, [](Call& c) -> CommandResult {
    AppState& state = c.state();
    std::string device_code = c.args.text("deviceCode");
    DRAVELO_ASSIGN_OR_RETURN(json out, github::device_poll(state.github, device_code));
    return JsonText(out);
  });

  table.add("auth_get_token", Shape::Sync,
            [](Call& c) -> CommandResult { return JsonText(github::restore_github_sign_in(c.state().github)); });

  table.add("auth_logout", Shape::Sync, [](Call& c) -> CommandResult {
    github::sign_out(c.state().github);
    return JsonText();
  });
}

}  // namespace dravelo
