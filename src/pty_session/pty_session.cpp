#include "pty_session/pty_session.hpp"

#include <system_error>

#include "pty_session/utf8_stream.hpp"

namespace dravelo {

namespace {
constexpr size_t kChunk = 4096;
}

PtySession::PtySession(std::unique_ptr<platform::PtyProcess> pty, OutputSink sink)
    : pty_(std::move(pty)), sink_(std::move(sink)) {}

Result<std::shared_ptr<PtySession>> PtySession::start(std::unique_ptr<platform::PtyProcess> pty, OutputSink sink) {
  std::shared_ptr<PtySession> session(new PtySession(std::move(pty), std::move(sink)));
  try {
    session->reader_ = std::thread([s = session.get()] { s->reader_loop(); });
  } catch (const std::system_error& e) {
    // No reader: end the shell rather than leave it running unseen.
    session->kill();
    return err(std::string("Failed to start the terminal reader: ") + e.what());
  }
  return session;
}

PtySession::~PtySession() { kill(); }

void PtySession::attach() {
  std::lock_guard<std::mutex> lock(state_mu_);
  if (attached_) return;
  attached_ = true;
  state_cv_.notify_all();
}

Status PtySession::write(std::string_view data) {
  attach();
  std::lock_guard<std::mutex> lock(write_mu_);
  return pty_->write_all(data);
}

Status PtySession::resize(uint16_t cols, uint16_t rows) {
  attach();
  return pty_->resize(rows, cols);
}

void PtySession::kill() {
  std::lock_guard<std::mutex> lock(kill_mu_);
  {
    std::lock_guard<std::mutex> state(state_mu_);
    stopping_ = true;
    state_cv_.notify_all();
  }
  pty_->stop();
  pty_->terminate();
  if (reader_.joinable()) reader_.join();
}

bool PtySession::reader_finished() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return reader_done_;
}

bool PtySession::wait_reader_finished(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(state_mu_);
  return state_cv_.wait_for(lock, limit, [this] { return reader_done_; });
}

void PtySession::reader_loop() {
  {
    std::unique_lock<std::mutex> lock(state_mu_);
    state_cv_.wait(lock, [this] { return attached_ || stopping_; });
  }
  Utf8StreamDecoder decoder;
  std::string chunk;
  chunk.reserve(kChunk);
  bool ended = false;
  for (;;) {
    chunk.clear();
    auto status = pty_->read(chunk, kChunk);
    if (status == platform::PtyProcess::ReadStatus::Stopped) break;
    if (status == platform::PtyProcess::ReadStatus::End) {
      ended = true;
      break;
    }
    std::string text = decoder.feed(chunk);
    // A read that completes no character sends nothing.
    if (!text.empty()) sink_(text);
  }
  // Bytes of a character the output never finished.
  if (ended && decoder.pending() > 0) sink_(decoder.finish());
  std::lock_guard<std::mutex> lock(state_mu_);
  reader_done_ = true;
  state_cv_.notify_all();
}

}  // namespace dravelo
