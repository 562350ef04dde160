/*
 * Checks the GitHub helpers that need no server: building one-line messages from a status and a
 * response body, percent-encoding for queries and paths, case mapping for matching, and the search
 * for the gh executable. Most tests are tables of input and exact output, so a change of wording,
 * cut length or encoding shows up as a failed row. The locator test differs: it changes the
 * process-wide PATH and keeps one session whose cached path carries over, so its steps depend on
 * their order.
 */
#include <gtest/gtest.h>

#include "gh_service/gh_locator.hpp"
#include "gh_service/github_api.hpp"
#include "gh_service/text_case.hpp"
#include "support/temp_dir.hpp"

#include <sys/stat.h>

#include <cstdlib>

using namespace dravelo;
using namespace dravelo::github;

// The detail is chosen in order: a string "message" from a JSON object, else the trimmed raw body,
// else the status text when only whitespace is left. An empty message still counts as a message,
// so {"message":""} gives "P: " and not "P: 500 Internal Server Error". The advice follows both
// 403 rows, whichever source the detail came from.
TEST(GithubFrame, WriteErrorMessage) {
  const std::string advice = ". If this persists, sign out and sign in again to refresh GitHub permissions.";
  // The limit is 280 bytes, so 300 x's keep 280 and gain an ellipsis. In split_char a cut at 280
  // would halve a two-byte character, so it falls back to 279 and the result stays valid UTF-8.
  const std::string long_ascii(300, 'x');
  // 279 ASCII bytes, then "é" across bytes 280 and 281.
  const std::string split_char = std::string(279, 'a') + "\xC3\xA9" + "tail";
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {422, R"({"message":"Validation Failed","errors":[{"code":"custom"}]})", "P: Validation Failed"},
      {403, R"({"message":"Validation Failed"})", "P: Validation Failed" + advice},
      {409, "", "P: 409 Conflict"},
      {403, "  \n\t ", "P: 403 Forbidden" + advice},
      {500, "  plain failure  ", "P: plain failure"},
      {500, long_ascii, "P: " + std::string(280, 'x') + "\u2026"},
      {500, split_char, "P: " + std::string(279, 'a') + "\u2026"},
      {500, R"({"message":""})", "P: "},
      {500, R"({"message":42})", R"(P: {"message":42})"},
      {500, R"(["message"])", R"(P: ["message"])"},
      {500, std::string(R"({"message":")") + std::string(400, 'm') + "\"}", "P: " + std::string(280, 'm') + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(github_write_error_message("P", c.status, c.body), c.expected) << c.body;
}

// The three builders treat the same body differently. Read and refused-write messages start with
// the status text and drop a detail that only repeats it, with or without the code and in either
// case: "not found" on a 404 adds nothing. The write message has no status in front, so it keeps
// that detail.
TEST(GithubFrame, ErrorDetailsAreDecodedCutAndSaidOnce) {
  // One mebibyte of text, used both as a JSON message and as a raw body. The cut applies to both,
  // but the read message leaves a raw non-JSON body out altogether.
  const std::string huge(1 << 20, 'm');
  const std::string cut = std::string(280, 'm') + "\u2026";
  const std::string escaped = R"({"message":"a \"quote\"\nand caf\u00e9"})";
  const std::string decoded = "a \"quote\"\nand caf\u00e9";
  // Entries of "errors" follow the message, joined by "; ". An object gives its "message" and a
  // string gives itself, while {"code":"invalid"} has no text and is skipped.
  const std::string listed = R"({"message":"Validation Failed","errors":[{"resource":"PullRequest","code":"custom",)"
                             R"("message":"A pull request already exists for o:f."},"second",{"code":"invalid"}]})";
  struct Case {
    int status;
    std::string body;
    std::string read, refused_write, write;
  } cases[] = {
      {422, json{{"message", huge}}.dump(), "R422 Unprocessable Entity: " + cut, "W422 Unprocessable Entity: " + cut,
       "P: " + cut},
      {422, huge, "R422 Unprocessable Entity", "W422 Unprocessable Entity: " + cut, "P: " + cut},
      {422, escaped, "R422 Unprocessable Entity: " + decoded, "W422 Unprocessable Entity: " + decoded, "P: " + decoded},
      {404, R"({"message":"404 Not Found"})", "R404 Not Found", "W404 Not Found", "P: 404 Not Found"},
      {404, R"({"message":"not found"})", "R404 Not Found", "W404 Not Found", "P: not found"},
      {404, "404 Not Found", "R404 Not Found", "W404 Not Found", "P: 404 Not Found"},
      {422, listed, "R422 Unprocessable Entity: Validation Failed: A pull request already exists for o:f.; second",
       "W422 Unprocessable Entity: Validation Failed: A pull request already exists for o:f.; second",
       "P: Validation Failed: A pull request already exists for o:f.; second"},
      {422, R"({"message":"Unprocessable Entity","errors":["line must be part of the diff"]})",
       "R422 Unprocessable Entity: line must be part of the diff",
       "W422 Unprocessable Entity: line must be part of the diff",
       "P: Unprocessable Entity: line must be part of the diff"},
      {500, "", "R500 Internal Server Error", "W500 Internal Server Error", "P: 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    // The trace is cut to 80 bytes because one of the bodies is over a mebibyte long.
    SCOPED_TRACE(c.body.substr(0, 80));
    EXPECT_EQ(github_read_error_message("R", c.status, c.body), c.read);
    EXPECT_EQ(github_refused_write_message("W", c.status, c.body), c.refused_write);
    EXPECT_EQ(github_write_error_message("P", c.status, c.body), c.write);
  }
}

TEST(GithubFrame, QueryAndPathEncoding) {
  // Query values use form encoding, where a space becomes "+". A literal "+" therefore has to
  // become %2B, or it would be read back as a space.
  EXPECT_EQ(encode_query_component("created:>2024-01-01 stars:>10"), "created%3A%3E2024-01-01+stars%3A%3E10");
  EXPECT_EQ(encode_query_component("\u00e9"), "%C3%A9");
  EXPECT_EQ(encode_query_component("a-b.c_d~e"), "a-b.c_d~e");
  EXPECT_EQ(encode_query_component(""), "");
  EXPECT_EQ(encode_query_component("a+b&c=d/e"), "a%2Bb%26c%3Dd%2Fe");

  // In a path a space is %20, and "/" is escaped so that a value cannot add a segment. Dots stay
  // inside a longer name but are escaped when they are the whole segment, where a URL would read
  // them as the current or parent directory.
  EXPECT_EQ(encode_path_segment("octo-cat.tools_1"), "octo-cat.tools_1");
  EXPECT_EQ(encode_path_segment("a/b"), "a%2Fb");
  EXPECT_EQ(encode_path_segment("x y?z#%"), "x%20y%3Fz%23%25");
  EXPECT_EQ(encode_path_segment(".."), "%2E%2E");
  EXPECT_EQ(encode_path_segment("."), "%2E");
}

// The mapping follows Unicode, so some non-ASCII letters land on ASCII words: long s becomes S,
// dotless i becomes I, the single "fi" ligature becomes the two letters FI, and the Kelvin sign
// becomes k. An accented letter keeps its accent and so does not match the plain word.
TEST(GithubFrame, CaseMappingForMatchingAsciiWords) {
  EXPECT_EQ(upper_for_match("request_changes"), "REQUEST_CHANGES");
  EXPECT_EQ(upper_for_match("reque\u017Ft_change\u017F"), "REQUEST_CHANGES");
  EXPECT_EQ(upper_for_match("r\u0131ght"), "RIGHT");
  EXPECT_EQ(upper_for_match("\uFB01le"), "FILE");
  EXPECT_NE(upper_for_match("l\u00e9ft"), "LEFT");
  EXPECT_EQ(lower_for_match("SQUASH"), "squash");
  EXPECT_EQ(lower_for_match("\u212Aeep"), "keep");
  EXPECT_NE(lower_for_match("MERG\u00c9"), "merge");
}

TEST(GhLocator, FindsTheFirstGhOnThePathAndCachesOnlySuccess) {
  dravelo::testing::TempDir dir;
  auto a = dir / "a";
  auto b = dir / "b";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  auto make_gh = [](const std::filesystem::path& folder) {
    dravelo::testing::write_text(folder / "gh", "#!/bin/sh\n");
    ::chmod((folder / "gh").c_str(), 0755);
  };
  // Copied into a string because the pointer from getenv may stop being valid once setenv changes
  // the variable.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (a.string() + ":relative:" + b.string()).c_str(), 1);

  GitHubSession session;
  auto missing = resolve_gh_path(session);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "GitHub CLI (gh) not found. Install from https://cli.github.com");
  // A failed search leaves the session's path empty, which is what lets the next call search again
  // and find the new file.
  EXPECT_FALSE(session.gh_path.get().has_value());

  make_gh(b);  // installed after a failed search
  auto found = resolve_gh_path(session);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, b / "gh");

  make_gh(a);  // earlier on the path, but the cache holds the first answer
  // This function takes no session, so it searches afresh and sees the newer file.
  EXPECT_EQ(*find_gh_on_path(), a / "gh");
  EXPECT_EQ(*resolve_gh_path(session), b / "gh");

  ::setenv("PATH", old_path.c_str(), 1);
}
