#include "agent/message_worker.h"

#include <exception>
#include <utility>

#include "agent/service_notify.h"

namespace agent {

MessageWorker::MessageWorker(const Env& env, Handler handler, std::size_t capacity)
    : env_(env), handler_(std::move(handler)), capacity_(capacity), thread_([this] { Run(); }) {}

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
  bool first_of_burst = false;
  {
    platform::MutexLock lock(mu_);
    if (waiting_.size() < capacity_) {
      waiting_.push_back({std::move(topic), std::move(payload)});
      wake_.NotifyAll();
      return true;
    }
    waiting = waiting_.size();
    first_of_burst = !dropping_;
    dropping_ = true;
  }
  // Written outside the lock: the worker goes on meanwhile.
  if (first_of_burst)
    env_.writeLog("Message on " + topic + " dropped: " + std::to_string(waiting) + " messages waiting", "WARNING");
  return false;
}

void MessageWorker::Run() {
  for (;;) {
    Message message;
    {
      platform::MutexLock lock(mu_);
      while (waiting_.empty() && !ending_) wake_.Wait(mu_);
      if (waiting_.empty()) return;  // ending, and every message handled
      message = std::move(waiting_.front());
      waiting_.pop_front();
      // Caught up: the next drop starts a new burst.
      if (waiting_.empty()) dropping_ = false;
    }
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
