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

}  // namespace dravelo::testing
