// The notification inbox and the activity feed.
#include "commands/github/github_commands.hpp"
#include "gh_service/github_api.hpp"
#include "gh_service/inbox_records.hpp"

namespace dravelo::github {

namespace {

// Asks for one page of at most 50 notifications, so both the list and the unread count describe
// that page and not the whole inbox.
CommandResult list_notifications(Call& c) {
  AppState& state = c.state();
  // Without "all" the request says all=false, which makes GitHub send unread notifications only.
  bool all = c.args.opt_bool("all").value_or(false);
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));
  http::Request request =
      github_request("GET", std::string("/notifications?all=") + (all ? "true" : "false") + "&per_page=50", token);
  DRAVELO_ASSIGN_OR_RETURN(auto items, read_json(request, "GitHub notifications error: ", [](const strict::Value& v) {
                             return strict::list_of(v, read_notification);
                           }));
  // Taken once before the loop, so that every entry of one answer is built from the same
  // endpoints.
  const Endpoints endpoints = Endpoints::current();
  json out = json::array();
  uint64_t unread = 0;
  for (const auto& item : items) {
    // Counted here because GitHub's list carries no total: three unread items among 50 give an
    // unreadCount of 3.
    if (item.unread) ++unread;
    out.push_back(notification_to_json(item, endpoints));
  }
  return JsonText(json{{"notifications", out}, {"unreadCount", unread}});
}

CommandResult mark_notification_read(Call& c) {
  AppState& state = c.state();
  std::string id = c.args.text("id");
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));
  // The id comes from the caller, so it is encoded as one path segment and a "/" inside it cannot
  // change which endpoint is called.
  http::Request request = github_request("PATCH", "/notifications/threads/" + encode_path_segment(id), token);
  DRAVELO_TRY(send_checked(request, "Mark notification read failed: "));
  return JsonText();
}

CommandResult list_feed(Call& c) {
  AppState& state = c.state();
  DRAVELO_ASSIGN_OR_RETURN(std::string token, require_github_token(state.github));
  // The feed's address contains the user's login, so a token alone is not enough: without a known
  // login the command ends before sending.
  auto login = state.github.login.get();
  if (!login) return err("Could not resolve GitHub username");
  http::Request request =
      github_request("GET", "/users/" + encode_path_segment(*login) + "/received_events?per_page=40", token);
  DRAVELO_ASSIGN_OR_RETURN(auto events, read_json(request, "GitHub feed error: ", [](const strict::Value& v) {
                             return strict::list_of(v, read_feed_event);
                           }));
  const Endpoints endpoints = Endpoints::current();
  json out = json::array();
  for (const auto& e : events) out.push_back(feed_event_to_json(e, endpoints));
  return JsonText(json{{"events", out}});
}

}  // namespace

void register_inbox_commands(CommandTable& table) {
  table.add("github_list_notifications", Shape::Sync, list_notifications);
  table.add("github_mark_notification_read", Shape::Sync, mark_notification_read);
  table.add("github_list_feed", Shape::Sync, list_feed);
}

}  // namespace dravelo::github
