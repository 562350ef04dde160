#pragma once
// Keeping secrets out of what commands hand back. `gh` and Git may print the
// GitHub token or an AI key (a status line, a configured URL, an error): the
// developer commands pass every answer, error text and streamed line through
// the same redaction as the diagnostics file, the Git commands their error
// texts (their answers carry the user's files, which are never rewritten;
// only the answers that carry remote addresses or Git's messages about
// them are redacted, of the credentials in addresses).
#include <string>
#include <vector>

#include "lib/app_state.hpp"
#include "lib/router.hpp"

namespace dravelo {

// The secrets this program holds: the GitHub token (in memory and stored)
// and the stored AI keys. A store that cannot be read contributes nothing.
std::vector<std::string> known_secrets(AppState& state);

// Replaces the credentials of every address that carries them: the
// password ("https://alice:S3cret@host/r.git" becomes
// "https://alice:[redacted]@host/r.git"), or the user part when it stands
// alone, where a personal token is usually put ("https://ghp_…@host/r.git"
// becomes "https://[redacted]@host/r.git"), except in SSH addresses, whose
// user ("ssh://git@host/r") is an account name. The rest of the address
// stays.
std::string redact_url_credentials(std::string text);

// Replaces the credentials of every "Authorization:" header in the text
// (Proxy-Authorization too), up to the end of its line or, when the header
// is quoted, its closing quote; the scheme word stays
// ("Authorization: Basic [redacted]").
std::string redact_authorization_headers(std::string text);

// Replaces each known secret, anything shaped like a GitHub token
// ("ghp_…", "gho_…", "github_pat_…", ...), the credentials of every address
// and of every Authorization header with "[redacted]".
std::string redact(std::string text, const std::vector<std::string>& secrets);

// A command's answer with every JSON string (member names too) and the
// error text redacted.
CommandResult redact_answer(CommandResult result, const std::vector<std::string>& secrets);

// Wraps a command so that its answer is redacted before it leaves.
CommandFn redacting(CommandFn fn);

// Wraps a command so that its error text, and only that, is redacted of the
// token held in memory and anything shaped like a GitHub token; the
// credential store is not asked.
CommandFn redacting_errors(CommandFn fn);

}  // namespace dravelo
