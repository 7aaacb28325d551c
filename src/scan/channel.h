// A channel for exactly one message from a worker thread to the window
// thread.  The sender stores the message and then publishes it with one
// release store; the receiver looks with an acquire load and never waits.
// Either end may be dropped first: the shared slot lives as long as one end
// does, so a message sent to a dropped receiver is simply discarded.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace tb::scan {

template <typename T>
class OneShotChannel {
  struct Slot {
    std::optional<T> message;
    std::atomic<bool> published{false};
  };

 public:
  class Sender {
   public:
    // Only the first message is kept.
    void send(T message) {
      if (!slot_ || sent_) return;
      slot_->message.emplace(std::move(message));
      slot_->published.store(true, std::memory_order_release);
      sent_ = true;
    }

   private:
    friend class OneShotChannel;
    explicit Sender(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<Slot> slot_;
    bool sent_ = false;
  };

  class Receiver {
   public:
    // The message, if it has been sent; takes it out of the channel.
    [[nodiscard]] std::optional<T> try_receive() {
      if (!slot_ || !slot_->published.load(std::memory_order_acquire)) return std::nullopt;
      std::optional<T> message = std::move(slot_->message);
      slot_->message.reset();
      return message;
    }

   private:
    friend class OneShotChannel;
    explicit Receiver(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<Slot> slot_;
  };

  [[nodiscard]] static std::pair<Sender, Receiver> open() {
    auto slot = std::make_shared<Slot>();
    return {Sender(slot), Receiver(slot)};
  }
};

}  // namespace tb::scan
