#include "app/app_setup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "app/startup.hpp"
#include "commands/app/explorer_menu.hpp"
#include "lib/env_files.hpp"
#include "lib/pending_actions.hpp"
#include "mcp_server/agent_endpoint.hpp"
#include "platform/paths.hpp"

namespace dravelo {

namespace fs = std::filesystem;

std::vector<fs::path> setup_env_candidates(const std::optional<fs::path>& resource_dir,
                                           const std::optional<fs::path>& data_dir,
                                           const std::optional<fs::path>& exe_dir) {
  std::vector<fs::path> out;
  if (resource_dir) out.push_back(*resource_dir / "oauth.env");
  if (data_dir) out.push_back(*data_dir / ".env");
  if (exe_dir) out.push_back(*exe_dir / ".env");
  return out;
}

Result<std::unique_ptr<AppState>> setup_app(AppHandle& app, const std::optional<fs::path>& data_dir,
                                            const std::vector<std::string>& args, const ShellSetupSteps& steps) {
  if (!data_dir) return err("failed to resolve app data dir: no home folder is known");
  std::unique_ptr<AppState> state = build_app_state(*data_dir);

  // Each family's start-up step: the stored GitHub sign-in (looked up in the
  // background, so the page's first commands do not wait for the credential
  // store and GitHub), the shipped Git candidates.
  prepare_app_state(*state, app, SignInRestore::InBackground);
  // Only the desktop program re-registers the file-manager menu (so the
  // entries name it) and publishes the agent endpoint; other hosts of the
  // router, such as the command-line harness, leave both alone.
  explorer_menu::reapply_at_start(state->app_data_dir);
  mcp::start_mcp_server(*state, app);

  if (steps.build_tray) DRAVELO_TRY(steps.build_tray());
  if (steps.register_show_app_hotkey) steps.register_show_app_hotkey(*state);

  handle_first_start_args(app, *state, args);

  if (steps.register_url_scheme) DRAVELO_TRY(steps.register_url_scheme());
  if (steps.start_urls) {
    auto urls = steps.start_urls();
    if (urls.ok())
      for (const auto& url : urls.value()) emit_url_action(app, url);
  }
  return state;
}

namespace {

struct ContextJob {
  Result<AppContext> result = err("not built");
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  job->result = generate_context();
  return nullptr;
}

}  // namespace

int run(const std::function<int(const AppContext&)>& start_shell) {
  // Both passes over the environment files happen here, before the toolkit
  // starts threads that read the environment.
  load_env_files({});
  load_env_files(
      setup_env_candidates(platform::executable_dir(), platform::app_data_dir(), platform::executable_dir()));

  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t(8) << 20);
  pthread_t thread;
  if (pthread_create(&thread, &attr, build_context, &job) != 0) {
    pthread_attr_destroy(&attr);
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.result.ok()) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", job.result.error().c_str());
    std::exit(101);
  }
  return start_shell(job.result.value());
}

}  // namespace dravelo
