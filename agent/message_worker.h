// MessageWorker: runs the handling of the command messages off the broker
// session's network thread, so that a handler that waits for programs (the
// router's "serv_dest" waits for four in a row) never holds up the
// keep-alive traffic and the broker never drops the session for it.
//
// The network thread only queues a message (Enqueue); one worker thread of
// our own takes them in the order of arrival and handles them one at a time,
// each marked for the service watchdog (HandlerRun on the Env's
// HandlerWatch), so a handler stuck for good still stops the watchdog pings.
// Whatever a handler throws is caught and printed on the Env's console.
//
// At most `capacity` messages wait besides the one being handled (64 by
// default, so with MAX_PAYLOAD bytes each the queue stays within
// 64 × MAX_PAYLOAD). A message that finds the queue full is dropped, the
// first of a burst with one WARNING line in the log
//   "Message on TOPIC dropped: N messages waiting"
// and the rest of the burst counted (burst_log.h): once the worker has caught
// up with the queue, one more line gives their number,
//   "M more messages dropped: the queue was full". Messages queued while the broker connection is down stay queued
// and are handled in order once the worker reaches them: each at most once.
// The connect handler stays on the network thread (it has a time budget of
// its own), so it may run while the worker handles a message.
//
// Thread-safe: Enqueue may be called from any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "agent/burst_log.h"
#include "agent/env.h"
#include "platform/mutex.h"

namespace agent {

// The messages that may wait for the worker.
inline constexpr std::size_t kMessageQueueCapacity = 64;

class MessageWorker {
 public:
  using Handler = std::function<void(const std::string& topic, const std::string& payload)>;

  // Starts the worker thread. REQUIRES: `env` (its console, log and handler
  // watch) outlives the worker; capacity > 0.
  MessageWorker(const Env& env, Handler handler, std::size_t capacity = kMessageQueueCapacity);
  // Handles every message still queued, then ends the worker thread. The
  // agent's own worker lives as long as the process and is never destroyed.
  ~MessageWorker();
  MessageWorker(const MessageWorker&) = delete;
  MessageWorker& operator=(const MessageWorker&) = delete;

  // Queues a message for the handler; false when the queue was full and the
  // message was dropped.
  bool Enqueue(std::string topic, std::string payload) EXCLUDES(mu_);

 private:
  struct Message {
    std::string topic;
    std::string payload;
  };

  void Run() EXCLUDES(mu_);
  void Handle(const Message& message) const;

  const Env& env_;
  const Handler handler_;
  const std::size_t capacity_;
  BurstLog drops_;  // ends when the worker has caught up with the queue
  platform::Mutex mu_;
  platform::CondVar wake_;  // a message was queued, or the worker is to end
  std::deque<Message> waiting_ GUARDED_BY(mu_);
  bool ending_ GUARDED_BY(mu_) = false;
  std::thread thread_;  // last: started once everything above is ready
};

}  // namespace agent
