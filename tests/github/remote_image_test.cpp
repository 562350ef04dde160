// Images of web hosts fetched for the page: only http(s), only image types the
// web view draws, bounded in size, sent without cookie, referrer or credential.
#include <gtest/gtest.h>

#include "github_fixture.hpp"
#include "support/text.hpp"

using namespace dravelo;
using namespace dravelo::testing;

namespace {

class RemoteImageTest : public GithubTest {};

const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

TEST_F(RemoteImageTest, AnswersTheImageAsItsTypeAndBytes) {
  // A type with parameters and in upper case, after a redirect.
  server.on("GET", "/old.png", FakeReply::redirect(302, "/x.png"));
  server.on("GET", "/x.png", FakeReply::text(200, kPng, "Image/PNG; charset=binary"));
  sign_in();
  Answer a = invoke("web_fetch_image", {{"url", server.base_url() + "/old.png?u=42"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, json({{"mime", "image/png"}, {"base64", base64_encode(kPng)}}));
  for (const auto& r : server.requests()) {
    EXPECT_FALSE(r.has_header("cookie"));
    EXPECT_FALSE(r.has_header("referer"));
    // The GitHub token is never sent to an image's host.
    EXPECT_FALSE(r.has_header("authorization"));
  }
  EXPECT_EQ(server.requests().front().target, "/old.png?u=42");
}

TEST_F(RemoteImageTest, RefusesWhatIsNotAWebImage) {
  server.on("GET", "/page", FakeReply::text(200, "<script>alert(1)</script>", "text/html"));
  server.on("GET", "/untyped", FakeReply::text(200, kPng, ""));
  server.on("GET", "/gone.png", FakeReply::text(404, "no"));
  server.on("GET", "/huge.png", FakeReply::text(200, std::string(10 * 1024 * 1024 + 1, 'x'), "image/png"));
  struct Case {
    std::string url;
    std::string error;
  } cases[] = {
      {server.base_url() + "/page", "Not an image: text/html"},
      {server.base_url() + "/gone.png", "The image was not sent: 404 Not Found"},
      {server.base_url() + "/huge.png", "The image is larger than 10 MB"},
      {"file:///etc/passwd", "Only http(s) images can be shown"},
      {"dravelo-ui://app/index.html", "Only http(s) images can be shown"},
      {"https:host.example/x.png", "Only http(s) images can be shown"},
      {"", "Only http(s) images can be shown"},
  };
  for (const auto& c : cases) {
    Answer a = invoke("web_fetch_image", {{"url", c.url}});
    EXPECT_FALSE(a.ok) << c.url;
    EXPECT_EQ(a.error, c.error) << c.url;
  }
  Answer untyped = invoke("web_fetch_image", {{"url", server.base_url() + "/untyped"}});
  EXPECT_FALSE(untyped.ok);
  EXPECT_EQ(untyped.error.rfind("Not an image: ", 0), 0u) << untyped.error;
}

}  // namespace
