#pragma once
// An unbounded channel of empty messages between threads: any number of
// senders, one receiver. The receiver learns when every sender is gone.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

namespace dravelo {

namespace detail {
struct SignalState {
  std::mutex mu;
  std::condition_variable cv;
  size_t queued = 0;
  size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

class SignalSender {
 public:
  SignalSender() = default;
  explicit SignalSender(std::shared_ptr<detail::SignalState> s);
  SignalSender(const SignalSender& other);
  SignalSender(SignalSender&& other) noexcept : s_(std::move(other.s_)) {}
  SignalSender& operator=(SignalSender other) noexcept;
  ~SignalSender() { reset(); }

  // Queues one signal; false when the receiver is gone.
  bool send() const;
  // Gives up this sender.
  void reset();

 private:
  std::shared_ptr<detail::SignalState> s_;
};

class SignalReceiver {
 public:
  enum class Wait { Signal, Timeout, Closed };

  SignalReceiver() = default;
  explicit SignalReceiver(std::shared_ptr<detail::SignalState> s) : s_(std::move(s)) {}
  SignalReceiver(SignalReceiver&&) noexcept = default;
  SignalReceiver& operator=(SignalReceiver&&) noexcept = default;
  ~SignalReceiver();

  // Takes one signal, waiting at most `limit`. Closed: no signal is queued
  // and no sender is left.
  Wait recv_for(std::chrono::milliseconds limit);
  // Takes one signal if one is queued.
  bool try_recv();

 private:
  std::shared_ptr<detail::SignalState> s_;
};

std::pair<SignalSender, SignalReceiver> make_signal_channel();

}  // namespace dravelo
