#include "support/json.hpp"

#include <limits>

namespace dravelo {

std::string dump_json(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }
std::string dump_json(const ojson& v) { return v.dump(-1, ' ', false, ojson::error_handler_t::replace); }
std::string dump_pretty(const json& v) { return v.dump(2, ' ', false, json::error_handler_t::replace); }
std::string dump_pretty(const ojson& v) { return v.dump(2, ' ', false, ojson::error_handler_t::replace); }

std::string json_too_deep_text(size_t limit) {
  return "JSON is nested deeper than " + std::to_string(limit) + " levels";
}

namespace {

enum class JsonScan { Within, TooDeep, TooManyValues };

// One pass over JSON text that builds nothing: how deep its arrays and
// objects nest and how many values it holds (an opening bracket or a comma
// starts one), stopping at the first bound passed. Brackets and commas inside
// strings are skipped.
JsonScan scan_json(std::string_view text, size_t max_depth, size_t max_values) {
  size_t depth = 0;
  size_t values = 1;  // the root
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
      if (++depth > max_depth) return JsonScan::TooDeep;
      if (++values > max_values) return JsonScan::TooManyValues;
    } else if (c == ',') {
      if (++values > max_values) return JsonScan::TooManyValues;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return JsonScan::Within;
}

}  // namespace

bool json_depth_within(std::string_view text, size_t limit) {
  return scan_json(text, limit, std::numeric_limits<size_t>::max()) == JsonScan::Within;
}

std::string json_too_many_values_text(size_t limit) {
  return "JSON holds more than " + std::to_string(limit) + " values";
}

Status check_json_bounds(std::string_view text, size_t max_values) {
  switch (scan_json(text, kMaxJsonDepth, max_values)) {
    case JsonScan::TooDeep: return err(json_too_deep_text());
    case JsonScan::TooManyValues: return err(json_too_many_values_text(max_values));
    case JsonScan::Within: break;
  }
  return ok_status();
}

namespace {

template <class J>
Result<J> parse_bounded(std::string_view text, size_t max_values) {
  DRAVELO_TRY(check_json_bounds(text, max_values));
  try {
    return J::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

}  // namespace

Result<json> parse_json_bounded(std::string_view text, size_t max_values) {
  return parse_bounded<json>(text, max_values);
}
Result<ojson> parse_ojson_bounded(std::string_view text, size_t max_values) {
  return parse_bounded<ojson>(text, max_values);
}

}  // namespace dravelo
