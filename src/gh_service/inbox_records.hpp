#pragma once
// Notifications and activity-feed events as the GitHub API sends them, and
// the records the front end receives.
#include <optional>
#include <string>

#include "http/endpoints.hpp"
#include "support/json.hpp"
#include "support/strict_json.hpp"

namespace dravelo::github {

struct NotificationItem {
  std::string id;
  bool unread = false;
  std::string reason;
  std::string updated_at;
  std::string subject_title;
  std::optional<std::string> subject_url;
  std::optional<std::string> subject_type;
  std::string repo_full_name;
  std::string repo_html_url;
  std::optional<std::string> owner_avatar_url;
};
NotificationItem read_notification(const strict::Value& v);

// The web address of a notification: a release's tag page, the web form of
// the subject's API address, or else the repository's page.
std::string notification_link(const NotificationItem& item, const Endpoints& endpoints);
json notification_to_json(const NotificationItem& item, const Endpoints& endpoints);

struct FeedEvent {
  std::string id;
  std::string type;
  std::string created_at;
  std::string actor_login;
  std::optional<std::string> actor_avatar_url;
  std::string repo_name;
  json payload;  // any JSON value, null included
};
FeedEvent read_feed_event(const strict::Value& v);

// The one-line summary of an event ("pushed 3 commit(s)", "starred", ...).
std::string feed_summary(const std::string& type, const json& payload);
json feed_event_to_json(const FeedEvent& event, const Endpoints& endpoints);

}  // namespace dravelo::github
