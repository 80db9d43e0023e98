// FaultyLink: a network namespace of its own for a program under test,
// joined to this machine's namespace by a veth pair with test addresses out
// of 198.18.0.0/15 (the range set aside for network tests): 198.18.S.1 on
// this machine's side, 198.18.S.2 inside, where S is the first slot whose
// namespace "relaymon-nf-S" could be made (so tests running side by side
// never share one). The link can be cut (the outer end taken down), made
// slow and lossy, or made half-open (one direction dropped). Slow and
// half-open use the kernel's netem queueing discipline where it has one and
// otherwise the delay line (netfault_delay_line): two tun devices, one on
// each side, routed as a detour for the two addresses while the veth pair
// stays up. The destructor removes the detour, the namespace and the pair.
//
// Needs root. Not thread-safe: one test thread drives it.
#pragma once

#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

// Namespaces cannot be made on this machine (no root, no `ip netns`);
// what() says why. Tests skip on it.
class NoNetworkNamespaces : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FaultyLink {
 public:
  enum class Cut { kUp, kDown };  // up: the namespace's packets; down: those sent to it

  // Throws NoNetworkNamespaces, or std::runtime_error when a step after the
  // namespace fails.
  FaultyLink();
  ~FaultyLink();
  FaultyLink(const FaultyLink&) = delete;
  FaultyLink& operator=(const FaultyLink&) = delete;

  const std::string& outer_address() const { return outer_address_; }
  const std::string& inner_address() const { return inner_address_; }
  // `argv` run inside the namespace (the program keeps the process).
  std::vector<std::string> Inside(const std::vector<std::string>& argv) const;

  // Takes the outer end down (a partition) or up again.
  void SetUp(bool up);
  // Each packet held `delay_ms`, every `drop_every`-th (netem: one in
  // `drop_every` on average) dropped, both directions.
  void Degrade(int delay_ms, int drop_every);
  // Drops every packet of one direction; the other passes undelayed.
  void HalfOpen(Cut cut);
  // Ends Degrade and HalfOpen: the plain veth pair again.
  void Restore();
  // "netem" or "delay line": what Degrade and HalfOpen use here.
  std::string method() const { return netem_ ? "netem" : "delay line"; }

 private:
  void StartDelayLine(const std::vector<std::string>& options);
  void Netem(const std::string& spec_outer, const std::string& spec_inner);

  int slot_ = -1;
  std::string netns_, outer_dev_, inner_dev_, outer_tun_, inner_tun_;
  std::string outer_address_, inner_address_;
  bool netem_ = false;
  bool netem_on_ = false;
  pid_t line_pid_ = -1;
  int line_stdin_ = -1;
};

}  // namespace testing_support
