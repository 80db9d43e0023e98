/*
 * Reads a display's RandR state over one connection and copies it into plain values.
 * read_randr_state sends its requests in batches and only then waits for their replies, so a batch
 * costs about one round trip however many outputs there are: first version, atoms and resources,
 * then the details of each output and CRTC, last the names of atoms found in properties. Replies
 * are matched to requests by position, so the loops that send and those that receive must keep the
 * same order. The read_ helpers check that a list lies within its reply before they copy it.
 */
#include "lumaset/x11/randr_state_reader.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "lumaset/properties.h"
#include "lumaset/x11/xcb_library.h"

namespace lumaset {

namespace {

const XcbLibrary& X() { return xcb_library(); }

template <typename T>
using Reply = XcbReply<T>;

// xrandr reads this many 32-bit units of every property.
constexpr uint32_t PROPERTY_LONGS = 100;

// Whether `bytes` bytes from `begin` lie within `reply` (its 32-byte head
// and the length it gives in 32-bit units).
bool inside(const void* reply, const void* begin, size_t bytes) {
  const auto* head = static_cast<const xcb_generic_reply_t*>(reply);
  const auto* start = static_cast<const uint8_t*>(reply);
  const auto* at = static_cast<const uint8_t*>(begin);
  // The length is widened before the multiplication so that it cannot wrap. A length of 2 gives 32
  // + 8 = 40 bytes: 8 bytes from offset 32 lie inside, 9 do not.
  const size_t total = 32 + size_t{head->length} * 4;
  // The size is compared with the remainder, not added to the offset, which could overflow; the
  // offset is tested first, so the subtraction cannot go below zero.
  return at >= start && static_cast<size_t>(at - start) <= total && bytes <= total - static_cast<size_t>(at - start);
}

// A count of zero passes without a look at the pointer, and a negative one fails before it is
// converted to size_t.
template <typename T>
bool inside_list(const void* reply, const T* begin, int count) {
  return count >= 0 && (count == 0 || inside(reply, begin, sizeof(T) * static_cast<size_t>(count)));
}

[[noreturn]] void malformed(const char* what) { throw RandrError(std::string("The X server sent a malformed ") + what); }

// Owns the connection for the length of one read and closes it in the destructor, so a throw
// halfway closes it too. Copying is forbidden because two owners would disconnect twice.
class Connection {
 public:
  explicit Connection(const std::string& display) {
    int screen_number = 0;
    // A null name makes xcb take $DISPLAY. xcb_connect gives an object even when it fails, so the
    // error is asked of that object, which still has to be disconnected.
    c_ = X().xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number);
    if (X().xcb_connection_has_error(c_)) fail("Cannot connect to the X server of display " + display);
    xcb_screen_iterator_t screens = X().xcb_setup_roots_iterator(X().xcb_get_setup(c_));
    // The screen number comes from the display's name: ":0.1" gives 1 and moves on once. Running
    // out of screens leaves rem at 0, which the test below catches.
    for (int i = 0; i < screen_number && screens.rem; ++i) X().xcb_screen_next(&screens);
    // xcb keeps this reply in its own cache, so it is not freed here.
    const xcb_query_extension_reply_t* randr = X().xcb_get_extension_data(c_, X().randr_id);
    if (!screens.rem || !randr || !randr->present) fail("The X server of display " + display + " has no RandR extension");
    root = screens.data->root;
  }
  ~Connection() { X().xcb_disconnect(c_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const { return c_; }
  xcb_window_t root = 0;

 private:
  // A constructor that throws gets no destructor call, so the connection is closed here first.
  [[noreturn]] void fail(const std::string& why) {
    X().xcb_disconnect(c_);
    throw RandrError(why);
  }

  xcb_connection_t* c_ = nullptr;
};

// The lumaset properties and the EDID: their names, to be interned.
std::vector<std::string_view> wanted_property_names() {
  // The order counts: read_randr_state pairs each name with the atom cookie at the same index.
  std::vector<std::string_view> names = {"EDID"};
  for (const auto& p : properties) names.push_back(p.xrandr_name);
  return names;
}

// Outputs and CRTCs get only their ids here; the later replies fill in the rest. The modes are
// complete after this.
void read_resources(RandrState& state, const xcb_randr_get_screen_resources_reply_t* r) {
  const xcb_randr_crtc_t* crtcs = X().xcb_randr_get_screen_resources_crtcs(r);
  const int ncrtc = X().xcb_randr_get_screen_resources_crtcs_length(r);
  const xcb_randr_output_t* outputs = X().xcb_randr_get_screen_resources_outputs(r);
  const int noutput = X().xcb_randr_get_screen_resources_outputs_length(r);
  const xcb_randr_mode_info_t* modes = X().xcb_randr_get_screen_resources_modes(r);
  const int nmode = X().xcb_randr_get_screen_resources_modes_length(r);
  const uint8_t* names = X().xcb_randr_get_screen_resources_names(r);
  const int names_length = X().xcb_randr_get_screen_resources_names_length(r);
  if (!inside_list(r, crtcs, ncrtc) || !inside_list(r, outputs, noutput) || !inside_list(r, modes, nmode) ||
      !inside_list(r, names, names_length))
    malformed("list of screen resources");
  state.crtcs.resize(static_cast<size_t>(ncrtc));
  for (int i = 0; i < ncrtc; ++i) state.crtcs[size_t(i)].id = crtcs[i];
  state.outputs.resize(static_cast<size_t>(noutput));
  for (int i = 0; i < noutput; ++i) state.outputs[size_t(i)].id = outputs[i];
  // The names come as one run of characters without separators, cut by each mode's name_len:
  // lengths 9 and 8 split "1920x10801280x720" into "1920x1080" and "1280x720".
  size_t offset = 0;
  for (int i = 0; i < nmode; ++i) {
    const xcb_randr_mode_info_t& m = modes[i];
    // offset never exceeds names_length, because each step is checked against what is left; the
    // subtraction therefore cannot wrap.
    if (m.name_len > static_cast<size_t>(names_length) - offset) malformed("list of mode names");
    RandrMode mode{.id = m.id,
                   .name = std::string(reinterpret_cast<const char*>(names) + offset, m.name_len),
                   .width = m.width,
                   .height = m.height,
                   .dot_clock = m.dot_clock,
                   .hsync_start = m.hsync_start,
                   .hsync_end = m.hsync_end,
                   .htotal = m.htotal,
                   .hskew = m.hskew,
                   .vsync_start = m.vsync_start,
                   .vsync_end = m.vsync_end,
                   .vtotal = m.vtotal,
                   .flags = m.mode_flags};
    offset += m.name_len;
    state.modes.push_back(std::move(mode));
  }
}

void read_output_info(RandrOutput& output, const xcb_randr_get_output_info_reply_t* r) {
  const uint8_t* name = X().xcb_randr_get_output_info_name(r);
  const int name_length = X().xcb_randr_get_output_info_name_length(r);
  const xcb_randr_crtc_t* crtcs = X().xcb_randr_get_output_info_crtcs(r);
  const int ncrtc = X().xcb_randr_get_output_info_crtcs_length(r);
  const xcb_randr_mode_t* modes = X().xcb_randr_get_output_info_modes(r);
  const int nmode = X().xcb_randr_get_output_info_modes_length(r);
  if (!inside_list(r, name, name_length) || !inside_list(r, crtcs, ncrtc) || !inside_list(r, modes, nmode))
    malformed("output info");
  output.name.assign(reinterpret_cast<const char*>(name), static_cast<size_t>(name_length));
  output.connection = r->connection;
  output.crtc = r->crtc;
  output.mm_width = r->mm_width;
  output.mm_height = r->mm_height;
  output.crtcs.assign(crtcs, crtcs + ncrtc);
  output.modes.assign(modes, modes + nmode);
  output.preferred = r->num_preferred;
}

void read_crtc_info(RandrCrtc& crtc, const xcb_randr_get_crtc_info_reply_t* r) {
  crtc.known = true;
  crtc.x = r->x;
  crtc.y = r->y;
  crtc.width = r->width;
  crtc.height = r->height;
  crtc.mode = r->mode;
  crtc.rotation = r->rotation;
  crtc.rotations = r->rotations;
}

void read_transform(RandrCrtc& crtc, const xcb_randr_get_crtc_transform_reply_t* r) {
  const xcb_render_transform_t& t = r->current_transform;
  crtc.transform = {t.matrix11, t.matrix12, t.matrix13, t.matrix21, t.matrix22,
                    t.matrix23, t.matrix31, t.matrix32, t.matrix33};
  const char* filter = X().xcb_randr_get_crtc_transform_current_filter_name(r);
  const int length = X().xcb_randr_get_crtc_transform_current_filter_name_length(r);
  if (!inside_list(r, filter, length)) malformed("CRTC transform");
  // Set even for an empty name, so an unset filter means that no transform reply came.
  crtc.filter.emplace(filter, static_cast<size_t>(length));
}

// The ramps share one size; with size 0 they stay empty, which stands for no gamma.
void read_gamma(RandrCrtc& crtc, const xcb_randr_get_crtc_gamma_reply_t* r) {
  const uint16_t* red = X().xcb_randr_get_crtc_gamma_red(r);
  const uint16_t* green = X().xcb_randr_get_crtc_gamma_green(r);
  const uint16_t* blue = X().xcb_randr_get_crtc_gamma_blue(r);
  if (!inside_list(r, red, r->size) || !inside_list(r, green, r->size) || !inside_list(r, blue, r->size))
    malformed("gamma ramp");
  crtc.red.assign(red, red + r->size);
  crtc.green.assign(green, green + r->size);
  crtc.blue.assign(blue, blue + r->size);
}

void read_property(RandrProperty& property, const xcb_randr_get_output_property_reply_t* r) {
  const uint8_t* data = X().xcb_randr_get_output_property_data(r);
  const uint32_t count = r->num_items;
  const unsigned width = r->format / 8;
  // The format is checked first, so width is 1, 2 or 4 when the byte count is worked out. 100
  // units of 4 bytes hold at most 400 items of format 8; a larger count is refused before items is
  // resized to it.
  if ((r->format != 8 && r->format != 16 && r->format != 32) || count > PROPERTY_LONGS * 4 ||
      !inside(r, data, size_t{count} * width))
    malformed("output property");
  property.type = r->type;
  property.format = r->format;
  property.items.resize(count);
  // Items are widened without sign: a 16-bit -1 becomes 65535. memcpy reads them whatever the
  // alignment of the data.
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* at = data + size_t{i} * width;
    if (width == 1) {
      property.items[i] = *at;
    } else if (width == 2) {
      uint16_t v;
      std::memcpy(&v, at, 2);
      property.items[i] = v;
    } else {
      std::memcpy(&property.items[i], at, 4);
    }
  }
}

}  // namespace

// A missing reply is fatal for the version, the resources, the primary output, the output and CRTC
// infos and the property lists; an atom, property value, transform, panning, gamma or atom name
// without one is merely left out.
RandrState read_randr_state(const std::string& display) {
  Connection connection(display);
  xcb_connection_t* const c = connection.get();
  RandrState state;

  // The version first: the server tells a client of RandR 1.6 of outputs it
  // hides from older ones, as xrandr is.
  const auto version_cookie = X().xcb_randr_query_version(c, 1, 6);
  const std::vector<std::string_view> wanted = wanted_property_names();
  std::vector<xcb_intern_atom_cookie_t> atom_cookies;
  // The 1 asks only for atoms that exist: a name the server does not know gives no atom instead of
  // creating one.
  for (const auto name : wanted)
    atom_cookies.push_back(X().xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.data()));
  const auto resources_cookie = X().xcb_randr_get_screen_resources(c, connection.root);
  const auto primary_cookie = X().xcb_randr_get_output_primary(c, connection.root);

  // With a null error pointer xcb drops the error and the reply is null, so the replies are tested
  // for null throughout.
  Reply<xcb_randr_query_version_reply_t> version(X().xcb_randr_query_version_reply(c, version_cookie, nullptr));
  // Sorted by atom, and unchanged once filled: the sending and the receiving loop both walk it to
  // pair values with cookies.
  std::map<uint32_t, std::string_view> wanted_atoms;  // atom -> property name
  for (size_t i = 0; i < wanted.size(); ++i) {
    Reply<xcb_intern_atom_reply_t> atom(X().xcb_intern_atom_reply(c, atom_cookies[i], nullptr));
    if (atom && atom->atom != XCB_ATOM_NONE) wanted_atoms.emplace(atom->atom, wanted[i]);
  }
  Reply<xcb_randr_get_screen_resources_reply_t> resources(
      X().xcb_randr_get_screen_resources_reply(c, resources_cookie, nullptr));
  Reply<xcb_randr_get_output_primary_reply_t> primary(X().xcb_randr_get_output_primary_reply(c, primary_cookie, nullptr));
  // 1.2 is refused, 1.3 and 2.0 pass. Panning, transforms and the primary output came with 1.3.
  if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 3))
    throw RandrError("The X server of display " + display + " has no RandR 1.3 or later");
  if (!resources || !primary) throw RandrError("The X server did not tell its screen resources");
  read_resources(state, resources.get());
  state.primary = primary->output;
  const xcb_timestamp_t timestamp = resources->config_timestamp;

  // Everything else in one round trip: the outputs, their property lists
  // and the values of the wanted properties they may have (a property an
  // output lacks comes back empty), the CRTCs with their transforms, panning
  // and gamma ramps.
  struct OutputCookies {
    xcb_randr_get_output_info_cookie_t info;
    xcb_randr_list_output_properties_cookie_t list;
    std::vector<xcb_randr_get_output_property_cookie_t> values;  // in wanted_atoms' order
  };
  struct CrtcCookies {
    xcb_randr_get_crtc_info_cookie_t info;
    xcb_randr_get_crtc_transform_cookie_t transform;
    xcb_randr_get_panning_cookie_t panning;
    xcb_randr_get_crtc_gamma_cookie_t gamma;
  };
  // output_cookies[i] belongs to state.outputs[i], and crtc_cookies[i] below to state.crtcs[i].
  std::vector<OutputCookies> output_cookies;
  for (const RandrOutput& output : state.outputs) {
    OutputCookies cookies{X().xcb_randr_get_output_info(c, output.id, timestamp),
                          X().xcb_randr_list_output_properties(c, output.id), {}};
    for (const auto& [atom, name] : wanted_atoms)
      cookies.values.push_back(
          X().xcb_randr_get_output_property(c, output.id, atom, XCB_ATOM_ANY, 0, PROPERTY_LONGS, 0, 0));
    output_cookies.push_back(std::move(cookies));
  }
  std::vector<CrtcCookies> crtc_cookies;
  for (const RandrCrtc& crtc : state.crtcs)
    crtc_cookies.push_back({X().xcb_randr_get_crtc_info(c, crtc.id, timestamp), X().xcb_randr_get_crtc_transform(c, crtc.id),
                            X().xcb_randr_get_panning(c, crtc.id), X().xcb_randr_get_crtc_gamma(c, crtc.id)});

  std::set<uint32_t> atom_values;
  for (size_t i = 0; i < state.outputs.size(); ++i) {
    RandrOutput& output = state.outputs[i];
    OutputCookies& cookies = output_cookies[i];
    Reply<xcb_randr_get_output_info_reply_t> info(X().xcb_randr_get_output_info_reply(c, cookies.info, nullptr));
    Reply<xcb_randr_list_output_properties_reply_t> list(
        X().xcb_randr_list_output_properties_reply(c, cookies.list, nullptr));
    std::map<uint32_t, RandrProperty> values;
    size_t k = 0;
    // k advances in the reply call, before the continue, so a property this output lacks does not
    // shift the ones after it.
    for (const auto& [atom, name] : wanted_atoms) {
      Reply<xcb_randr_get_output_property_reply_t> value(
          X().xcb_randr_get_output_property_reply(c, cookies.values[k++], nullptr));
      if (!value || value->type == XCB_ATOM_NONE) continue;  // the output has no such property
      RandrProperty property;
      property.name = name;
      read_property(property, value.get());
      values.emplace(atom, std::move(property));
    }
    if (!info || !list) throw RandrError("The X server did not tell of an output");
    read_output_info(output, info.get());
    const xcb_atom_t* atoms = X().xcb_randr_list_output_properties_atoms(list.get());
    const int count = X().xcb_randr_list_output_properties_atoms_length(list.get());
    if (!inside_list(list.get(), atoms, count)) malformed("list of output properties");
    // In the order of the server's list, as xrandr shows them.
    for (int a = 0; a < count; ++a) {
      // A value is moved out once and then erased, so an atom listed twice adds one property, and
      // values the server's list leaves out are dropped.
      auto value = values.find(atoms[a]);
      if (value == values.end()) continue;
      // Only 32-bit ATOM items are atoms to name; the set asks once for an atom that several
      // outputs hold.
      if (value->second.type == ATOM_TYPE_ATOM && value->second.format == 32)
        atom_values.insert(value->second.items.begin(), value->second.items.end());
      output.properties.push_back(std::move(value->second));
      values.erase(value);
    }
  }
  for (size_t i = 0; i < state.crtcs.size(); ++i) {
    RandrCrtc& crtc = state.crtcs[i];
    const CrtcCookies& cookies = crtc_cookies[i];
    Reply<xcb_randr_get_crtc_info_reply_t> info(X().xcb_randr_get_crtc_info_reply(c, cookies.info, nullptr));
    Reply<xcb_randr_get_crtc_transform_reply_t> transform(
        X().xcb_randr_get_crtc_transform_reply(c, cookies.transform, nullptr));
    Reply<xcb_randr_get_panning_reply_t> panning(X().xcb_randr_get_panning_reply(c, cookies.panning, nullptr));
    Reply<xcb_randr_get_crtc_gamma_reply_t> gamma(X().xcb_randr_get_crtc_gamma_reply(c, cookies.gamma, nullptr));
    // Only the info is required. Without the other replies the transform stays the identity,
    // panning stays unset and the ramps stay empty.
    if (!info) throw RandrError("The X server did not tell of a CRTC");
    read_crtc_info(crtc, info.get());
    if (transform) read_transform(crtc, transform.get());
    if (panning)
      crtc.panning = RandrPanning{panning->left,        panning->top,         panning->width,        panning->height,
                                  panning->track_left,  panning->track_top,   panning->track_width,  panning->track_height,
                                  panning->border_left, panning->border_top, panning->border_right, panning->border_bottom};
    if (gamma) read_gamma(crtc, gamma.get());
  }

  // The names of the atoms that properties hold.
  std::vector<std::pair<uint32_t, xcb_get_atom_name_cookie_t>> name_cookies;
  for (uint32_t atom : atom_values) name_cookies.emplace_back(atom, X().xcb_get_atom_name(c, atom));
  for (const auto& [atom, cookie] : name_cookies) {
    Reply<xcb_get_atom_name_reply_t> name(X().xcb_get_atom_name_reply(c, cookie, nullptr));
    if (!name) continue;  // not an atom: shown as xrandr shows it
    const char* text = X().xcb_get_atom_name_name(name.get());
    const int length = X().xcb_get_atom_name_name_length(name.get());
    if (!inside_list(name.get(), text, length)) malformed("atom name");
    state.atom_names.emplace(atom, std::string(text, static_cast<size_t>(length)));
  }
  // A lost connection also gives null replies, which the optional parts above take as absent; this
  // test keeps such a partial state from being returned.
  if (X().xcb_connection_has_error(c)) throw RandrError("The X server went away");
  return state;
}

}  // namespace lumaset
