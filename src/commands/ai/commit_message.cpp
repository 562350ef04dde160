// Commit-message generation: the working tree's status and diff excerpts,
// within a byte budget, sent to the provider's chat-completions API.
#include <optional>

#include "commands/ai/ai_commands.hpp"
#include "commands/ai/ai_provider.hpp"
#include "git_service/diff.hpp"
#include "lib/path_guard.hpp"
#include "support/text.hpp"

namespace dravelo::ai {

namespace {

// Counts patch bytes over all files together; the "--- path ---" headers and the file lists come
// on top of it.
constexpr size_t kExcerptBudget = 10000;
// Limits excerpts only: context_text still names and counts every untracked file.
constexpr size_t kUntrackedExcerpts = 5;

struct DiffTarget {
  std::string path;
  DiffKind kind;
};

// The order decides who gets the budget, because diff_excerpts spends it from front to back:
// staged patches first, untracked files with what is left. A path that is both staged and unstaged
// appears twice, once for each kind of diff.
std::vector<DiffTarget> collect_diff_targets(const GitStatusSummary& status) {
  std::vector<DiffTarget> out;
  for (const auto& p : status.staged) out.push_back({p, DiffKind::Staged});
  for (const auto& p : status.unstaged) out.push_back({p, DiffKind::Unstaged});
  for (size_t i = 0; i < status.untracked.size() && i < kUntrackedExcerpts; ++i)
    out.push_back({status.untracked[i], DiffKind::Untracked});
  return out;
}

// Gives each path its own bullet below the title. An empty list would leave a bare bullet, so
// context_text calls this only for lists that have entries.
std::string path_list(const char* title, const std::vector<std::string>& paths) {
  std::string s = std::string(title) + "\n  - ";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i) s += "\n  - ";
    s += paths[i];
  }
  return s;
}

// Spends one budget across all targets. With 10000 bytes, a first patch of 7000 leaves 3000; a
// second of 4000 is then cut to at most 3000 and the loop ends at the next target.
std::string diff_excerpts(GitContext& git, const std::filesystem::path& repo, const GitStatusSummary& status) {
  std::string text;
  size_t budget = kExcerptBudget;
  for (const auto& target : collect_diff_targets(status)) {
    if (budget == 0) break;
    // An untracked file is read from disk: one leading out of the
    // repository is left out.
    if (target.kind == DiffKind::Untracked && !resolve_repo_path(repo.string(), target.path).ok()) continue;
    auto patch = git_diff_file(git, repo, target.path, target.kind, false);
    // A diff that fails, is binary or is empty is passed over without using budget, so one
    // unreadable file does not stop the message.
    if (!patch.ok() || patch->is_binary || patch->patch.empty()) continue;
    std::string excerpt;
    if (patch->patch.size() > budget) {
      excerpt = cut_at_char_boundary(patch->patch, budget);
      // Set to zero even if the cut fell a few bytes short of the limit, so that no tiny scrap of
      // the next file follows.
      budget = 0;
    } else {
      excerpt = patch->patch;
      budget -= excerpt.size();
    }
    text += "\n--- " + target.path + " ---\n" + excerpt;
  }
  return text;
}

// The counts are written even when they are zero, while lists and excerpts appear only when they
// have content. The lists are not shortened here, so the provider learns of files whose patches
// did not fit.
std::string context_text(const GitStatusSummary& status, const std::string& excerpts) {
  std::string s = "Branch: " + status.branch + "\nStaged: " + std::to_string(status.staged.size()) +
                  "\nUnstaged: " + std::to_string(status.unstaged.size()) +
                  "\nUntracked: " + std::to_string(status.untracked.size());
  if (!status.staged.empty()) s += "\n\n" + path_list("Staged files:", status.staged);
  if (!status.unstaged.empty()) s += "\n\n" + path_list("Unstaged files:", status.unstaged);
  if (!status.untracked.empty()) s += "\n\n" + path_list("Untracked files:", status.untracked);
  if (!excerpts.empty()) s += "\n\nDiff excerpts:" + excerpts;
  return s;
}

// The first choice's content; nothing when there is no choice or no content.
std::optional<std::string> read_reply(const strict::Value& v) {
  strict::ObjectReader r(v);
  auto contents = r.list("choices", [](const strict::Value& choice) {
    strict::ObjectReader cr(choice);
    return cr.record("message", [](const strict::Value& message) {
      strict::ObjectReader mr(message);
      return mr.opt_text("content");
    });
  });
  // front() on an empty list is undefined, so a reply without choices leaves here as "nothing".
  if (contents.empty()) return std::nullopt;
  return contents.front();
}

}  // namespace

// Cuts to at most `limit` bytes without splitting a UTF-8 character: bytes of the form 10xxxxxx
// continue a character, so the cut moves back to the byte that starts it. For "a" followed by a
// two-byte character and limit 2, text[2] is a continuation byte, n drops to 1 and "a" is
// returned.
std::string cut_at_char_boundary(const std::string& text, size_t limit) {
  // Past this check `limit` is below the size, so text[n] in the loop stays inside the text.
  if (text.size() <= limit) return text;
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

namespace {

// Each step returns its own error at once, so nothing is sent unless the path, the status and the
// base URL are all good. Errors may still hold the key; the caller masks them.
CommandResult generate_commit_message(AppState& state, const Settings& settings, const std::string& provider,
                                      const std::string& key, const std::string& path, const std::string& style) {
  DRAVELO_ASSIGN_OR_RETURN(std::string repo, validate_user_path(path));
  DRAVELO_ASSIGN_OR_RETURN(GitStatusSummary status, git_status(state.git, repo));
  // Names and patches carry bytes that are not UTF-8; the provider reads them
  // as an editor would show them.
  std::string context = carried_text_shown(context_text(status, diff_excerpts(state.git, repo, status)));

  std::string system_message =
      "You write git commit messages. Reply with only the commit message text (subject + "
      "optional body). Prefer " +
      style + " style. No quotes or markdown fences.";
  std::string user_message = "Repository changes:\n\n" + context + "\n\nWrite a commit message for these changes.";
  std::string model = settings.ai_model;
  // Trimming only decides whether the setting is blank; a model name that is not blank is sent as
  // stored.
  if (trim(model).empty()) model = provider == "kilo" ? kDefaultKiloModel : kDefaultOpencodeModel;
  DRAVELO_ASSIGN_OR_RETURN(std::string base, provider_base_url(provider, settings));

  json body = {{"max_tokens", 400},
               {"messages", json::array({json{{"content", system_message}, {"role", "system"}},
                                         json{{"content", user_message}, {"role", "user"}}})},
               {"model", model},
               {"temperature", 0.3}};
  http::Request request = ai_request("POST", base + "/chat/completions", &key);
  request.json_body(body);
  DRAVELO_ASSIGN_OR_RETURN(http::Response response, http::send(request));
  if (!response.success()) {
    auto text = response.text();
    // An error status with an oversized body reports the size; if the body cannot be read for
    // another reason, the status is reported with no text after it.
    if (!text && response.body_too_large()) return err(kReplyTooLarge);
    return err("AI API error " + http::status_text(response.status()) + ": " + (text.ok() ? *text : std::string()));
  }
  auto reply = response.decode(read_reply);
  if (!reply) return reply_error(response, std::move(reply).take_error());
  // No choice, no content and content of white space only all become an empty string here and
  // share the error below.
  std::string message = trim(reply->value_or(""));
  if (message.empty()) return err("AI returned an empty commit message");
  return JsonText(json{{"message", message}});
}

}  // namespace

CommandResult ai_generate_commit_message(Call& c) {
  AppState& state = c.state();
  std::string path = c.args.text("path");
  std::string style = c.args.opt_text("style").value_or("concise conventional commit");

  Settings settings = load_settings(state.app_data_dir);
  DRAVELO_ASSIGN_OR_RETURN(std::string provider, normalize_ai_provider(settings.ai_provider));
  DRAVELO_ASSIGN_OR_RETURN(std::string key, load_ai_api_key(provider));
  // The masking wraps the whole generation, so an error from any step after the key was loaded
  // passes through it.
  return masking_key(generate_commit_message(state, settings, provider, key, path, style), key);
}

}  // namespace dravelo::ai
