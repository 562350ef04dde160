#pragma once
// One pull request kept the way GitHub keeps it, served on a FakeHttpServer
// with GitHub's behaviour for the changes the app makes to it:
//   GET   /repos/<owner>/<repo>/pulls/<n>   its REST record (with "node_id");
//   PATCH /repos/<owner>/<repo>/pulls/<n>   changes "state"; like GitHub it
//                                           accepts "draft" and ignores it;
//   POST  /graphql                          markPullRequestReadyForReview and
//                                           convertPullRequestToDraft on the
//                                           node id, answered with "data" or an
//                                           "errors" list as GitHub does.
// Every request needs "Authorization: Bearer <token>".
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_http.hpp"
#include "support/json.hpp"

namespace dravelo::testing {

class FakeGithubPull {
 public:
  FakeGithubPull(FakeHttpServer& server, std::string owner, std::string repo, uint64_t number, bool draft,
                 std::string token);

  bool draft() const;
  std::string state() const;
  std::string node_id() const;
  json rest_record() const;

  // The next mutations fail with one GitHub error of this type and message
  // (for example "FORBIDDEN", "Resource not accessible by integration").
  void refuse_mutations(std::string type, std::string message);
  // The next mutations answer as if they had worked but leave the flag as it is.
  void ignore_mutations();
  // Mutations work again.
  void accept_mutations();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Serves a list the way GitHub pages it: `pages[0]` at `first_path` (any
// query), and page n (from 2) at `paged_path` with the query
// "per_page=100&page=n", where GitHub's Link header sends the client next.
// Every page but the last names the next, with rel="prev", "first" and "last"
// as GitHub writes them, e.g.
//   <http://127.0.0.1:4/repositories/42/pulls/1/files?per_page=100&page=2>; rel="next", <...&page=3>; rel="last"
// A page asked for without the token, or past the last, answers 404.
void serve_github_pages(FakeHttpServer& server, const std::string& first_path, const std::string& paged_path,
                        std::vector<json> pages, std::string token);

}  // namespace dravelo::testing
