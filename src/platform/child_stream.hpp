#pragma once
// A child whose standard output is read piece by piece while it runs (long
// listings handed on before the child has finished), its error output
// collected on the side. One thread reads; any thread may stop it.
#include <atomic>
#include <memory>
#include <string>

#include "platform/process.hpp"
#include "support/result.hpp"

namespace dravelo::platform {

class ChildStream {
 public:
  // Starts the child with stdin from /dev/null (ProcessSpec::stdin_data is
  // ignored). Fails with the OS text when it cannot be started.
  static Result<std::unique_ptr<ChildStream>> start(const ProcessSpec& spec);

  ChildStream(const ChildStream&) = delete;
  ChildStream& operator=(const ChildStream&) = delete;
  // Ends and reaps the child if finish() was not called.
  ~ChildStream();

  // Waits until output arrives and appends it to `out`. Returns false once
  // standard output has ended or stop() was called; then call finish().
  bool read_some(std::string& out);

  // Makes a waiting or later read_some return false; finish() then kills the
  // child. Safe from any thread, any number of times.
  void stop();

  // Ends the child (killed when stopped), reads the rest of its error output
  // and reaps it. Returns its exit status, -1 when a signal ended it. Only the
  // reading thread calls this; later calls return the same status.
  int finish();

  // The error output collected so far (the first MiB; the rest is dropped).
  const std::string& error_output() const { return err_; }

 private:
  ChildStream() = default;
  bool pump_error();

  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int wake_fd_ = -1;
  std::atomic<bool> stopped_{false};
  bool reaped_ = false;
  int status_ = -1;
  std::string err_;
};

}  // namespace dravelo::platform
