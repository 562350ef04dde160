#pragma once
// Finding the Git program and running it. Every Git child of the host goes
// through here: an argument vector (never a shell), no terminal, stdin from
// /dev/null, GIT_TERMINAL_PROMPT=0, no editor, both outputs captured whole.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git_service/git_context.hpp"
#include "platform/process.hpp"
#include "support/result.hpp"

namespace dravelo {

// Answered when no Git is on PATH and no shipped copy exists.
inline constexpr const char* kGitNotFoundText = "Git not found. Install Git or bundle it with the program.";

// What a finished Git child left behind. The status is not judged here; each
// caller decides what it means.
struct GitOutput {
  std::string out;        // standard output, raw bytes
  std::string err;        // standard error, raw bytes
  int status = -1;        // exit status; -1 when the child was killed by a signal
  bool c_locale = false;  // run in the C locale, so its messages can be classified

  // Standard output read past GitRunOptions::keep_output and not kept: its
  // length, its line feeds, and whether the output ended in one.
  size_t dropped_bytes = 0;
  size_t dropped_newlines = 0;
  bool dropped_ends_in_newline = false;
  // Standard error is kept to its first and last kKeptErrorEnds bytes; what
  // lay between (a hook that printed megabytes) is replaced by one line
  // saying how much was left out, which ends at `err_tail_at`; the head
  // kept before it is `err_head_bytes` long.
  size_t err_dropped_bytes = 0;
  size_t err_head_bytes = 0;
  size_t err_tail_at = 0;

  bool ok() const { return status == 0; }
  // Standard output as text, every byte kept (bytes_to_text).
  std::string text() const;
  // The same, trimmed of white space at both ends (single values).
  std::string trimmed_text() const;
  // The same without the line end Git writes after a one-line answer, and
  // nothing else: a name Git prints (a branch, a remote) is kept whole,
  // whatever white space it ends in.
  std::string line_text() const;
  // Standard error as text and trimmed: the usual error text. Paths in it
  // read as the user knows them (see as_user_paths).
  std::string error_text() const;
  // Standard error as text, not trimmed, paths as above.
  std::string raw_error_text() const;
  // Whether Git stopped because it tried to start an editor (see
  // kRefusedEditorLine).
  bool wanted_editor() const;
};

// What the editor and sequence editor of every Git child print on standard
// error before they fail, so Git gives up at once where it would have waited
// for someone to edit a text.
inline constexpr const char* kRefusedEditorLine = "dravelo: no editor is opened for Git";
// The error of a run that wanted an editor, for commands with nothing more
// precise to say.
inline constexpr const char* kEditorRefusedText =
    "Git stopped because it wanted to open a text editor, which is not done from this window; nothing was "
    "edited. Run the command in the terminal to edit the text there.";

// The path of the Git program: the stored answer, else the first git on PATH
// (searched in-process, absolute entries only), else the first existing
// shipped or per-user copy. A found path is kept for the life of the process;
// a failed search stores nothing, so the next call searches again.
// Lock order: the extra-candidates lock may be held while the resolved-path
// lock is taken, never the reverse; no lock is held while a child runs.
Result<std::filesystem::path> resolve_git_path(GitContext& git);

// The fixed process set-up of a Git child: the arguments one by one, each
// turned back into the bytes it carries (text_to_bytes), the working folder,
// GIT_TERMINAL_PROMPT=0 over the inherited environment, commit messages and
// log output in UTF-8 whatever the user's i18n settings, no terminal (own
// session, stdin from /dev/null), no editor (see kRefusedEditorLine), and
// none of the inherited variables that name another repository or index
// (GIT_DIR, GIT_WORK_TREE, GIT_INDEX_FILE, ...). Callers that need stdin or
// extra variables adjust the returned spec before running it; stdin given as
// text goes through text_to_bytes too.
platform::ProcessSpec git_process_spec(const std::filesystem::path& git, std::vector<std::string> args,
                                       const std::filesystem::path& cwd);

// Adds one configuration value to a Git child's environment
// (GIT_CONFIG_KEY_<n>/GIT_CONFIG_VALUE_<n>): it wins over every
// configuration file.
void add_git_config(platform::ProcessSpec& spec, const char* key, const char* value);

// Pins the settings that change the form of patches, logs and paths in
// Git's output, so what the host parses or applies is Git's plain output
// whatever the user keeps in their configuration: no colour, "a/" and "b/"
// prefixes, paths relative to the top level and not quoted for non-ASCII
// bytes, renames (not copies) detected, no signature lines in a log, no
// split index written by a run on a scratch index, three lines of context
// around each change, the root commit's patch shown, and a submodule as its
// commit line. An external diff tool and
// textconv drivers cannot be turned off here: diff runs pass
// kNoExternalDiff (and kNoTextconv where the patch may be applied).
void pin_plain_output(platform::ProcessSpec& spec);
inline constexpr const char* kNoExternalDiff = "--no-ext-diff";
inline constexpr const char* kNoTextconv = "--no-textconv";

// How one Git child is run, beyond the fixed set-up.
struct GitRunOptions {
  // Git's messages in the C locale (LC_ALL=C, no LANGUAGE): for runs whose
  // text the host parses or matches. Runs whose messages are only shown keep
  // the user's language.
  bool c_locale = false;
  // A query that changes nothing: Git takes no optional locks
  // (GIT_OPTIONAL_LOCKS=0) and a diff does not refresh the index, so a read
  // never holds index.lock while the user stages, nor writes the index.
  bool read_only = false;
  // Talks to a remote. A remote that stops answering ends the run after
  // about network_stall_limit(), told apart from local work (hooks, filters,
  // a server's hooks), which runs as long as it takes: Git's own transports
  // watch the connection (HTTP: at least a byte a second over the limit;
  // SSH: the connection and the server's answers to keep-alive probes,
  // unless the user chose their own SSH command), and their failure is
  // answered with stall_text(), of kind Stalled.
  bool network = false;
  // The most of standard output kept; the rest is still read (Git runs to
  // its end) but only measured.
  size_t keep_output = size_t(1) << 30;
  // The output may run to megabytes (a patch): Git gets a roomier pipe.
  bool large_output = false;
  // Output that is parsed or applied: see pin_plain_output.
  bool plain_output = false;
  // When not empty, the index file Git reads and writes instead of the
  // repository's own (GIT_INDEX_FILE).
  std::string_view index_file = {};
  // The commits this run makes again from existing ones (a rebase's) keep
  // their messages byte for byte: commit.cleanup is pinned to "verbatim".
  bool verbatim_messages = false;
  // When not empty, a "NAME=value" entry added to the environment of Git and
  // of every process it starts (hooks): what a later run looks for to tell
  // whether they still run.
  std::string_view environment_entry = {};
  // When not empty, the bytes written to Git's standard input (then
  // closed); else its standard input is /dev/null.
  std::string_view input = {};
  // Set from another thread to stop the run: Git gets SIGTERM (and its
  // hooks with it), so that it removes its lock files and half-made work,
  // and SIGKILL only after git_stop_grace(). The run then fails with
  // kStoppedText, of kind Stopped. It must outlive the run.
  const std::atomic<bool>* stop_request = nullptr;
  // Ends a run that takes longer than this, as a stop request ends it: for a
  // question whose answer the caller can do without. The run then fails
  // with kNoAnswerInTimeText, of kind Stalled.
  std::optional<std::chrono::milliseconds> time_limit = std::nullopt;
};

// The error of a run stopped through GitRunOptions::stop_request.
inline constexpr const char* kStoppedText = "Git was stopped.";
// The error of a run ended by GitRunOptions::time_limit.
inline constexpr const char* kNoAnswerInTimeText = "Git did not answer in time.";

// Makes a network run's SSH connections watched for a server that stops
// answering (see GitRunOptions::network): GIT_SSH names a wrapper of ssh
// with keep-alive options. A user's own choice (GIT_SSH_COMMAND, GIT_SSH,
// core.sshCommand) is left as it is.
void watch_ssh_connection(platform::ProcessSpec& spec);

// Finds Git and runs it to completion. Fails when Git is not found
// (kGitNotFoundText), when the working folder does not exist
// ("Repository folder not found: <path>"), when Git cannot be started
// ("Failed to run git: <OS text>") and when a network run stalls
// (stall_text(), of kind Stalled).
Result<GitOutput> run_git(GitContext& git, std::vector<std::string> args, const std::filesystem::path& cwd,
                          const GitRunOptions& options = {});

// How long a remote may stop answering before a network run ends; one
// minute unless changed. Git's transports count in whole seconds: the limit
// used is network_stall_seconds(), at least one second.
std::chrono::milliseconds network_stall_limit();
void set_network_stall_limit(std::chrono::milliseconds limit);
std::chrono::seconds network_stall_seconds();
// The error of a network run whose remote stopped answering.
std::string stall_text(std::chrono::milliseconds limit);
// Whether Git's error output says that its transport gave up on a remote
// that stopped answering (curl's low-speed limit, SSH's connection and
// keep-alive time-outs).
bool is_transport_stall(std::string_view err);

// How long a stopped Git run has to clean up before it is killed; ten
// seconds unless changed.
std::chrono::milliseconds git_stop_grace();
void set_git_stop_grace(std::chrono::milliseconds grace);

// Git's output text rid of progress meters: each line keeps only what
// follows its last carriage return, and blank lines and progress displays
// (is_progress_line) go.
std::string without_progress(std::string_view text);

// How much of a Git child's standard error is kept at each end.
inline constexpr size_t kKeptErrorEnds = size_t(1) << 20;

// The most of a run's printed text answered (printed_text): its end is kept.
inline constexpr size_t kPrintedTextLimit = size_t(64) << 10;

// What a run printed, as a terminal would have shown it to the user: its
// error output (Git's hints and warnings, what its hooks printed, a
// server's "remote:" lines), then its standard output (Git's report), each
// rid of progress meters and blank lines, paths as the user knows them.
// Past kPrintedTextLimit only the end is kept, from the start of a line,
// after a first line saying how much was left out.
std::string printed_text(const GitOutput& out);

// `text` kept to its last `limit` bytes, cut at the start of a line where
// one lies in them (else at a character), after a line saying how much was
// left out; `dropped` bytes already left out before `text` are counted too.
std::string printed_end(std::string text, size_t limit, size_t dropped = 0);

// Whether a line, as it stands once its meter updates are gone, is one of
// Git's progress displays, its own or the remote's ("remote: "):
// "<title>: <count>[, ...]" or "<title>: <percent>% (<n>/<total>)[, ...]"
// ("Enumerating objects: 5, done.", "Receiving objects: 100% (3/3), done."),
// and the pack summaries "Total <n> (delta <n>)..." and "Delta compression
// using up to <n> threads".
bool is_progress_line(std::string_view line);

// Git's message text with the literal-pathspec magic the host puts before
// file names (":(literal)") taken out where Git quotes such a name, so the
// message names the file as the user knows it.
std::string as_user_paths(std::string text);

// The shipped-Git candidates searched after PATH, from the resource folder and
// the executable's folder (either may be unknown). Replaces the stored list.
void set_shipped_git_candidates(GitContext& git, const std::optional<std::filesystem::path>& resource_dir,
                                const std::optional<std::filesystem::path>& exe_dir);

}  // namespace dravelo
