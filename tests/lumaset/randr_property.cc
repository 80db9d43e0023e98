/*
 * Both property setters go through one helper, which opens a connection, finds the output by name
 * and hands the connection, the output's id and the property's atom to a callback. The callbacks
 * send their property changes without waiting for an answer, so the helper must make its round
 * trip before the connection closes. Failures leave as std::runtime_error, and the connection and
 * replies are released on that path too. The EDID builder stands apart: it fills a block in memory
 * and needs no server.
 */
#include "tests/lumaset/randr_property.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace lumaset_test {

namespace {

// XCB allocates each reply with malloc and leaves it to the caller, so a unique_ptr to one needs
// free rather than delete.
struct Free {
  void operator()(void* p) const { std::free(p); }
};

// Changes the property on the output named `output`: `change` gets the
// connection, the output and the property's atom.
template <typename Change>
void ChangeProperty(const std::string& display, const std::string& output, const std::string& property,
                    Change change) {
  int screen_number = 0;
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(xcb_connect(display.c_str(), &screen_number),
                                                                   xcb_disconnect);
  // xcb_connect does not return null on failure but a connection object in an error state, which
  // still has to be passed to xcb_disconnect.
  if (xcb_connection_has_error(c.get())) throw std::runtime_error("cannot connect to " + display);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
  std::unique_ptr<xcb_randr_get_screen_resources_current_reply_t, Free> resources(
      xcb_randr_get_screen_resources_current_reply(c.get(), xcb_randr_get_screen_resources_current(c.get(), root),
                                                   nullptr));
  // The 0 means the atom is created when the server does not know it, so a property that nobody
  // has used yet can be set.
  std::unique_ptr<xcb_intern_atom_reply_t, Free> atom(xcb_intern_atom_reply(
      c.get(), xcb_intern_atom(c.get(), 0, static_cast<uint16_t>(property.size()), property.c_str()), nullptr));
  if (!resources || !atom) throw std::runtime_error("no RandR answer from " + display);
  const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
  const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<xcb_randr_get_output_info_reply_t, Free> info(xcb_randr_get_output_info_reply(
        c.get(), xcb_randr_get_output_info(c.get(), outputs[i], resources->config_timestamp), nullptr));
    if (!info) continue;
    // The name in the reply has no terminating zero, so its length has to be read separately.
    const std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                           static_cast<size_t>(xcb_randr_get_output_info_name_length(info.get())));
    if (name != output) continue;
    change(c.get(), outputs[i], atom->atom);
    // A round trip: the server has handled every change before it answers.
    free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    if (xcb_connection_has_error(c.get())) throw std::runtime_error("the server refused the property change");
    return;
  }
  throw std::runtime_error("no output " + output + " on " + display);
}

}  // namespace

void SetOutputProperty(const std::string& display, const std::string& output, const std::string& property,
                       std::string bytes, int times) {
  ChangeProperty(display, output, property, [&](xcb_connection_t* c, xcb_randr_output_t id, xcb_atom_t atom) {
    for (int n = 0; n < times; ++n) {
      // The first change sends the bytes as given; a last byte of 5 with three times sends 5, 6
      // and 7. The bytes must not be empty when times is above 1.
      if (n > 0) bytes.back() = static_cast<char>(bytes.back() + 1);
      xcb_randr_change_output_property(c, id, atom, XCB_ATOM_INTEGER, 8, XCB_PROP_MODE_REPLACE,
                                       static_cast<uint32_t>(bytes.size()), bytes.data());
    }
  });
}

void SetOutputAtomProperty(const std::string& display, const std::string& output, const std::string& property,
                           const std::string& value) {
  ChangeProperty(display, output, property, [&](xcb_connection_t* c, xcb_randr_output_t id, xcb_atom_t atom) {
    std::unique_ptr<xcb_intern_atom_reply_t, Free> word(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(value.size()), value.c_str()), nullptr));
    if (!word) throw std::runtime_error("no atom for " + value);
    // With format 32 the length counts 32-bit items, so one atom is 1, not 4.
    xcb_randr_change_output_property(c, id, atom, XCB_ATOM_ATOM, 32, XCB_PROP_MODE_REPLACE, 1, &word->atom);
  });
}

std::string TestEdid(int monitor) {
  std::string edid(128, '\0');
  const unsigned char header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
  for (int i = 0; i < 8; ++i) edid[static_cast<size_t>(i)] = static_cast<char>(header[i]);
  edid[8] = 0x10;  // manufacturer "DEL"
  edid[9] = static_cast<char>(0xac);
  // Only the low byte is kept, so monitors 1 and 257 give the same block.
  edid[12] = static_cast<char>(monitor);  // serial number
  edid[18] = 1;                           // EDID 1.4
  edid[19] = 4;
  unsigned sum = 0;
  for (size_t i = 0; i < 127; ++i) sum += static_cast<unsigned char>(edid[i]);
  // Makes all 128 bytes add up to a multiple of 256. For monitor 1 the sum is 1724, which leaves
  // 188, so the byte is 68; the outer remainder turns 256 into 0 when nothing is missing.
  edid[127] = static_cast<char>((256 - sum % 256) % 256);
  return edid;
}

}  // namespace lumaset_test
