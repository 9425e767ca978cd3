// An unbounded channel from one or more senders to one receiver.
//
//   auto [tx, rx] = base::make_channel<Answer>();
//   start_worker([tx = std::move(tx)]() mutable { tx.send(compute()); });
//   auto got = rx.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(90));
//   switch (got.status) {
//     case base::RecvStatus::message:   use(std::move(*got.message)); break;
//     case base::RecvStatus::timed_out: ...;  // sender still alive, nothing arrived in time
//     case base::RecvStatus::closed:    ...;  // every sender gone without (further) message
//   }
//
// Messages arrive in the order sent; messages sent before the last sender went away are
// still received before `closed`. Sending never blocks; sending after the receiver is gone
// drops the message and answers false. Senders may be copied and used from several
// threads; the receiver belongs to one thread. The shared state lives until both ends are
// gone, so a sender may outlive the receiver safely.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

enum class RecvStatus { message, timed_out, closed };

template <class T>
struct Received {
  RecvStatus status;
  std::optional<T> message;  // present exactly when status is `message`
};

namespace detail {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { close(); }

  // Queues a message; false when the receiver is gone (the message is dropped).
  bool send(T message) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(message));
    }
    state_->ready.notify_one();
    return true;
  }

  // Gives up this sender now, as its destruction would.
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->ready.notify_one();
    state_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
  }

  // Waits until a message is there, every sender is gone, or the deadline has passed.
  Received<T> recv_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    bool woke = state_->ready.wait_until(
        lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(woke);
  }

  // Waits until a message is there or every sender is gone.
  Received<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(true);
  }

 private:
  Received<T> take(bool woke) {
    if (!state_->queue.empty()) {
      Received<T> got{RecvStatus::message, std::move(state_->queue.front())};
      state_->queue.pop_front();
      return got;
    }
    return {woke ? RecvStatus::closed : RecvStatus::timed_out, std::nullopt};
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace base
