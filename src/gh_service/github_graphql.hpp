#pragma once
// GitHub's GraphQL API, for the changes its REST API does not make (such as a
// pull request's draft flag). One POST to "<API base>/graphql" with the query
// and its variables; the answer counts only when GitHub reported no errors.
#include <string>
#include <string_view>
#include <utility>

#include "support/json.hpp"
#include "support/result.hpp"
#include "support/strict_json.hpp"

namespace dravelo::github {

// Sends one query with the token and returns the answer's "data" member.
// Failures, each as one text:
//   - the request cannot be sent: the HTTP client's text;
//   - a status outside 200-299: github_write_error_message with `prefix`;
//   - an answer with errors: "<prefix>: " and GitHub's messages joined by "; "
//     (with the sign-in advice when GitHub refused for lack of permission);
//   - an answer that is not JSON or holds no data: "error decoding response body".
Result<strict::Value> send_graphql(const std::string& token, std::string_view query, const json& variables,
                                   std::string_view prefix);

// The same, the data read by `read` (strict::ObjectReader ...); a data member
// that `read` refuses is "error decoding response body".
template <class F>
auto send_graphql(const std::string& token, std::string_view query, const json& variables, std::string_view prefix,
                  F&& read) -> Result<std::decay_t<decltype(read(std::declval<const strict::Value&>()))>> {
  auto data = send_graphql(token, query, variables, prefix);
  if (!data.ok()) return std::move(data).take_error();
  try {
    return read(*data);
  } catch (const DecodeError&) {
    return err("error decoding response body");
  }
}

}  // namespace dravelo::github
