#!/usr/bin/env python3
"""Checks the page's command table (ui/src/bridge/commands.json, written from
ui/src/bridge/commands.ts) against the host:

1. names: every command the page may invoke is routed by the host, and the host
   routes nothing the page does not know of, except the names listed here;
2. arguments: each command's argument keys, whether each is optional, and its
   type agree with what the command's own decoding asks for
   (`dravelo-invoke --list-args`);
3. answers: commands run through the real router on a fixture repository and a
   scratch home answer values of the table's shapes. Commands that need the
   network, a window, the credential store or an outside program are listed
   in SKIPPED with the reason; GitHub is a fixed stand-in on loopback.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Routed by the host but never invoked by the page.
HOST_ONLY = {"app_get_theme"}

SKIPPED = {
    "ai_generate_commit_message": "asks an AI provider over the network",
    "ai_has_api_key": "reads the credential store",
    "ai_set_api_key": "writes the credential store",
    "ai_test_connection": "asks an AI provider over the network",
    "auth_get_token": "reads the credential store",
    "auth_github_device_poll": "asks GitHub over the network",
    "auth_github_device_start": "asks GitHub over the network",
    "auth_logout": "writes the credential store",
    "dev_gh_release_create": "creates a release through gh",
    "dev_gh_repo_fork": "forks through gh",
    "dev_gh_repo_sync": "syncs through gh",
    "dev_gh_run_rerun": "reruns a run through gh",
    "dev_gh_run_watch": "starts a watch that outlives the harness",
    "dev_git_config_edit": "opens a text editor",
    "github_create_pr": "needs a stored GitHub token",
    "github_get_pr": "needs a stored GitHub token",
    "github_list_feed": "needs a stored GitHub token",
    "github_list_labels": "needs a stored GitHub token",
    "github_list_my_repos": "needs a stored GitHub token",
    "github_list_notifications": "needs a stored GitHub token",
    "github_list_review_comments": "needs a stored GitHub token",
    "github_list_reviews": "needs a stored GitHub token",
    "github_mark_notification_read": "needs a stored GitHub token",
    "github_merge_pr": "needs a stored GitHub token",
    "github_pr_diff": "needs a stored GitHub token",
    "github_pr_files": "needs a stored GitHub token",
    "github_submit_review": "needs a stored GitHub token",
    "github_update_pr": "needs a stored GitHub token",
    "dialog_open_directory": "needs the window",
    "dialog_open_file": "needs the window",
    "dialog_save_directory": "needs the window",
    "plugins_install": "downloads the plug-in",
    "plugins_invoke": "needs an installed plug-in and its runtime",
    "screenshot_capture": "needs a display",
    "shell_open_external": "opens the browser",
    "shell_open_terminal": "opens a terminal window",
    "shell_reveal_in_explorer": "opens the file manager",
    "shell_run_tool": "starts an outside program",
    "terminal_resize": "needs a session of the same process",
    "terminal_write": "needs a session of the same process",
    "web_fetch_image": "fetches an image from a web host",
}


# ---- the JSON Schema subset commands.json uses ----

INTEGER_RANGES = {"u16": (0, 65535), "u32": (0, 2**32 - 1), "u64": (0, 2**64 - 1), "i64": (-(2**63), 2**63 - 1)}


def shape_errors(value, schema, where="answer"):
    """The ways `value` differs from `schema`, as readable lines."""
    if "anyOf" in schema:
        for option in schema["anyOf"]:
            if not shape_errors(value, option, where):
                return []
        return [f"{where}: {json.dumps(value)[:200]} matches none of {json.dumps(schema)[:300]}"]
    if "enum" in schema:
        return [] if value in schema["enum"] else [f"{where}: {value!r} is not one of {schema['enum']}"]
    kind = schema.get("type")
    if kind is None:
        return []
    if kind == "string":
        ok = isinstance(value, str)
    elif kind == "boolean":
        ok = isinstance(value, bool)
    elif kind == "null":
        ok = value is None
    elif kind == "integer":
        ok = isinstance(value, int) and not isinstance(value, bool)
        if ok and "format" in schema:
            low, high = INTEGER_RANGES[schema["format"]]
            ok = low <= value <= high
    elif kind == "number":
        ok = isinstance(value, (int, float)) and not isinstance(value, bool)
    elif kind == "array":
        if not isinstance(value, list):
            return [f"{where}: expected an array, got {json.dumps(value)[:200]}"]
        errors = []
        for i, item in enumerate(value):
            errors += shape_errors(item, schema["items"], f"{where}[{i}]")
        return errors
    elif kind == "object":
        if not isinstance(value, dict):
            return [f"{where}: expected an object, got {json.dumps(value)[:200]}"]
        errors = []
        if "properties" not in schema:
            for key, item in value.items():
                errors += shape_errors(item, schema["additionalProperties"], f"{where}.{key}")
            return errors
        for key in schema["required"]:
            if key not in value:
                errors.append(f"{where}: missing member {key}")
        for key, item in value.items():
            if key not in schema["properties"]:
                errors.append(f"{where}: member {key} is not in the table")
            else:
                errors += shape_errors(item, schema["properties"][key], f"{where}.{key}")
        return errors
    else:
        return [f"{where}: unknown schema {schema}"]
    return [] if ok else [f"{where}: expected {kind}{' ' + schema.get('format', '') if 'format' in schema else ''}, got {json.dumps(value)[:200]}"]


# ---- 1 and 2: names and argument keys ----

def kind_matches(host_kind, schema):
    """Whether the decoder's kind ("a string", "u32", ...) is the table's type."""
    if host_kind == "any":
        return schema == {}
    if "anyOf" in schema or "enum" in schema:
        return False
    if host_kind == "a string":
        return schema.get("type") == "string"
    if host_kind == "a boolean":
        return schema.get("type") == "boolean"
    if host_kind == "a sequence":
        return schema.get("type") == "array"
    if host_kind in INTEGER_RANGES:
        return schema.get("type") == "integer" and schema.get("format") == host_kind
    return False


def check_names_and_args(invoke, table):
    failures = []
    host = set(subprocess.run([invoke, "--list-commands"], check=True, capture_output=True, text=True).stdout.split())
    page = set(table)
    missing_in_host = sorted(page - host)
    unknown_to_page = sorted(host - page - HOST_ONLY)
    if missing_in_host:
        failures.append("page invokes commands the host does not route: " + " ".join(missing_in_host))
    if unknown_to_page:
        failures.append("host routes commands the page does not list: " + " ".join(unknown_to_page))
    print(f"host: {len(host)} commands, page: {len(page)} commands")

    decoded = json.loads(subprocess.run([invoke, "--list-args"], check=True, capture_output=True, text=True).stdout)
    for name in sorted(page & host):
        keys = decoded[name]
        if "error" in keys:
            failures.append(f"{name}: its decoding could not be listed: {keys['error']}")
            continue
        schema = table[name]["args"]
        props, required = schema["properties"], set(schema["required"])
        for key in sorted(set(keys) - set(props)):
            failures.append(f"{name}: the host decodes {key!r}, the table does not list it")
        for key in sorted(set(props) - set(keys)):
            failures.append(f"{name}: the table lists {key!r}, the host does not decode it")
        for key in sorted(set(keys) & set(props)):
            host_optional = keys[key]["optional"]
            if host_optional == (key in required):
                failures.append(f"{name}.{key}: the host takes it as {'optional' if host_optional else 'required'}, "
                                f"the table as {'required' if key in required else 'optional'}")
            if not kind_matches(keys[key]["kind"], props[key]):
                failures.append(f"{name}.{key}: the host decodes {keys[key]['kind']}, the table says {json.dumps(props[key])}")
    return failures


# ---- 3: answers on a fixture ----

def git(cwd, *args, env):
    return subprocess.run(["git", *args], cwd=cwd, env=env, check=True, capture_output=True, text=True).stdout.strip()


FAKE_GH = r"""#!/bin/sh
# A stand-in for the GitHub CLI: fixed answers, no network.
case "$1 $2" in
  "--version "*) echo "gh version 2.40.0 (2024-01-01)" ;;
  "auth status") echo "You are not logged into any GitHub hosts." >&2; exit 1 ;;
  "config get") echo "https" ;;
  "config set") ;;
  "config list") printf 'git_protocol=https\neditor=\n' ;;
  "alias list") printf 'co: pr checkout\n' ;;
  "run list") echo '[{"databaseId":42,"status":"completed","conclusion":"success","workflowName":"CI","createdAt":"2024-01-01T00:00:00Z","url":"https://example.invalid/run/42"}]' ;;
  "run view") echo '{"databaseId":42,"status":"completed","conclusion":"failure","workflowName":"CI","displayTitle":"Fix","url":"https://example.invalid/run/42","jobs":[{"name":"build","status":"completed","conclusion":"failure","startedAt":"2024-01-01T00:00:00Z","completedAt":"2024-01-01T00:01:00Z","url":"https://example.invalid/job/1","steps":[{"name":"make","number":1,"status":"completed","conclusion":"failure","startedAt":null,"completedAt":null}]}]}' ;;
  *) echo "unexpected: $*" >&2; exit 1 ;;
esac
"""


GITHUB_REPO = {
    "full_name": "o/r", "html_url": "https://github.invalid/o/r", "description": None, "stargazers_count": 7,
    "forks_count": 1, "language": "C++", "owner": {"login": "o", "avatar_url": "https://avatars.invalid/o"},
    "clone_url": "https://github.invalid/o/r.git", "private": False, "updated_at": "2024-01-01T00:00:00Z",
}
GITHUB_ANSWERS = {
    "/search/repositories": {"total_count": 1, "incomplete_results": False, "items": [GITHUB_REPO]},
    "/repos/o/r/pulls": [{"number": 3, "title": "Fix", "state": "open", "user": {"login": "ada"},
                          "html_url": "https://github.invalid/o/r/pull/3"},
                         {"number": 4, "title": "Orphan", "state": "open", "user": None,
                          "html_url": "https://github.invalid/o/r/pull/4"}],
    "/repos/o/r/actions/runs": {"total_count": 1, "workflow_runs": [
        {"id": 99, "name": "CI", "status": "completed", "conclusion": None, "html_url": "https://github.invalid/run/99",
         "created_at": "2024-01-01T00:00:00Z", "display_title": "Fix", "head_sha": "a" * 40, "head_branch": "main"}]},
}


class FakeGitHub(BaseHTTPRequestHandler):
    """The GitHub REST API on loopback: fixed answers for the commands that need no sign-in."""

    def do_GET(self):
        answer = GITHUB_ANSWERS.get(self.path.split("?")[0])
        body = json.dumps(answer if answer is not None else {"message": "Not Found"}).encode()
        self.send_response(200 if answer is not None else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Fixture:
    def __init__(self, invoke, root, github_base):
        self.invoke = invoke
        self.root = root
        self.home = os.path.join(root, "home")
        self.data = os.path.join(root, "data")
        self.bin = os.path.join(root, "bin")
        for d in (self.home, self.data, self.bin):
            os.makedirs(d)
        with open(os.path.join(self.bin, "gh"), "w") as f:
            f.write(FAKE_GH)
        os.chmod(os.path.join(self.bin, "gh"), 0o755)
        git_dir = os.path.dirname(shutil.which("git"))
        self.env = {
            "HOME": self.home,
            "PATH": self.bin + os.pathsep + git_dir + os.pathsep + "/usr/bin:/bin",
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "GIT_CONFIG_NOSYSTEM": "1",
            "GIT_AUTHOR_NAME": "Ada", "GIT_AUTHOR_EMAIL": "ada@example.invalid",
            "GIT_COMMITTER_NAME": "Ada", "GIT_COMMITTER_EMAIL": "ada@example.invalid",
            "GIT_AUTHOR_DATE": "2024-01-02T03:04:05Z", "GIT_COMMITTER_DATE": "2024-01-02T03:04:05Z",
            "LANG": "C.UTF-8",
            "DRAVELO_TEST_GITHUB_API_BASE": github_base,
            "DRAVELO_TEST_GITHUB_WEB_BASE": github_base,
        }
        with open(os.path.join(self.home, ".gitconfig"), "w") as f:
            f.write("[user]\n\tname = Ada\n")
        self.remote = os.path.join(root, "remote.git")
        self.repo = os.path.join(root, "repo")
        git(root, "init", "-q", "--bare", "-b", "main", self.remote, env=self.env)
        git(root, "init", "-q", "-b", "main", self.repo, env=self.env)
        r = self.repo
        self.write("a.txt", "one\ntwo\nthree\n")
        os.makedirs(os.path.join(r, "src"))
        self.write("src/b.txt", "bee\n")
        git(r, "add", "-A", env=self.env)
        git(r, "commit", "-q", "-m", "first", env=self.env)
        self.write("a.txt", "one\ntwo\nthree\nfour\n")
        git(r, "commit", "-q", "-am", "second", env=self.env)
        git(r, "remote", "add", "origin", "file://" + self.remote, env=self.env)
        git(r, "push", "-q", "-u", "origin", "main", env=self.env)
        git(r, "branch", "merged-topic", env=self.env)
        self.head = git(r, "rev-parse", "HEAD", env=self.env)
        self.first = git(r, "rev-parse", "HEAD~1", env=self.env)

    def write(self, rel, text):
        with open(os.path.join(self.repo, rel), "w") as f:
            f.write(text)

    def run(self, name, args):
        p = subprocess.run([self.invoke, "--data-dir", self.data, name, json.dumps(args)], env=self.env,
                           capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if p.returncode != 0:
            raise RuntimeError(f"{name} {json.dumps(args)} failed: {p.stderr.strip()}")
        # Events raised meanwhile come on stderr as "event <name> <payload>".
        events = []
        for line in p.stderr.splitlines():
            if line.startswith("event "):
                event, _, payload = line[len("event "):].partition(" ")
                events.append((event, json.loads(payload)))
        return json.loads(p.stdout), events


def answer_cases(fx):
    """(command, arguments) in the order they run; each leaves the fixture ready for the next."""
    r = fx.repo
    p = {"path": r}
    out = os.path.join(fx.root, "out")
    os.makedirs(out)
    return [
        ("app_get_settings", {}),
        ("app_set_settings", {"theme": "dark", "aiProvider": "kilo", "sidebarWidth": 300}),
        ("app_set_theme", {"theme": "light"}),
        ("app_save_repos", {"repos": [{"path": r, "pinned": True}, {"path": "/elsewhere"}]}),
        ("app_get_repos", {}),
        ("app_take_pending_action", {}),
        ("app_get_explorer_menu", {}),
        ("app_set_explorer_menu", {"enabled": False}),
        ("app_export_settings", {"dir": out}),
        ("app_import_settings", {"filePath": os.path.join(out, "dravelo-settings-backup.json")}),
        ("app_watch_repo", {"path": None}),
        ("ai_list_models", {}),
        ("dev_export_diagnostics", {"dir": out}),
        ("dev_gh_version", {}),
        ("dev_gh_auth_status", {}),
        ("dev_gh_config_get", {"key": "git_protocol"}),
        ("dev_gh_config_set", {"key": "git_protocol", "value": "ssh"}),
        ("dev_gh_config_list", {}),
        ("dev_gh_alias_list", {}),
        ("dev_gh_run_list", {"repo": "o/r", "limit": 5}),
        ("dev_gh_run_view", {"runId": "42", "repo": "o/r"}),
        ("dev_gh_run_watch_stop", {}),
        ("dev_git_config_set", {"key": "user.name", "value": "Ada", "scope": "local", "path": r}),
        ("dev_git_config_get", {"key": "user.name", "scope": "local", "path": r}),
        ("dev_git_config_get", {"key": "no.such", "scope": "local", "path": r}),
        ("dev_git_config_list", {"scope": "local", "path": r}),
        ("dev_git_config_list", {"scope": "global"}),
        ("fs_list_dir", {"repoPath": r}),
        ("fs_list_dir", {"repoPath": r, "relativePath": "src"}),
        ("fs_write_file", {"repoPath": r, "relativePath": ".gitignore", "content": "*.log\n"}),
        ("fs_read_file", {"repoPath": r, "relativePath": "a.txt"}),
        ("git_gitignore_templates", {}),
        ("git_is_repo", p),
        ("git_get_remote_origin", p),
        ("git_remote_ahead", p),
        ("git_branch_list", p),
        ("git_branch_cleanup_candidates", p),
        ("git_branch_create", {**p, "name": "topic"}),
        ("git_branch_checkout", {**p, "name": "topic"}),
        ("git_branch_checkout", {**p, "name": "main"}),
        ("git_branch_delete", {**p, "name": "merged-topic"}),
        ("git_tag_create", {**p, "name": "v1", "message": "first release"}),
        ("git_tag_create", {**p, "name": "light"}),
        ("git_tag_list", p),
        ("git_tag_delete", {**p, "name": "light"}),
        ("git_log", p),
        ("git_log", {**p, "limit": 1, "walk": ""}),
        ("git_log", {**p, "range": "HEAD~1..HEAD"}),
        ("git_log", {**p, "file": "a.txt"}),
        ("git_show", {**p, "sha": fx.head}),
        ("git_show", {**p, "sha": fx.head, "file": "a.txt"}),
        ("git_blob_content", {**p, "file": "a.txt", "rev": "HEAD"}),
        ("git_blob_content", {**p, "file": "a.txt", "rev": "worktree"}),
        ("git_blob_content", {**p, "file": "missing.txt", "rev": "worktree"}),
        # Changes: one staged, one unstaged, one untracked file.
        ("write", ("a.txt", "one\n2\nthree\nfour\n")),
        ("write", ("src/b.txt", "bee\nbuzz\n")),
        ("write", ("new.txt", "new\n")),
        ("git_add", {**p, "files": ["src/b.txt"]}),
        ("git_status", p),
        ("git_conflict_count", {**p, "file": "a.txt"}),
        ("git_diff", {**p, "file": "a.txt", "kind": "unstaged"}),
        ("git_diff", {**p, "file": "src/b.txt", "kind": "staged"}),
        ("git_diff", {**p, "file": "new.txt", "kind": "untracked", "ignoreWhitespace": True}),
        ("git_blob_content", {**p, "file": "src/b.txt", "rev": ":0"}),
        ("git_reset", {**p, "files": ["src/b.txt"]}),
        ("git_restore", {**p, "files": ["src/b.txt"]}),
        ("git_clean", {**p, "files": ["new.txt"]}),
        ("git_stash_push", {**p, "message": "wip"}),
        ("git_stash_list", p),
        ("git_stash_apply", {**p, "index": 0}),
        ("git_stash_drop", {**p, "index": 0}),
        ("git_restore_all", p),
        ("write", ("a.txt", "one\n2\nthree\nfour\n")),
        ("git_stash_push", p),
        ("git_stash_pop", p),
        ("git_apply_cached", {**p, "patch": "DIFF_OF_A", "mode": "stage"}),
        ("git_commit", {**p, "message": "third", "files": []}),
        ("write", ("src/b.txt", "bee\nbuzz\n")),
        ("git_commit", {**p, "message": "fourth"}),
        ("git_commit_amend", {**p, "message": "fourth, amended"}),
        ("write", ("a.txt", "one\n2\nthree\nfour\nfive\n")),
        ("git_add", p),
        ("git_commit_fixup", {**p, "sha": fx.head}),
        ("git_revert", {**p, "sha": "HEAD_SHA"}),
        ("git_cherry_pick", {**p, "sha": "HEAD~1_SHA"}),
        ("git_push", p),
        ("git_fetch", {**p, "remote": "origin", "refspec": "main"}),
        ("git_pull", p),
        ("git_remote_add", {**p, "name": "mirror", "url": "file://" + fx.remote}),
        ("git_clone", {"url": "file://" + fx.remote, "dir": os.path.join(fx.root, "clones", "copy"), "depth": 1}),
        ("git_clone_cancel", {"dir": os.path.join(fx.root, "clones", "none")}),
        ("plugins_list_installed", {}),
        ("plugins_list_marketplace", {}),
        ("terminal_spawn", {"cwd": fx.root, "cols": 80, "rows": 24, "shell": "cmd"}),
        ("terminal_kill", {"sessionId": "no-such-session"}),
        ("terminal_ack", {"sessionId": "no-such-session", "chars": 1}),
        ("github_request_reviewers", {"owner": "o", "repo": "r", "number": 1, "reviewers": []}),
        ("github_set_pr_labels", {"owner": "o", "repo": "r", "number": 1, "labels": []}),
        ("github_search_repos", {"query": "dravelo"}),
        ("github_trending", {"language": "C++"}),
        ("github_list_prs", {"owner": "o", "repo": "r"}),
        ("github_list_runs", {"owner": "o", "repo": "r", "limit": 3}),
    ]


def check_answers(invoke, table, event_table):
    failures = []
    covered = set()
    root = tempfile.mkdtemp(prefix="dravelo-contract-")
    github = ThreadingHTTPServer(("127.0.0.1", 0), FakeGitHub)
    threading.Thread(target=github.serve_forever, daemon=True).start()
    try:
        fx = Fixture(invoke, root, f"http://127.0.0.1:{github.server_address[1]}")
        for name, args in answer_cases(fx):
            if name == "write":
                fx.write(*args)
                continue
            # Arguments that depend on the state reached so far.
            if args.get("patch") == "DIFF_OF_A":
                args = {**args, "patch": subprocess.run(["git", "diff", "--", "a.txt"], cwd=fx.repo, env=fx.env,
                                                        capture_output=True, text=True).stdout}
            if args.get("sha") in ("HEAD_SHA", "HEAD~1_SHA"):
                args = {**args, "sha": git(fx.repo, "rev-parse", args["sha"][:-4], env=fx.env)}
            try:
                value, events = fx.run(name, args)
            except RuntimeError as e:
                failures.append(str(e))
                continue
            covered.add(name)
            failures += shape_errors(value, table[name]["answer"], f"{name} answer")
            for event, payload in events:
                if event not in event_table:
                    failures.append(f"{name} raised {event!r}, which the table does not list")
                else:
                    failures += shape_errors(payload, event_table[event], f"{name}: event {event}")
    finally:
        github.shutdown()
        github.server_close()
        shutil.rmtree(root, ignore_errors=True)
    not_run = sorted(set(table) - covered - set(SKIPPED))
    for name in not_run:
        failures.append(f"{name}: no answer checked and not listed as skipped")
    skipped = sorted(SKIPPED)
    print(f"answers checked for {len(covered)} commands; skipped {len(skipped)} (network, window, credential "
          f"store or outside programs): {' '.join(skipped)}")
    return failures


def main():
    invoke, commands_json = sys.argv[1], sys.argv[2]
    with open(commands_json, encoding="utf-8") as f:
        contract = json.load(f)
    table = contract["commands"]
    failures = check_names_and_args(invoke, table)
    failures += check_answers(invoke, table, contract["events"])
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
