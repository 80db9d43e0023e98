// lumaset-watch's connection to the X server, through libxcb and its RandR
// extension: it asks for the server's screen, output and output property
// change events, tells how many arrived, and reads which outputs are
// connected now and with what EDID.
//
// Not thread-safe: one thread owns a connection.
#pragma once

#include <string>
#include <vector>

#include "lumaset/x11/randr_error.h"

struct xcb_connection_t;

namespace lumaset {

// A connected output: its name and the bytes of its EDID property (empty
// when it has none).
struct ConnectedOutput {
  std::string name;
  std::string edid;
  bool operator==(const ConnectedOutput&) const = default;
};

// The connected outputs, ordered by name: two sets are equal when the same
// monitors hang at the same connectors.
using ConnectedSet = std::vector<ConnectedOutput>;

// "DUMMY0, DUMMY1" (or "none"): the set in one line of text.
std::string describe(const ConnectedSet& set);

class RandrConnection {
 public:
  // Connects to `display` (the DISPLAY value; the environment's when empty)
  // and selects the RandR change events on its first screen's root window.
  // Throws RandrError when there is no server or it lacks RandR 1.2.
  explicit RandrConnection(const std::string& display);
  ~RandrConnection();
  RandrConnection(const RandrConnection&) = delete;
  RandrConnection& operator=(const RandrConnection&) = delete;

  // The connection's descriptor, for poll(2).
  int fd() const;

  // Takes every event already received: the number of RandR change events
  // among them. Reads the socket once without waiting.
  int take_events();

  // True once the server has gone (the connection broke).
  bool closed() const;

  // The connected outputs now, as the drivers tell them when asked (the
  // query xrandr makes). Throws RandrError when the server does not answer
  // (it went away meanwhile).
  ConnectedSet connected_outputs();

  // The names of every output, connected or not.
  std::vector<std::string> output_names();

 private:
  xcb_connection_t* connection_ = nullptr;
  unsigned root_ = 0;
  unsigned randr_event_base_ = 0;
  unsigned edid_atom_ = 0;
};

}  // namespace lumaset
