#include "support/json.hpp"

namespace dravelo {

std::string dump_json(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }
std::string dump_json(const ojson& v) { return v.dump(-1, ' ', false, ojson::error_handler_t::replace); }
std::string dump_pretty(const json& v) { return v.dump(2, ' ', false, json::error_handler_t::replace); }
std::string dump_pretty(const ojson& v) { return v.dump(2, ' ', false, ojson::error_handler_t::replace); }

}  // namespace dravelo
