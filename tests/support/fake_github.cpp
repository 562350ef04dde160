/*
 * Scripts a FakeHttpServer to act as GitHub for one pull request and for paged lists. The pull
 * request lives in a State shared between the FakeGithubPull object and the handlers its
 * constructor registers, so a change made over HTTP shows up in later requests and in the test's
 * accessors. Handlers run on server threads, so they and the accessors lock the State before
 * touching it. The paged lists never change: the page number asked for picks the answer.
 */
#include "support/fake_github.hpp"

#include <mutex>

namespace dravelo::testing {

// Nothing in here locks mu: the caller must already hold it. The mutex is not recursive, so a
// helper that locked it again would break its callers.
struct FakeGithubPull::State {
  std::mutex mu;
  std::string owner, repo, token;
  uint64_t number = 0;
  bool draft = false;
  std::string state = "open";
  // Consulted only by graphql, so PATCH works the same in every mode.
  enum class Mode { Accept, Refuse, Ignore } mode = Mode::Accept;
  std::string refuse_type, refuse_message;

  // Derived from the number alone: pull request 7 has the id PR_kwDOfake7.
  std::string node_id() const { return "PR_kwDOfake" + std::to_string(number); }
  std::string url() const { return "https://github.invalid/" + owner + "/" + repo + "/pull/" + std::to_string(number); }

  json rest_record() const {
    // Serves as both base and head, which therefore report the same ref and sha.
    json branch = {{"ref", "feature"}, {"sha", std::string(40, 'a')}, {"label", owner + ":feature"}};
    return json{{"number", number},
                {"node_id", node_id()},
                {"title", "Add the feature"},
                {"body", "Adds it."},
                {"html_url", url()},
                {"state", state},
                {"draft", draft},
                {"user", {{"login", "octocat"}}},
                {"base", branch},
                {"head", branch},
                {"created_at", "2026-12-01T09:00:00Z"},
                {"updated_at", "2026-12-01T09:30:00Z"},
                {"mergeable", nullptr}};
  }

  // A missing header is an empty optional, which equals no string, so it is refused like a wrong
  // token.
  bool authorised(const RecordedRequest& r) const { return r.header("Authorization") == "Bearer " + token; }

  static FakeReply unauthorised() {
    return FakeReply::json(401,
                           json{{"message", "Bad credentials"}, {"documentation_url", "https://docs.github.com/rest"}});
  }

  FakeReply patch(const RecordedRequest& r) {
    if (!authorised(r)) return unauthorised();
    json body = r.json_body();
    if (body.contains("state")) state = body["state"].get<std::string>();
    // Built after the change, so the reply already carries the new state.
    return FakeReply::json(200, rest_record());
  }

  FakeReply graphql(const RecordedRequest& r) {
    if (!authorised(r)) return unauthorised();
    // With exceptions off, malformed JSON gives a discarded value that is_object() rejects, so it
    // ends in the errors reply below instead of a throw.
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("query") || !body["query"].is_string())
      return FakeReply::json(
          200, json{{"errors", {{{"message", "A query attribute must be specified and must be a string."}}}}});
    const std::string query = body["query"].get<std::string>();
    std::string field;
    bool to_draft = false;
    // The mutation is recognised by its name anywhere in the text, without parsing GraphQL. A
    // query naming both counts as the ready one.
    if (query.find("markPullRequestReadyForReview") != std::string::npos) {
      field = "markPullRequestReadyForReview";
    } else if (query.find("convertPullRequestToDraft") != std::string::npos) {
      field = "convertPullRequestToDraft";
      to_draft = true;
    } else {
      return FakeReply::json(200, json{{"errors", {{{"message", "Unknown query"}}}}});
    }
    // GraphQL failures still travel with status 200: the mutation's field is null under "data" and
    // the reason stands in "errors". A client that checks the status alone would miss them.
    auto error = [&](const std::string& type, const std::string& message) {
      return FakeReply::json(200, json{{"data", {{field, nullptr}}},
                                       {"errors",
                                        {{{"type", type},
                                          {"path", {field}},
                                          {"locations", {{{"line", 1}, {"column", 22}}}},
                                          {"message", message}}}}});
    };
    // Read from the variables only; an id written inline in the query leaves this empty and ends
    // in NOT_FOUND.
    std::string id;
    if (body.contains("variables") && body["variables"].is_object() && body["variables"].contains("id") &&
        body["variables"]["id"].is_string())
      id = body["variables"]["id"].get<std::string>();
    // Checked before the mode, so a wrong id gives NOT_FOUND even while mutations are being
    // refused.
    if (id != node_id()) return error("NOT_FOUND", "Could not resolve to a node with the global id of '" + id + "'");
    if (mode == Mode::Refuse) return error(refuse_type, refuse_message);
    // In Ignore mode the flag stays put and the answer below reports it: marking a draft ready
    // then returns isDraft true with no errors.
    if (mode == Mode::Accept) draft = to_draft;
    // GraphQL spells the state in capitals where REST uses lower case; anything but "open" becomes
    // CLOSED.
    std::string graphql_state = state == "open" ? "OPEN" : "CLOSED";
    json pull = {
        {"number", number}, {"title", "Add the feature"}, {"url", url()}, {"state", graphql_state}, {"isDraft", draft}};
    return FakeReply::json(200, json{{"data", {{field, {{"pullRequest", pull}}}}}});
  }
};

FakeGithubPull::FakeGithubPull(FakeHttpServer& server, std::string owner, std::string repo, uint64_t number, bool draft,
                               std::string token)
    : state_(std::make_shared<State>()) {
  state_->owner = std::move(owner);
  state_->repo = std::move(repo);
  state_->number = number;
  state_->draft = draft;
  state_->token = std::move(token);
  // Uses the stored owner and repo because the parameters have been moved from by now.
  const std::string path = "/repos/" + state_->owner + "/" + state_->repo + "/pulls/" + std::to_string(number);
  // Each handler keeps its own reference, so the State outlives this object for as long as the
  // server holds the handlers.
  auto s = state_;
  server.on_request("GET", path, [s](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(s->mu);
    return s->authorised(r) ? FakeReply::json(200, s->rest_record()) : State::unauthorised();
  });
  server.on_request("PATCH", path, [s](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(s->mu);
    return s->patch(r);
  });
  // This path names no repository, so a second FakeGithubPull on the same server replaces this
  // handler and takes over all mutations.
  server.on_request("POST", "/graphql", [s](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(s->mu);
    return s->graphql(r);
  });
}

bool FakeGithubPull::draft() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->draft;
}

std::string FakeGithubPull::state() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->state;
}

std::string FakeGithubPull::node_id() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->node_id();
}

json FakeGithubPull::rest_record() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->rest_record();
}

void FakeGithubPull::refuse_mutations(std::string type, std::string message) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->mode = State::Mode::Refuse;
  state_->refuse_type = std::move(type);
  state_->refuse_message = std::move(message);
}

void FakeGithubPull::ignore_mutations() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->mode = State::Mode::Ignore;
}

void FakeGithubPull::accept_mutations() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->mode = State::Mode::Accept;
}

namespace {

// Splits at "&" and then at the first "=", without decoding: "per_page=100&page=2" gives
// (per_page, 100) and (page, 2). A field without "=" gets an empty value, and empty fields are
// dropped.
std::vector<std::pair<std::string, std::string>> query_fields(const std::string& query) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 0;
  while (at <= query.size()) {
    size_t amp = query.find('&', at);
    std::string field = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    size_t eq = field.find('=');
    if (!field.empty()) out.emplace_back(field.substr(0, eq), eq == std::string::npos ? "" : field.substr(eq + 1));
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return out;
}

}  // namespace

void serve_github_pages(FakeHttpServer& server, const std::string& first_path, const std::string& paged_path,
                        std::vector<json> pages, std::string token) {
  // Shared so that both handlers, and every copy of them, read one list.
  auto list = std::make_shared<std::vector<json>>(std::move(pages));
  std::string base = server.base_url();
  auto page_url = [base, paged_path](size_t n) {
    return "<" + base + paged_path + "?per_page=100&page=" + std::to_string(n) + ">";
  };
  // Pages count from 1, so page n is element n - 1. Of three pages, page 1 links next=2 and
  // last=3, page 2 links prev=1, next=3, last=3 and first=1, and page 3 links prev=2 and first=1.
  // A single page gets no Link header.
  auto answer = [list, page_url, token](size_t n) {
    if (n < 1 || n > list->size()) return FakeReply::json(404, json{{"message", "Not Found"}});
    FakeReply reply = FakeReply::json(200, (*list)[n - 1]);
    std::string link;
    auto add = [&](size_t to, const char* rel) {
      if (!link.empty()) link += ", ";
      link += page_url(to) + "; rel=\"" + rel + "\"";
    };
    if (n > 1) add(n - 1, "prev");
    if (n < list->size()) {
      add(n + 1, "next");
      add(list->size(), "last");
    }
    if (n > 1) add(1, "first");
    if (!link.empty()) reply.headers.emplace_back("Link", link);
    return reply;
  };
  auto authorised = [token](const RecordedRequest& r) { return r.header("Authorization") == "Bearer " + token; };
  server.on_request("GET", first_path, [answer, authorised](const RecordedRequest& r) {
    return authorised(r) ? answer(1) : FakeReply::json(401, json{{"message", "Bad credentials"}});
  });
  // If both paths are equal this registration replaces the one above, and a request without a page
  // number still gets page 1.
  server.on_request("GET", paged_path, [answer, authorised](const RecordedRequest& r) {
    if (!authorised(r)) return FakeReply::json(401, json{{"message", "Bad credentials"}});
    size_t page = 1;
    // Whole keys are compared, so per_page is not mistaken for page. If page is repeated the last
    // one wins, and page=0 reaches the 404 in answer.
    for (const auto& [key, value] : query_fields(r.query))
      if (key == "page") page = std::stoul(value);
    return answer(page);
  });
}

}  // namespace dravelo::testing
