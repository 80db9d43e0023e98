/*
 * Talks to the X server over one connection, opened by the constructor and closed by the
 * destructor. The constructor also finds the root window, RandR's first event number and the EDID
 * atom, on which the queries and take_events depend. Both queries fetch the server's list of
 * outputs, then send the questions about all of them before reading the first answer.
 * connected_outputs sorts its result, so that a caller can compare two of them with ==.
 */
#include "lumaset/watch/randr_connection.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "lumaset/x11/xcb_library.h"

namespace lumaset {

namespace {

const XcbLibrary& X() { return xcb_library(); }

template <typename T>
using Reply = XcbReply<T>;

// The longest EDID read, in 32-bit units: the base block and three
// extension blocks.
constexpr uint32_t EDID_LONGS = 128;

}  // namespace

std::string describe(const ConnectedSet& set) {
  std::string text;
  for (const auto& output : set) text += (text.empty() ? "" : ", ") + output.name;
  return text.empty() ? "none" : text;
}

// A constructor that throws gets no destructor call, so each failing path disconnects by itself
// first.
RandrConnection::RandrConnection(const std::string& display) {
  int screen_number = 0;
  connection_ = X().xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number);
  const std::string shown = display.empty() ? "(unset)" : display;
  // xcb_connect returns an object even when it fails: the error has to be asked for, and the
  // object still has to be disconnected.
  if (X().xcb_connection_has_error(connection_)) {
    X().xcb_disconnect(connection_);
    connection_ = nullptr;
    throw RandrError("Cannot connect to the X server of display " + shown);
  }
  xcb_screen_iterator_t screens = X().xcb_setup_roots_iterator(X().xcb_get_setup(connection_));
  // Steps to the screen the display string names: ":0.1" gives screen_number 1 and one step. A
  // number past the last screen runs `rem` down to 0, which the check below refuses.
  for (int i = 0; i < screen_number && screens.rem; ++i) X().xcb_screen_next(&screens);
  const xcb_query_extension_reply_t* randr = X().xcb_get_extension_data(connection_, X().randr_id);
  if (!screens.rem || !randr || !randr->present) {
    X().xcb_disconnect(connection_);
    connection_ = nullptr;
    throw RandrError("The X server of display " + shown + " has no RandR extension");
  }
  root_ = screens.data->root;
  randr_event_base_ = randr->first_event;

  // All three requests are sent before the first reply is awaited. The checked form of the event
  // selection lets xcb_request_check report a refusal here; otherwise it would turn up later among
  // the events.
  const auto version_cookie = X().xcb_randr_query_version(connection_, 1, 2);
  const auto edid_cookie = X().xcb_intern_atom(connection_, 0, 4, "EDID");
  const auto select_cookie =
      X().xcb_randr_select_input_checked(connection_, root_,
                                     XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                         XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);
  Reply<xcb_randr_query_version_reply_t> version(X().xcb_randr_query_version_reply(connection_, version_cookie, nullptr));
  Reply<xcb_intern_atom_reply_t> edid(X().xcb_intern_atom_reply(connection_, edid_cookie, nullptr));
  Reply<xcb_generic_error_t> select_error(X().xcb_request_check(connection_, select_cookie));
  // Version 1.1 is refused; 1.2, 1.6 and 2.0 pass. A missing reply or a refused event selection
  // ends the same way.
  if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 2) || !edid ||
      select_error) {
    X().xcb_disconnect(connection_);
    connection_ = nullptr;
    throw RandrError("The X server of display " + shown + " has no RandR 1.2 or later");
  }
  edid_atom_ = edid->atom;
}

RandrConnection::~RandrConnection() {
  if (connection_) X().xcb_disconnect(connection_);
}

int RandrConnection::fd() const { return X().xcb_get_file_descriptor(connection_); }

// xcb never clears a connection's error, so once this is true it stays true.
bool RandrConnection::closed() const { return X().xcb_connection_has_error(connection_) != 0; }

// Runs until xcb has no more events to hand over. A broken connection also yields a null event, so
// a result of 0 does not show that the server is still there; closed() does.
int RandrConnection::take_events() {
  int count = 0;
  while (Reply<xcb_generic_event_t> event{X().xcb_poll_for_event(connection_)}) {
    // The top bit only marks an event sent by another client, so it is masked off. With an event
    // base of 89, types 89 and 90 count. Other events, and errors (type 0), are taken and dropped.
    const unsigned type = event->response_type & 0x7f;
    if (type == randr_event_base_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randr_event_base_ + XCB_RANDR_NOTIFY)
      ++count;
  }
  return count;
}

ConnectedSet RandrConnection::connected_outputs() {
  // The full query: the server asks its drivers again, so a connector whose
  // change the server has not taken in yet is read as it is now (a change
  // found so reaches every client as events, which then settle unchanged).
  Reply<xcb_randr_get_screen_resources_reply_t> resources(
      X().xcb_randr_get_screen_resources_reply(connection_, X().xcb_randr_get_screen_resources(connection_, root_), nullptr));
  if (!resources) throw RandrError("The X server did not tell its outputs");
  // Points into the reply, so `resources` has to outlive every use of `outputs`.
  const xcb_randr_output_t* outputs = X().xcb_randr_get_screen_resources_outputs(resources.get());
  const int count = X().xcb_randr_get_screen_resources_outputs_length(resources.get());

  // Every question first, then the answers: one round trip in all.
  std::vector<xcb_randr_get_output_info_cookie_t> infos;
  // Runs parallel to `infos`: entry i of both belongs to outputs[i].
  std::vector<xcb_randr_get_output_property_cookie_t> edids;
  for (int i = 0; i < count; ++i) {
    infos.push_back(X().xcb_randr_get_output_info(connection_, outputs[i], resources->config_timestamp));
    // The length is in units of 4 bytes: 128 of them are 512 bytes, or four EDID blocks of 128. A
    // longer property is cut there.
    edids.push_back(
        X().xcb_randr_get_output_property(connection_, outputs[i], edid_atom_, XCB_ATOM_ANY, 0, EDID_LONGS, 0, 0));
  }
  ConnectedSet set;
  for (int i = 0; i < count; ++i) {
    Reply<xcb_randr_get_output_info_reply_t> info(
        X().xcb_randr_get_output_info_reply(connection_, infos[size_t(i)], nullptr));
    // Fetched before `info` is looked at, so that the answer is also collected for an output that
    // is skipped below.
    Reply<xcb_randr_get_output_property_reply_t> edid(
        X().xcb_randr_get_output_property_reply(connection_, edids[size_t(i)], nullptr));
    if (!info) {
      // A null reply means either a lost connection or an error about this one output; only the
      // first ends the query.
      if (closed()) throw RandrError("The X server went away");
      continue;  // an output that went away meanwhile
    }
    // An output whose state the server calls unknown is left out too.
    if (info->connection != XCB_RANDR_CONNECTION_CONNECTED) continue;
    ConnectedOutput output;
    // The name in the reply has no closing null, so its length has to be passed along.
    output.name.assign(reinterpret_cast<const char*>(X().xcb_randr_get_output_info_name(info.get())),
                       static_cast<size_t>(X().xcb_randr_get_output_info_name_length(info.get())));
    // Format 0 means that the output has no such property; `edid` then stays empty.
    if (edid && edid->format != 0)
      output.edid.assign(reinterpret_cast<const char*>(X().xcb_randr_get_output_property_data(edid.get())),
                         static_cast<size_t>(X().xcb_randr_get_output_property_data_length(edid.get())));
    set.push_back(std::move(output));
  }
  // Sets are compared position by position, so the server's own order must not show in them.
  std::sort(set.begin(), set.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return set;
}

// Uses the "current" query, which answers from what the server already knows and does not probe
// the connectors. The names keep the server's order, and an output that gives no answer is left
// out.
std::vector<std::string> RandrConnection::output_names() {
  Reply<xcb_randr_get_screen_resources_current_reply_t> resources(X().xcb_randr_get_screen_resources_current_reply(
      connection_, X().xcb_randr_get_screen_resources_current(connection_, root_), nullptr));
  if (!resources) throw RandrError("The X server did not tell its outputs");
  const xcb_randr_output_t* outputs = X().xcb_randr_get_screen_resources_current_outputs(resources.get());
  const int count = X().xcb_randr_get_screen_resources_current_outputs_length(resources.get());
  std::vector<xcb_randr_get_output_info_cookie_t> infos;
  for (int i = 0; i < count; ++i)
    infos.push_back(X().xcb_randr_get_output_info(connection_, outputs[i], resources->config_timestamp));
  std::vector<std::string> names;
  for (auto cookie : infos) {
    Reply<xcb_randr_get_output_info_reply_t> info(X().xcb_randr_get_output_info_reply(connection_, cookie, nullptr));
    if (info)
      names.emplace_back(reinterpret_cast<const char*>(X().xcb_randr_get_output_info_name(info.get())),
                         static_cast<size_t>(X().xcb_randr_get_output_info_name_length(info.get())));
  }
  return names;
}

}  // namespace lumaset
