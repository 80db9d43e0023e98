/*
 * Answers DNS queries over UDP from a fixed table, on a thread of its own. Serve blocks in poll on
 * the socket and the stop pipe, passes each datagram to Answer and sends back the packet it
 * returns, if any. names_ is const and needs no lock, while queries_ is shared with callers under
 * mu_. The destructor writes to the pipe, joins the thread and only then closes the descriptors
 * that the thread polls.
 */
#include "tests/support/dns_server.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

constexpr int kTypeA = 1;
constexpr int kTypeAaaa = 28;
constexpr int kClassIn = 1;
constexpr int kNoError = 0;
constexpr int kFormatError = 1;
constexpr int kNameError = 3;  // NXDOMAIN

unsigned Be16(const std::string& s, size_t at) {
  // The unsigned casts keep bytes from 0x80 up from being sign-extended; 0x01 0x1c gives 284. The
  // caller makes sure that at + 1 is inside the string.
  return static_cast<unsigned>(static_cast<unsigned char>(s[at])) << 8 | static_cast<unsigned char>(s[at + 1]);
}
void PutBe16(std::string& s, unsigned v) {
  s += static_cast<char>(v >> 8 & 0xff);
  s += static_cast<char>(v & 0xff);
}

std::string TypeName(unsigned type) {
  if (type == kTypeA) return "A";
  if (type == kTypeAaaa) return "AAAA";
  return std::to_string(type);
}

}  // namespace

DnsServer::DnsServer(std::map<std::string, std::string> names) : names_(std::move(names)) {
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) throw std::runtime_error(std::string("DNS server socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
    // Copied before close, which may change errno.
    const std::string reason = std::strerror(errno);
    close(socket_);
    throw std::runtime_error("DNS server on 127.0.0.1:53: " + reason);
  }
  // Started last, when the socket and the pipe that Serve polls are ready.
  thread_ = std::thread([this] { Serve(); });
}

DnsServer::~DnsServer() {
  if (write(stop_[1], "x", 1) != 1) {
    // (the thread then ends with the process)
  }
  thread_.join();
  close(stop_[0]);
  close(stop_[1]);
  close(socket_);
}

std::vector<std::string> DnsServer::Queries() const {
  platform::MutexLock lock(mu_);
  return queries_;
}

void DnsServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The pipe is looked at before the socket, so queries still waiting at shutdown go unanswered.
    if (fds[1].revents != 0) return;
    char buffer[1500];
    sockaddr_storage from{};
    socklen_t from_size = sizeof from;
    const ssize_t n = recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (n <= 0) continue;
    const std::string answer = Answer(std::string(buffer, static_cast<size_t>(n)));
    if (!answer.empty())
      sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), from_size);
  }
}

std::string DnsServer::Answer(const std::string& query) {
  // Header: id, flags, and the counts of questions, answers, authority and
  // additional records. Only queries (QR clear) with one question.
  if (query.size() < 12 || (query[2] & 0x80) != 0) return "";
  const unsigned flags = Be16(query, 2);
  std::string name;
  size_t at = 12;
  // Any other question count skips the name loop and ends as a format error.
  bool well_formed = Be16(query, 4) == 1;
  while (well_formed) {
    if (at >= query.size()) {
      well_formed = false;
      break;
    }
    // A name is a run of labels, each after its length, closed by a zero byte: 6 "broker" 4 "test"
    // 0 becomes "broker.test". Lengths above 63, which include compression pointers, are refused.
    const auto length = static_cast<unsigned char>(query[at++]);
    if (length == 0) break;
    if (length > 63 || at + length > query.size()) {
      well_formed = false;
      break;
    }
    if (!name.empty()) name += '.';
    // Lower case matches the keys of names_; the question sent back below keeps the asker's
    // spelling.
    for (size_t i = 0; i < length; ++i)
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(query[at + i])));
    at += length;
  }
  well_formed = well_formed && at + 4 <= query.size();
  // The answer: the same id and opcode, authoritative, recursion as asked and available.
  std::string out = query.substr(0, 2);
  unsigned rcode = kFormatError;
  std::string record;
  if (well_formed) {
    const unsigned type = Be16(query, at), klass = Be16(query, at + 2);
    {
      // Recorded before the lookup, so unknown names and types without an answer show up in
      // Queries too.
      platform::MutexLock lock(mu_);
      queries_.push_back(name + " " + TypeName(type));
    }
    auto known = names_.find(name);
    // A known name asked for another type keeps kNoError with no record, which tells a resolver
    // that the name exists.
    rcode = known == names_.end() ? kNameError : kNoError;
    in_addr address{};
    if (known != names_.end() && type == kTypeA && klass == kClassIn &&
        inet_pton(AF_INET, known->second.c_str(), &address) == 1) {
      // A compression pointer: the two top bits mark it and the rest is offset 12, where the
      // question's name starts.
      PutBe16(record, 0xc00c);  // the question's name
      PutBe16(record, kTypeA);
      PutBe16(record, kClassIn);
      // The lifetime has 32 bits; this is its upper half.
      PutBe16(record, 0);
      PutBe16(record, 60);  // seconds to keep it
      PutBe16(record, 4);
      // inet_pton leaves the address in network byte order, so its bytes go out as they are.
      record.append(reinterpret_cast<const char*>(&address), 4);
    }
  }
  // 0x7900 keeps the opcode and the recursion-desired bit. A query with flags 0x0100 for an
  // unknown name gets 0x8583.
  PutBe16(out, 0x8000 | (flags & 0x7900) | 0x0400 | 0x0080 | rcode);
  PutBe16(out, well_formed ? 1 : 0);
  PutBe16(out, record.empty() ? 0 : 1);
  PutBe16(out, 0);
  PutBe16(out, 0);
  // Copies the name, type and class: for "broker.test" at is 25, so 17 bytes.
  if (well_formed) out += query.substr(12, at + 4 - 12);
  return out + record;
}

}  // namespace testing_support
