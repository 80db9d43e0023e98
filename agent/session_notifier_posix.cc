/*
 * Shows a notification through one child process per session bus and publishes what the children
 * report back. Deliver finds the buses, starts a child for each, sends it the request and waits
 * for a first JSON line telling whether it was shown. A child that goes on listening is passed
 * through pending_, under mu_, to the thread running Listen, and a byte in the wake pipe makes
 * that thread pick it up. Listen turns the child's later lines into MQTT events and finally ends
 * the child. Both threads share the counter listening_, which caps the listening children.
 */
#include "agent/session_notifier.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "agent/notification_child.h"
#include "agent/topics.h"
#include "platform/desktop_sessions.h"
#include "platform/mutex.h"
#include "platform/user_process.h"

namespace agent {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Bounds what a child that never ends its line can make the agent buffer; ReadSome applies it.
constexpr size_t kMaxLine = 4096;

// One target of a notification: a user's session bus.
struct Target {
  platform::Account account;
  // May be empty when no bus is known; Start then logs the skip and starts no child.
  std::string address;
  std::string runtime_dir;
};

// A child that has shown its notification and listens for its answers.
struct Listening {
  // Copied from Started::child by Collect, which then leaves it alone: whoever removes the entry
  // from its list has to kill and reap the process.
  platform::UserChild child;
  std::string user;
  json id;
  Clock::time_point deadline;
  std::string buffer;  // what was read of the current line
};

std::string Printable(const json& id) { return id.is_string() ? id.get<std::string>() : id.dump(); }

// Reads from `fd` into `buffer` until a whole line is there (returned,
// without its newline) or nothing more comes. `done` is set at the end of
// the output or when a line is longer than kMaxLine.
std::optional<std::string> TakeLine(std::string& buffer) {
  // Looks only at what is buffered already: "a\nb" gives "a" and leaves "b", which gives nothing
  // until its newline arrives.
  const size_t nl = buffer.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  std::string line = buffer.substr(0, nl);
  buffer.erase(0, nl + 1);
  return line;
}

// Reads what is there; false at the end of the output or on an overlong line.
bool ReadSome(int fd, std::string& buffer) {
  char chunk[1024];
  const ssize_t n = read(fd, chunk, sizeof chunk);
  // An interrupted or empty read is not the end of the output; the caller polls again.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(n));
  // The limit counts only while no newline is there: 4000 buffered bytes and 1024 more without a
  // newline end the child's output, but with a newline among them the caller can still take a
  // line.
  return buffer.size() <= kMaxLine || buffer.find('\n') != std::string::npos;
}

// The first line of `fd` before `deadline`, or nothing.
std::optional<std::string> FirstLine(int fd, std::string& buffer, Clock::time_point deadline) {
  for (;;) {
    if (auto line = TakeLine(buffer)) return line;
    // Worked out anew in each round, so that interruptions and partial lines do not lengthen the
    // wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (!ReadSome(fd, buffer)) return TakeLine(buffer);
  }
}

class SessionNotifier : public DesktopNotifier {
 public:
  SessionNotifier(const Env& env, SessionNotifierSetup setup) : env_(env), setup_(std::move(setup)) {
    // Non-blocking at both ends: Listen drains the pipe until a read finds nothing, and Wake must
    // not block when it is full. Without a pipe the descriptors stay -1, which poll ignores, and
    // Listen sees new children only when its poll ends for another reason, after 60 s at the
    // latest.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Listen(); });
  }

  ~SessionNotifier() override {
    {
      platform::MutexLock lock(mu_);
      stopping_ = true;
    }
    // Called with mu_ released, because Listen needs the lock to see stopping_ before it can be
    // joined. The pipe is closed only after the join, as Listen polls it until then.
    Wake();
    thread_.join();
    platform::MutexLock lock(mu_);
    // Children handed over after Listen last emptied the list; it stops without taking them.
    for (auto& l : pending_) platform::KillAndReap(l.child);
    for (int fd : wake_)
      if (fd >= 0) close(fd);
  }

  void Deliver(const NotificationRequest& request) override {
    const json id = request.id.is_null() ? MakeId() : request.id;
    std::vector<Target> targets = Targets();
    if (targets.empty()) {
      env_.writeLog("Notification " + Printable(id) + " not shown: no graphical session is logged in");
      return;
    }
    // Every session's child at once, so that the whole delivery takes one
    // answer time however many sessions there are.
    std::vector<Started> started;
    for (const Target& target : targets)
      if (std::optional<Started> s = Start(target, request, id)) started.push_back(std::move(*s));
    // One point in time for all children: with the default 15 s, three silent ones hold up the
    // delivery for 15 s of waiting, not 45.
    const Clock::time_point deadline = Clock::now() + setup_.answer_timeout;
    for (Started& s : started) Collect(s, id, deadline);
  }

 private:
  json MakeId() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The counter tells apart ids made in the same millisecond, and the time tells apart those of
    // different runs, where the counter starts at 1 again.
    return env_.identity.host + "-" + std::to_string(ms) + "-" + std::to_string(++made_ids_);
  }

  std::vector<Target> Targets() {
    std::vector<Target> targets;
    if (!setup_.every_session) {
      std::optional<platform::Account> me = platform::FindAccountById(geteuid());
      if (!me) return targets;
      std::string address = setup_.own_bus_address;
      // A runtime folder /run/user/1000 gives "unix:path=/run/user/1000/bus". With neither setting
      // the target is kept with an empty address, so that Start logs why nothing is shown.
      if (address.empty() && !setup_.own_runtime_dir.empty()) address = "unix:path=" + setup_.own_runtime_dir + "/bus";
      targets.push_back({*me, address, setup_.own_runtime_dir});
      return targets;
    }
    platform::DesktopPlaces places{setup_.proc_root, setup_.sessions_root, setup_.runtime_root};
    for (const platform::DesktopBus& bus : platform::GraphicalSessionBuses(places)) {
      std::optional<platform::Account> account = platform::FindAccountById(bus.uid);
      if (!account) {
        env_.writeLog("Notification skipped for user " + std::to_string(bus.uid) + ": not in the user database",
                      "WARNING");
        continue;
      }
      targets.push_back({*account, bus.address, bus.runtime_dir});
    }
    return targets;
  }

  std::vector<std::string> ChildEnvironment(const Target& t) const {
    std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + t.address,
                                    "HOME=" + t.account.home,
                                    "USER=" + t.account.name,
                                    "LOGNAME=" + t.account.name,
                                    "PATH=/usr/local/bin:/usr/bin:/bin",
                                    "LANG=C.UTF-8"};
    if (!t.runtime_dir.empty()) env.push_back("XDG_RUNTIME_DIR=" + t.runtime_dir);
    return env;
  }

  // A child started for one target, before its first answer.
  struct Started {
    std::string user;
    platform::UserChild child;
    bool listen = false;
    long long listen_ms = 0;
  };

  // Starts the child for `target` and hands it the request; nothing when
  // the target has no bus or no child can be started (said in the log).
  std::optional<Started> Start(const Target& target, const NotificationRequest& request, const json& id) {
    Started s;
    s.user = target.account.name;
    if (target.address.empty()) {
      env_.writeLog("No session bus found for the graphical session of " + s.user + "; skipped");
      return std::nullopt;
    }
    // With 30 children listening and five targets, the first two get a slot and the other three
    // are started with listen_ms 0. The check and the increment are separate steps, which holds
    // the limit only while deliveries run one at a time; Listen only lowers the count.
    s.listen = listening_.load() < kMaxListening;
    if (s.listen) {
      ++listening_;
      // A timeout of 10 s with the default grace gives 70000 ms; a request without a timeout gets
      // the grace alone.
      s.listen_ms = request.timeout_seconds.value_or(0) * 1000LL + setup_.listen_grace.count();
    } else {
      env_.writeLog("Answers to notification " + Printable(id) + " are not awaited: " + std::to_string(kMaxListening) +
                        " notifications are awaited already",
                    "WARNING");
    }
    try {
      s.child = platform::StartAsUser(setup_.program, {setup_.program, kNotificationChildOption}, target.account,
                                      ChildEnvironment(target), setup_.every_session);
    } catch (const std::exception& e) {
      if (s.listen) --listening_;
      env_.writeLog("Notification not shown to " + s.user + ": " + e.what(), "WARNING");
      return std::nullopt;
    }
    const std::string line = NotificationChildRequest(request, s.listen_ms);
    size_t sent = 0;
    while (sent < line.size()) {
      // MSG_NOSIGNAL turns a child that has already exited into an error here instead of a
      // SIGPIPE, which would by default end the agent. The failure is not logged at this point:
      // Collect reports what the child answered, or that it did not.
      const ssize_t n = send(s.child.input, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    close(s.child.input);
    // Forgets the closed number, which the system may give to another file, before the child is
    // copied further.
    s.child.input = -1;
    return s;
  }

  // Reads the child's first answer (by `deadline`) and logs it; a child
  // that showed the notification and listens goes to the listening thread.
  void Collect(Started& s, const json& id, Clock::time_point deadline) {
    std::string buffer;
    std::optional<std::string> first = FirstLine(s.child.output, buffer, deadline);
    json answer;
    try {
      // A missing or malformed line leaves the answer null, which ends below as "no answer".
      if (first) answer = json::parse(*first);
    } catch (const json::exception&) {
    }
    if (answer.is_object() && answer.contains("shown")) {
      env_.writeLog("Notification " + Printable(id) + " shown to " + s.user);
      if (s.listen) {
        platform::MutexLock lock(mu_);
        // The buffer goes along because the read that brought the first line may have brought
        // later ones too. The entry now owns the child and its slot, so the return must skip the
        // clean-up below.
        pending_.push_back({s.child, s.user, id, Clock::now() + std::chrono::milliseconds(s.listen_ms), buffer});
        Wake();
        return;
      }
    } else if (answer.is_object() && answer.contains("absent")) {
      env_.writeLog("No notification server on the session bus of " + s.user + "; skipped");
    } else {
      std::string why = "no answer";
      if (answer.is_object() && answer.contains("failed") && answer["failed"].is_string())
        why = answer["failed"].get<std::string>();
      env_.writeLog("Notification not shown to " + s.user + ": " + why, "WARNING");
    }
    if (s.listen) --listening_;
    close(s.child.output);
    platform::KillAndReap(s.child);
  }

  void Wake() {
    if (wake_[1] < 0) return;
    const char c = 0;
    ssize_t ignored = write(wake_[1], &c, 1);
    (void)ignored;
  }

  void Publish(const Listening& l, const json& action, const json& closed) {
    if (env_.session == nullptr) return;
    const json event = {{"id", l.id}, {"action", action}, {"closed", closed}};
    const std::string topic = NotifyEventTopic(env_.settings.TOPIC_ROOT, env_.identity.host);
    // Invalid UTF-8 is replaced because dump would otherwise throw, and an exception leaving the
    // listening thread would end the process.
    if (!env_.session->publish(topic, event.dump(-1, ' ', false, json::error_handler_t::replace), false))
      env_.writeLog("The answer to notification " + Printable(l.id) + " could not be published", "WARNING");
  }

  // Handles one line of a listening child; false when the child is done.
  bool Answer(Listening& l, const std::string& line) {
    json answer;
    try {
      answer = json::parse(line);
    } catch (const json::exception&) {
      return false;
    }
    if (!answer.is_object()) return false;
    if (answer.contains("action") && answer["action"].is_string()) {
      // An action does not end the child, since the close may still follow: an action line and
      // then a closed line give two events, and only the second returns false. Any other line ends
      // the child unpublished.
      Publish(l, answer["action"], nullptr);
      return true;
    }
    if (answer.contains("closed") && answer["closed"].is_string()) {
      Publish(l, nullptr, answer["closed"]);
      return false;
    }
    return false;
  }

  // The listening children's thread: their lines until each ends or its
  // time is over.
  void Listen() {
    std::vector<Listening> mine;
    for (;;) {
      {
        platform::MutexLock lock(mu_);
        if (stopping_) break;
        for (auto& l : pending_) mine.push_back(std::move(l));
        pending_.clear();
      }
      // The pipe comes first, so mine[i] belongs to fds[i + 1]; mine must not change until the
      // loop below is through.
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
      Clock::time_point next = Clock::now() + std::chrono::seconds(60);
      for (const auto& l : mine) {
        fds.push_back({l.child.output, POLLIN, 0});
        next = std::min(next, l.deadline);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
      // A deadline already past must give 0, because a negative time-out makes poll wait without
      // limit.
      const int n = poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, left)));
      if (n < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (fds[0].revents != 0) {
        char drain[64];
        // Drained before pending_ is read in the next round: a child added in between leaves its
        // byte in the pipe, so the next poll returns at once.
        while (read(wake_[0], drain, sizeof drain) > 0) {
        }
      }
      const auto now = Clock::now();
      std::vector<Listening> still;
      for (size_t i = 0; i < mine.size(); ++i) {
        Listening& l = mine[i];
        bool alive = true;
        if (n > 0 && fds[i + 1].revents != 0) alive = ReadSome(l.child.output, l.buffer);
        // Runs even when the output has ended, so that a close which Collect had already read into
        // the buffer is still published.
        while (std::optional<std::string> line = TakeLine(l.buffer))
          if (!Answer(l, *line)) alive = false;
        // Checked after the lines, so an answer arriving right at the deadline still counts.
        if (alive && now >= l.deadline) {
          env_.writeLog("Stopped awaiting the answers to notification " + Printable(l.id) + " of " + l.user);
          alive = false;
        }
        if (alive) {
          still.push_back(std::move(l));
          continue;
        }
        close(l.child.output);
        platform::KillAndReap(l.child);
        --listening_;
      }
      mine = std::move(still);
    }
    for (auto& l : mine) {
      close(l.child.output);
      platform::KillAndReap(l.child);
    }
  }

  const Env& env_;
  const SessionNotifierSetup setup_;
  // Slots in use. Start takes one, and it is given back once: by Start when no child starts, by
  // Collect when the child is not handed over, or by Listen when it drops the child.
  std::atomic<int> listening_{0};
  std::atomic<unsigned> made_ids_{0};
  int wake_[2] = {-1, -1};
  platform::Mutex mu_;
  std::vector<Listening> pending_ GUARDED_BY(mu_);
  bool stopping_ GUARDED_BY(mu_) = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<DesktopNotifier> MakeSessionNotifier(const Env& env, SessionNotifierSetup setup) {
  // The listening thread runs from here until the returned object is destroyed, which joins it.
  return std::make_unique<SessionNotifier>(env, std::move(setup));
}

}  // namespace agent
