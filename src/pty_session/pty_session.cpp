#include "pty_session/pty_session.hpp"

#include <algorithm>
#include <system_error>

#include "pty_session/utf8_stream.hpp"

namespace dravelo {

namespace {
constexpr size_t kChunk = 4096;

// The length of valid UTF-8 text in UTF-16 code units: one per character,
// two for a character beyond the basic plane.
size_t utf16_units(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
    if (c >= 0xF0) ++n;
  }
  return n;
}
}  // namespace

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

Status PtySession::write(std::string_view data) {
  std::lock_guard<std::mutex> lock(write_mu_);
  return pty_->write_all(data);
}

Status PtySession::resize(uint16_t cols, uint16_t rows) { return pty_->resize(rows, cols); }

void PtySession::subscribe(OutputSink sink, ExitSink on_exit) {
  std::lock_guard<std::mutex> lock(sink_mu_);
  sink_ = std::move(sink);
  exit_sink_ = std::move(on_exit);
  if (!sink_) return;
  std::deque<std::string> kept;
  kept.swap(early_);
  early_bytes_ = 0;
  // The kept output was read without waiting for anybody; from here on it
  // is in flight like the rest.
  size_t units = 0;
  for (const auto& text : kept) units += utf16_units(text);
  {
    std::lock_guard<std::mutex> flow(flow_mu_);
    unacked_ += units;
  }
  for (auto& text : kept) sink_(text);
  if (exit_sink_ && exit_code_) exit_sink_(*exit_code_);
}

void PtySession::acknowledge(size_t units) {
  std::lock_guard<std::mutex> lock(flow_mu_);
  unacked_ -= std::min(units, unacked_);
  flow_cv_.notify_all();
}

size_t PtySession::unacknowledged() const {
  std::lock_guard<std::mutex> lock(flow_mu_);
  return unacked_;
}

void PtySession::deliver(std::string text) {
  // Wait, without holding the sink, until the client has caught up; a
  // session that is being killed hands nothing on any more.
  {
    std::unique_lock<std::mutex> flow(flow_mu_);
    flow_cv_.wait(flow, [this] { return unacked_ < kUnackedLimit || stopping_; });
    if (stopping_) return;
  }
  std::lock_guard<std::mutex> lock(sink_mu_);
  if (sink_) {
    {
      std::lock_guard<std::mutex> flow(flow_mu_);
      unacked_ += utf16_units(text);
    }
    sink_(text);
    return;
  }
  early_bytes_ += text.size();
  early_.push_back(std::move(text));
  // The newest output matters most on a terminal: the oldest goes first, but
  // the chunk just read always stays.
  while (early_bytes_ > kEarlyOutputLimit && early_.size() > 1) {
    early_bytes_ -= early_.front().size();
    early_.pop_front();
  }
}

void PtySession::exited(int code) {
  std::lock_guard<std::mutex> lock(sink_mu_);
  exit_code_ = code;
  if (exit_sink_) exit_sink_(code);
}

void PtySession::kill() {
  std::lock_guard<std::mutex> lock(kill_mu_);
  {
    std::lock_guard<std::mutex> flow(flow_mu_);
    stopping_ = true;
    flow_cv_.notify_all();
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
    if (!text.empty()) deliver(std::move(text));
  }
  // Bytes of a character the output never finished.
  if (ended && decoder.pending() > 0) deliver(decoder.finish());
  // Every holder of the terminal has closed it: the shell has ended or is
  // ending. Reap it (so it lingers in no process table) and say how it ended.
  std::optional<int> code = ended ? pty_->wait_exit() : std::nullopt;
  if (code) exited(*code);
  std::lock_guard<std::mutex> lock(state_mu_);
  reader_done_ = true;
  state_cv_.notify_all();
}

}  // namespace dravelo
