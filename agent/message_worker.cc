#include "agent/message_worker.h"

#include <exception>
#include <utility>

#include "agent/service_notify.h"

namespace agent {

MessageWorker::MessageWorker(const Env& env, Handler handler, std::size_t capacity)
    : env_(env),
      handler_(std::move(handler)),
      capacity_(capacity),
      drops_(env, [](std::size_t more) { return std::to_string(more) + " more messages dropped: the queue was full"; }),
      thread_([this] { Run(); }) {}

MessageWorker::~MessageWorker() {
  {
    platform::MutexLock lock(mu_);
    ending_ = true;
  }
  wake_.NotifyAll();
  thread_.join();
}

bool MessageWorker::Enqueue(std::string topic, std::string payload) {
  std::size_t waiting = 0;
  {
    platform::MutexLock lock(mu_);
    if (waiting_.size() < capacity_) {
      waiting_.push_back({std::move(topic), std::move(payload)});
      wake_.NotifyAll();
      return true;
    }
    waiting = waiting_.size();
  }
  // Written outside the lock: the worker goes on meanwhile.
  if (drops_.Note())
    env_.writeLog("Message on " + topic + " dropped: " + std::to_string(waiting) + " messages waiting", "WARNING");
  return false;
}

void MessageWorker::Run() {
  for (;;) {
    Message message;
    bool caught_up = false;
    {
      platform::MutexLock lock(mu_);
      while (waiting_.empty() && !ending_) wake_.Wait(mu_);
      if (waiting_.empty()) return;  // ending, and every message handled
      message = std::move(waiting_.front());
      waiting_.pop_front();
      caught_up = waiting_.empty();
    }
    // Caught up: the burst of drops, if any, ends with its count, and the
    // next drop starts a new one.
    if (caught_up) drops_.End();
    Handle(message);
  }
}

void MessageWorker::Handle(const Message& message) const {
  HandlerRun running(*env_.handlers);
  try {
    if (handler_) handler_(message.topic, message.payload);
  } catch (const std::exception& e) {
    env_.print(std::string("on_message failed: ") + e.what());
  } catch (...) {
    env_.print("on_message failed");
  }
}

}  // namespace agent
