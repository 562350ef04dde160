/*
 * Binds the names of the AI commands to their handlers in the command table, each with the Sync
 * shape; the handlers do the work.
 */
#include "commands/ai/ai_commands.hpp"
#include "lib/router.hpp"

namespace dravelo {

void register_ai_commands(CommandTable& table) {
  table.add("ai_set_api_key", Shape::Sync, ai::ai_set_api_key);
  table.add("ai_has_api_key", Shape::Sync, ai::ai_has_api_key);
  table.add("ai_list_models", Shape::Sync, ai::ai_list_models);
  table.add("ai_generate_commit_message", Shape::Sync, ai::ai_generate_commit_message);
  table.add("ai_test_connection", Shape::Sync, ai::ai_test_connection);
}

}  // namespace dravelo
