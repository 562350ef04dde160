// The dialog family: native pickers for one file or one folder. Each command
// runs as a task; the wait for the user happens on the blocking pool while the
// window's main loop shows the dialog.
#include "lib/router.hpp"
#include "lib/runtime.hpp"
#include "support/text.hpp"

namespace dravelo {

namespace {

using PickResult = Result<std::optional<std::filesystem::path>>;

// The chosen path as display text (invalid sequences replaced), or null.
CommandResult answer_path(const PickResult& picked) {
  if (!picked.ok()) return err(picked.error());
  if (!picked.value()) return JsonText();
  return JsonText(json(lossy_utf8(picked.value()->string())));
}

// The wait for the user happens on the blocking pool.
PickResult wait_for(std::function<PickResult()> show) {
  return run_blocking<std::optional<std::filesystem::path>>(std::move(show));
}

CommandResult dialog_open_file(Call& c) {
  auto title = c.args.opt_text("title");
  auto extensions = c.args.opt_text_list("extensions");
  std::optional<AppHandle::FileFilter> filter;
  if (extensions) filter = AppHandle::FileFilter{"Files", *extensions};
  std::string window_title = title ? *title : "Select file";
  AppHandle& app = c.app();
  return answer_path(wait_for([&app, window_title, filter] { return app.pick_file(window_title, filter); }));
}

CommandResult dialog_save_directory(Call& c) {
  auto title = c.args.opt_text("title");
  auto default_path = c.args.opt_text("defaultPath");
  std::string window_title = title ? *title : "Select folder";
  std::optional<std::filesystem::path> start;
  if (default_path) start = std::filesystem::path(*default_path);
  AppHandle& app = c.app();
  return answer_path(wait_for([&app, window_title, start] { return app.pick_folder(window_title, start); }));
}

CommandResult dialog_open_directory(Call& c) {
  auto title = c.args.opt_text("title");
  std::string window_title = title ? *title : "Select folder";
  AppHandle& app = c.app();
  return answer_path(wait_for([&app, window_title] { return app.pick_folder(window_title, std::nullopt); }));
}

}  // namespace

void register_dialog_commands(CommandTable& table) {
  table.add("dialog_open_file", Shape::Async, dialog_open_file);
  table.add("dialog_save_directory", Shape::Async, dialog_save_directory);
  table.add("dialog_open_directory", Shape::Async, dialog_open_directory);
}

}  // namespace dravelo
