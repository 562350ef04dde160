// Images from web hosts that a document names (a README's badge, a screenshot
// in a pull request), fetched when the user asks to see them. The page itself
// loads no image from outside the app: it hands the address here and draws
// what comes back as a data: image. The fetch carries no cookie, no referrer
// and no credential; only http(s) is spoken; the answer must be an image of a
// kind the page draws, no larger than kMaxImageBytes.
#include <array>
#include <string>
#include <string_view>

#include "http/http_client.hpp"
#include "lib/router.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

constexpr size_t kMaxImageBytes = 10 * 1024 * 1024;

// The image types the web view draws in an <img>, scripts never run from one.
constexpr std::array<std::string_view, 9> kImageTypes = {
    "image/png",  "image/jpeg",   "image/gif",
    "image/webp", "image/avif",   "image/svg+xml",
    "image/bmp",  "image/x-icon", "image/vnd.microsoft.icon",
};

// The media type of a Content-Type value, without its parameters, in lower case.
std::string media_type(std::string_view value) { return ascii_lower(trim(value.substr(0, value.find(';')))); }

CommandResult fetch_image(Call& c) {
  std::string url = c.args.text("url");
  std::string scheme = ascii_lower(url.substr(0, url.find(':')));
  if ((scheme != "https" && scheme != "http") || url.find("://") != scheme.size())
    return err("Only http(s) images can be shown");
  http::Request request("GET", url);
  request.header("Accept", "image/*")
      .limits({std::chrono::milliseconds(15000), std::chrono::milliseconds(30000)})
      .max_body_bytes(kMaxImageBytes, "The image is larger than 10 MB");
  DRAVELO_ASSIGN_OR_RETURN(http::Response response, http::send(request));
  if (!response.success()) return err("The image was not sent: " + http::status_text(response.status()));
  std::string type = media_type(response.header("content-type").value_or(""));
  bool image = false;
  for (std::string_view t : kImageTypes) image = image || type == t;
  if (!image) return err("Not an image: " + (type.empty() ? std::string("no content type") : type));
  DRAVELO_ASSIGN_OR_RETURN(std::string bytes, response.bytes());
  return JsonText(json{{"mime", type}, {"base64", base64_encode(bytes)}});
}

}  // namespace

void register_web_commands(CommandTable& table) { table.add("web_fetch_image", Shape::Sync, fetch_image); }

}  // namespace dravelo
