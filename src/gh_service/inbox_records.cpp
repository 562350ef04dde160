/*
 * Turns GitHub's notifications and activity events into flat structs, and those structs into the
 * front end's JSON. Each kind has one table whose rows run in order, both for reading and for
 * writing. Small readers take the nested objects apart, and read-only custom rows copy the parts
 * into the struct; the `written` rows at the end of each table put them into the answer. The
 * to_json functions then add the values derived from several members, which no single row could
 * write.
 */
#include "gh_service/inbox_records.hpp"

#include "gh_service/github_api.hpp"
#include "gh_service/record_table.hpp"
#include "support/text.hpp"

namespace dravelo::github {

namespace {

struct NotificationSubject {
  std::string title;
  std::optional<std::string> url;
  std::optional<std::string> type;
};

NotificationSubject read_subject(const strict::Value& v) {
  strict::ObjectReader r(v);
  return {r.text("title"), r.opt_text("url"), r.opt_text("type")};
}

// `html_url` has no key in the answer; it is carried along so that notification_link has a page to
// fall back on.
struct NotificationRepo {
  std::string full_name;
  std::string html_url;
  std::optional<std::string> avatar_url;
};

std::optional<std::string> read_owner_avatar(const strict::Value& v) {
  strict::ObjectReader r(v);
  (void)r.opt_text("login");
  return r.opt_text("avatar_url");
}

NotificationRepo read_notification_repo(const strict::Value& v) {
  strict::ObjectReader r(v);
  NotificationRepo repo;
  repo.full_name = r.text("full_name");
  repo.html_url = r.text("html_url");
  // There are two layers of optional here: no owner at all, and an owner without an avatar.
  // value_or flattens both into an empty `avatar_url`.
  repo.avatar_url = r.opt_record("owner", read_owner_avatar).value_or(std::nullopt);
  return repo;
}

struct FeedActor {
  std::string login;
  std::optional<std::string> avatar_url;
};

FeedActor read_actor(const strict::Value& v) {
  strict::ObjectReader r(v);
  return {r.text("login"), r.opt_text("avatar_url")};
}

std::string read_feed_repo_name(const strict::Value& v) { return strict::ObjectReader(v).text("name"); }

// The link ("url"), and for events the summary, are added by the writers
// below.
const RecordTable<NotificationItem> kNotification = {
    field::text("id", &NotificationItem::id, "id"),
    field::flag("unread", &NotificationItem::unread, "unread"),
    field::text("reason", &NotificationItem::reason, "reason"),
    field::text("updated_at", &NotificationItem::updated_at, "updatedAt"),
    field::custom<NotificationItem>([](const strict::ObjectReader& r, NotificationItem& n) {
      // The subject must be present, but its url and type may be missing; notification_link copes
      // with either gap.
      auto subject = r.record("subject", read_subject);
      n.subject_title = subject.title;
      n.subject_url = subject.url;
      n.subject_type = subject.type;
    }),
    field::custom<NotificationItem>([](const strict::ObjectReader& r, NotificationItem& n) {
      auto repo = r.record("repository", read_notification_repo);
      n.repo_full_name = repo.full_name;
      n.repo_html_url = repo.html_url;
      n.owner_avatar_url = repo.avatar_url;
    }),
    field::written("title", &NotificationItem::subject_title),
    field::written("subjectType", &NotificationItem::subject_type, ""),
    field::written("repo", &NotificationItem::repo_full_name),
    field::written("avatarUrl", &NotificationItem::owner_avatar_url, ""),
};

// The payload is stored whole and has no row that writes it, because its shape depends on the
// event type. feed_summary picks out what it needs when the answer is built.
const RecordTable<FeedEvent> kFeedEvent = {
    field::text("id", &FeedEvent::id, "id"),
    // GitHub's schema allows a null type; such an event is listed with an
    // empty one (and an empty summary).
    field::text_or_empty("type", &FeedEvent::type, "type"),
    field::text("created_at", &FeedEvent::created_at, "createdAt"),
    field::custom<FeedEvent>([](const strict::ObjectReader& r, FeedEvent& e) {
      auto actor = r.record("actor", read_actor);
      e.actor_login = actor.login;
      e.actor_avatar_url = actor.avatar_url;
    }),
    field::custom<FeedEvent>(
        [](const strict::ObjectReader& r, FeedEvent& e) { e.repo_name = r.record("repo", read_feed_repo_name); }),
    field::custom<FeedEvent>(
        [](const strict::ObjectReader& r, FeedEvent& e) { e.payload = strict::plain(r.any("payload")); }),
    field::written("actor", &FeedEvent::actor_login),
    field::written("avatarUrl", &FeedEvent::actor_avatar_url, ""),
    field::written("repo", &FeedEvent::repo_name),
};

// Adds the slash itself, so `github_web_base` has to come without one.
std::string web_prefix(const Endpoints& endpoints) { return endpoints.github_web_base + "/"; }

// The payload's member `key` when the payload is an object holding it.
const json* payload_member(const json& payload, const char* key) {
  // A payload may be any JSON value, so null or an array has to end here as "no such member".
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(key);
  // The pointer leads into `payload` and is good only while that value lives unchanged.
  return it == payload.end() ? nullptr : &*it;
}

// The fallback covers a payload that is no object, a missing member and a member that is not a
// string. An empty string is still a string and is returned as it is.
std::string payload_text_or(const json& payload, const char* key, const char* fallback) {
  const json* v = payload_member(payload, key);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

}  // namespace

NotificationItem read_notification(const strict::Value& v) { return kNotification.read(v); }

// The order of the cases matters: a release's API address ends in a numeric id, which the web page
// does not use, so releases are handled before the general rewriting and take their title as the
// tag.
std::string notification_link(const NotificationItem& item, const Endpoints& endpoints) {
  // A missing type becomes an empty text, which matches neither name below, so the item still gets
  // a rewritten address or the repository's page.
  const std::string type = item.subject_type.value_or("");
  if (iequals_ascii(type, "Release"))
    return web_prefix(endpoints) + item.repo_full_name + "/releases/tag/" + encode_query_component(item.subject_title);
  const std::string api_prefix = endpoints.github_api_base + "/repos/";
  // What follows the API prefix is reused as the web path: "/repos/o/r/issues/5" under the API
  // base becomes "/o/r/issues/5" under the web base.
  if (item.subject_url && starts_with(*item.subject_url, api_prefix)) {
    std::string link = web_prefix(endpoints) + item.subject_url->substr(api_prefix.size());
    if (iequals_ascii(type, "PullRequest")) {
      // The API says "pulls" where the web page of a single pull request says "pull", so
      // "/o/r/pulls/7" becomes "/o/r/pull/7". The 7 in the replace call is the length of
      // "/pulls/".
      size_t at = link.find("/pulls/");
      if (at != std::string::npos) link.replace(at, 7, "/pull/");
    }
    return link;
  }
  // Reached when the subject has no address or one outside the API's repository path.
  return item.repo_html_url;
}

json notification_to_json(const NotificationItem& item, const Endpoints& endpoints) {
  json o = kNotification.write(item);
  o["url"] = notification_link(item, endpoints);
  return o;
}

FeedEvent read_feed_event(const strict::Value& v) { return kFeedEvent.read(v); }

// Type names are compared exactly, and a type without a case of its own is returned unchanged as
// the summary. With type "IssuesEvent", the payload {"action": "opened"} gives "opened an issue",
// and an empty payload gives "updated an issue".
std::string feed_summary(const std::string& type, const json& payload) {
  if (type == "PushEvent") {
    const json* commits = payload_member(payload, "commits");
    // A missing or non-array `commits` counts as zero, giving "pushed 0 commit(s)".
    size_t n = commits && commits->is_array() ? commits->size() : 0;
    return "pushed " + std::to_string(n) + " commit(s)";
  }
  if (type == "CreateEvent") return "created " + payload_text_or(payload, "ref_type", "ref");
  if (type == "IssuesEvent") return payload_text_or(payload, "action", "updated") + " an issue";
  if (type == "PullRequestEvent") return payload_text_or(payload, "action", "updated") + " a pull request";
  if (type == "WatchEvent") return "starred";
  if (type == "ForkEvent") return "forked";
  return type;
}

json feed_event_to_json(const FeedEvent& event, const Endpoints& endpoints) {
  json o = kFeedEvent.write(event);
  o["summary"] = feed_summary(event.type, event.payload);
  // GitHub names an event's repository as "owner/name", so the name alone completes the path.
  o["url"] = web_prefix(endpoints) + event.repo_name;
  return o;
}

}  // namespace dravelo::github
