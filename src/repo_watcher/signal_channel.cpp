/*
 * Passes bare wake-ups between threads as a count under one mutex, in a state both ends share.
 * Sending raises the count and taking lowers it by one, so signals are not merged. Live senders
 * are counted too, which lets a waiting receiver tell silence from closure.
 */
#include "repo_watcher/signal_channel.hpp"

namespace dravelo {

SignalSender::SignalSender(std::shared_ptr<detail::SignalState> s) : s_(std::move(s)) {
  if (s_) {
    std::lock_guard<std::mutex> lock(s_->mu);
    ++s_->senders;
  }
}

SignalSender::SignalSender(const SignalSender& other) : SignalSender(other.s_) {}

SignalSender& SignalSender::operator=(SignalSender other) noexcept {
  reset();
  // The moved pointer brings the count `other` already holds, so `senders` is not raised again.
  s_ = std::move(other.s_);
  return *this;
}

bool SignalSender::send() const {
  if (!s_) return false;
  std::lock_guard<std::mutex> lock(s_->mu);
  if (!s_->receiver_alive) return false;
  ++s_->queued;
  s_->cv.notify_all();
  return true;
}

void SignalSender::reset() {
  if (!s_) return;
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    if (--s_->senders == 0) s_->cv.notify_all();
  }
  s_.reset();
}

SignalReceiver::~SignalReceiver() {
  if (!s_) return;
  std::lock_guard<std::mutex> lock(s_->mu);
  s_->receiver_alive = false;
}

SignalReceiver::Wait SignalReceiver::recv_for(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(s_->mu);
  bool ready = s_->cv.wait_for(lock, limit, [&] { return s_->queued > 0 || s_->senders == 0; });
  // Queued signals come before closure: with two queued and no sender left, three calls give
  // Signal, Signal, Closed.
  if (s_->queued > 0) {
    --s_->queued;
    return Wait::Signal;
  }
  return ready ? Wait::Closed : Wait::Timeout;
}

bool SignalReceiver::try_recv() {
  std::lock_guard<std::mutex> lock(s_->mu);
  if (s_->queued == 0) return false;
  --s_->queued;
  return true;
}

std::pair<SignalSender, SignalReceiver> make_signal_channel() {
  auto state = std::make_shared<detail::SignalState>();
  return {SignalSender(state), SignalReceiver(state)};
}

}  // namespace dravelo
