/*
 * Sends one GraphQL query as a POST and hands back the answer's "data" value. A refusal can arrive
 * as an HTTP status, handled by send_detailed_write, or inside a 200 answer, handled here by
 * joining the listed messages into one error text.
 */
#include "gh_service/github_graphql.hpp"

#include "gh_service/github_api.hpp"
#include "http/http_client.hpp"

namespace dravelo::github {

namespace {

struct GraphqlError {
  std::optional<std::string> message;
  std::optional<std::string> type;
};

GraphqlError read_graphql_error(const strict::Value& v) {
  strict::ObjectReader r(v);
  return {r.opt_text("message"), r.opt_text("type")};
}

}  // namespace

Result<strict::Value> send_graphql(const std::string& token, std::string_view query, const json& variables,
                                   std::string_view prefix) {
  json body = json::object();
  body["query"] = std::string(query);
  body["variables"] = variables;
  http::Request request = github_request("POST", "/graphql", token);
  request.json_body(body);

  DRAVELO_ASSIGN_OR_RETURN(auto response, send_detailed_write(request, prefix));
  auto bytes = response.bytes();
  if (!bytes.ok()) return std::move(bytes).take_error();
  auto root = strict::parse(*bytes);
  if (!root.ok()) return err(std::string(http::kDecodeError));

  try {
    strict::ObjectReader r(*root);
    // GitHub answers a refused mutation with status 200, an "errors" list and
    // a null result, so the errors are looked at before the data.
    auto errors = r.opt_list("errors", read_graphql_error).value_or(std::vector<GraphqlError>{});
    if (!errors.empty()) {
      std::string detail;
      bool forbidden = false;
      for (size_t i = 0; i < errors.size(); ++i) {
        // Messages stop being added once the text is past the limit, but the loop runs on to look
        // for FORBIDDEN. Three messages of 150 bytes give 150, then 302, so the third is left out
        // and the cut below brings 302 down to 280.
        if (detail.size() <= kErrorDetailLimit) {
          if (i > 0) detail += "; ";
          detail += errors[i].message.value_or("GitHub reported an error without a message");
        }
        if (errors[i].type == "FORBIDDEN") forbidden = true;
      }
      std::string text = std::string(prefix) + ": " + cut_error_detail(detail);
      // Added after the cut, so a long detail cannot push the advice out.
      if (forbidden) text += k403Advice;
      return err(text);
    }
    const strict::Value* data = r.opt_any("data");
    if (!data || data->is_null()) return err(std::string(http::kDecodeError));
    return *data;
  } catch (const DecodeError&) {
    return err(std::string(http::kDecodeError));
  }
}

}  // namespace dravelo::github
