#include "support/json.hpp"

namespace dravelo {

std::string dump_json(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }
std::string dump_json(const ojson& v) { return v.dump(-1, ' ', false, ojson::error_handler_t::replace); }
std::string dump_pretty(const json& v) { return v.dump(2, ' ', false, json::error_handler_t::replace); }
std::string dump_pretty(const ojson& v) { return v.dump(2, ' ', false, ojson::error_handler_t::replace); }

std::string json_too_deep_text(size_t limit) {
  return "JSON is nested deeper than " + std::to_string(limit) + " levels";
}

bool json_depth_within(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped character cannot end the string
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

namespace {

template <class J>
Result<J> parse_bounded(std::string_view text) {
  if (!json_depth_within(text)) return err(json_too_deep_text());
  try {
    return J::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

}  // namespace

Result<json> parse_json_bounded(std::string_view text) { return parse_bounded<json>(text); }
Result<ojson> parse_ojson_bounded(std::string_view text) { return parse_bounded<ojson>(text); }

}  // namespace dravelo
