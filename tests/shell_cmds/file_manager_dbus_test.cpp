// Revealing through a file manager that speaks org.freedesktop.FileManager1
// on the session bus: a fake one owned by this test process.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/credential_store.hpp"
#include "platform/process.hpp"
#include "support/desktop_env.hpp"
#include "support/invoke.hpp"
#include "support/scoped_env.hpp"
#include "support/text.hpp"

namespace dravelo::testing {
namespace {

// Sends reveal requests through the host while a fake file manager, running a GLib main loop on a
// second thread, owns the FileManager1 name and records the method and URIs of the calls it gets.
// The bus is a dbus-daemon started for the test. Its address must be in DBUS_SESSION_BUS_ADDRESS
// before the fake connects, because GLib shares one session connection within a process. The loop
// thread appends to the recorded calls under a mutex, and the test thread takes a copy to compare
// with percent-encoded paths.
const char* kIntrospection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

class FakeFileManager {
 public:
  struct Call {
    std::string method;
    std::vector<std::string> uris;
  };

  // Returns only once run() has finished its setup, whether or not it got the name. owned_ is
  // written before ready_ is set under mu_, so owns_name() can then read it without a lock.
  FakeFileManager() {
    ctx_ = g_main_context_new();
    loop_ = g_main_loop_new(ctx_, FALSE);
    // Started in the body because run() uses mu_, cv_ and ready_, which are declared after thread_
    // and so are constructed later.
    thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return ready_; });
  }
  ~FakeFileManager() {
    g_main_loop_quit(loop_);
    // The join comes before the unrefs: after the loop ends, run() still unregisters the object
    // and pops ctx_.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(ctx_);
  }
  bool owns_name() const { return owned_; }
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  // Runs on the loop thread, since the object is registered while ctx_ is that thread's default
  // context.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakeFileManager*>(self_ptr);
    GVariantIter* iter = nullptr;
    const gchar* startup = nullptr;
    // The "as" part allocates an iterator that must be freed; "&s" lends a pointer into params, so
    // nothing is freed for it.
    g_variant_get(params, "(as&s)", &iter, &startup);
    Call call{method, {}};
    const gchar* uri = nullptr;
    while (g_variant_iter_next(iter, "&s", &uri)) call.uris.push_back(uri);
    g_variant_iter_free(iter);
    {
      // The call is recorded before the reply goes out, so a caller that waited for the reply
      // finds it in calls().
      std::lock_guard<std::mutex> lock(self->mu_);
      self->calls_.push_back(call);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void run() {
    // GDBus delivers method calls to the context that is the thread default at registration.
    // Without this push they would go to the global context, which this loop does not run.
    g_main_context_push_thread_default(ctx_);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    guint registration = 0;
    if (bus) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      registration = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0],
                                                       &vtable, this, nullptr, nullptr);
      // The registration keeps its own reference to the interface description, so the parsed node
      // can go.
      g_dbus_node_info_unref(info);
      // The name is requested after the object is registered, so a client that sees the name finds
      // the object behind it.
      GVariant* reply =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owned_ = result == 1;
        g_variant_unref(reply);
      }
    }
    {
      // Reached without a bus too; otherwise the constructor would wait forever instead of letting
      // the owns_name() check fail.
      std::lock_guard<std::mutex> lock(mu_);
      ready_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    if (bus) {
      g_dbus_connection_unregister_object(bus, registration);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(ctx_);
  }

  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;
  bool owned_ = false;
  std::vector<Call> calls_;
};

// A session bus of this test's own, so the fake file manager is never seen
// by tests running beside it.
class PrivateBus {
 public:
  // A failed start, a timeout or output that ends early leaves address_ empty, which the test
  // checks for.
  PrivateBus() {
    platform::ProcessSpec spec;
    spec.program = "dbus-daemon";
    // Without a fork the daemon stays the spawned process, so proc_.pid is the one to kill.
    spec.args = {"--session", "--nofork", "--print-address=1"};
    auto started = platform::spawn_process(spec);
    if (!started.ok()) return;
    proc_ = *started;
    std::string line;
    pollfd p{proc_.stdout_fd, POLLIN, 0};
    // The address may arrive in pieces. The 20 seconds limit each wait, not the whole loop.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
      char buf[512];
      ssize_t n = ::read(proc_.stdout_fd, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    if (line.find('\n') != std::string::npos) address_ = line.substr(0, line.find('\n'));
  }
  ~PrivateBus() {
    if (proc_.pid > 0) {
      platform::kill_process_group(proc_.pid);
      platform::wait_process(proc_.pid);
    }
    if (proc_.stdout_fd >= 0) ::close(proc_.stdout_fd);
    if (proc_.stderr_fd >= 0) ::close(proc_.stderr_fd);
  }
  const std::string& address() const { return address_; }

 private:
  platform::SpawnedProcess proc_;
  std::string address_;
};

TEST(FileManagerBus, RevealAsksTheFileManagerOverTheSessionBus) {
  DesktopEnv& env = DesktopEnv::get();
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  // Set before anything in this process opens the session bus.
  ScopedEnv scoped;
  scoped.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  FakeFileManager manager;
  ASSERT_TRUE(manager.owns_name());
  TempDir tmp;
  // The space and the '#' must be escaped in a URI: "a b#c" becomes "a%20b%23c".
  fs::path dir = fs::canonical(tmp.path()) / "a b#c";
  write_text(dir / "f 1.txt", "x");
  // The private bus has no keyring: the host's start-up reads a store of its own.
  platform::set_credential_store(std::make_shared<platform::MemoryCredentialStore>());
  Host host;
  platform::set_credential_store(nullptr);
  ASSERT_TRUE(host.invoke("shell_reveal_in_explorer", {{"path", (dir / "f 1.txt").string()}}).ok);
  ASSERT_TRUE(host.invoke("shell_reveal_in_explorer", {{"path", dir.string()}}).ok);
  // A name in Latin-1 comes from the page as carried text; its byte is in the URI.
  write_text(dir / "caf\xe9.txt", "x");
  ASSERT_TRUE(host.invoke("shell_reveal_in_explorer", {{"path", bytes_to_text((dir / "caf\xe9.txt").string())}}).ok);
  auto calls = manager.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].method, "ShowItems");
  // The parent folder is put in unescaped, so this comparison needs a temporary path without
  // characters that require escaping.
  EXPECT_EQ(calls[0].uris, std::vector<std::string>{"file://" + dir.parent_path().string() + "/a%20b%23c/f%201.txt"});
  EXPECT_EQ(calls[1].method, "ShowFolders");
  EXPECT_EQ(calls[1].uris, std::vector<std::string>{"file://" + dir.parent_path().string() + "/a%20b%23c"});
  // The single byte E9 becomes %E9; a conversion to UTF-8 on the way would give %C3%A9.
  EXPECT_EQ(calls[2].uris, std::vector<std::string>{"file://" + dir.parent_path().string() + "/a%20b%23c/caf%E9.txt"});
  // Nothing fell back to xdg-open.
  EXPECT_TRUE(env.fakes.take_calls().empty());
}

}  // namespace
}  // namespace dravelo::testing
