#pragma once
// The ai family: provider keys, model lists, the connection test and
// commit-message generation.
#include <string>
#include <vector>

#include "git_service/status.hpp"
#include "lib/router.hpp"

namespace dravelo::ai {

CommandResult ai_set_api_key(Call& c);
CommandResult ai_has_api_key(Call& c);
CommandResult ai_list_models(Call& c);
CommandResult ai_test_connection(Call& c);
CommandResult ai_generate_commit_message(Call& c);

// The opencode model list from the provider's ids: those containing "free",
// with the default model first unless it is among them already.
std::vector<std::string> free_models_with_default(const std::vector<std::string>& ids);

// The longest beginning of `text` of at most `limit` bytes that does not
// split a UTF-8 character.
std::string cut_at_char_boundary(const std::string& text, size_t limit);

}  // namespace dravelo::ai
