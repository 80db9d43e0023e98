// libxcb and its RandR library, loaded when lumaset-watch first connects
// (dlopen) instead of linked: every other run of the lumaset program (a
// --change, a --version) then loads neither them nor the four libraries
// they bring (libXau, libXdmcp, libbsd, libmd). The functions are the
// libraries' own, reached through pointers of their declared types.
//
// Thread-safe: loaded once (a function-local static).
#pragma once

#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace lumaset {

// The functions lumaset-watch uses.
#define LUMASET_XCB_FUNCTIONS(X) \
  X(xcb_connect) \
  X(xcb_connection_has_error) \
  X(xcb_disconnect) \
  X(xcb_get_extension_data) \
  X(xcb_get_file_descriptor) \
  X(xcb_get_setup) \
  X(xcb_intern_atom) \
  X(xcb_intern_atom_reply) \
  X(xcb_poll_for_event) \
  X(xcb_randr_get_output_info) \
  X(xcb_randr_get_output_info_name) \
  X(xcb_randr_get_output_info_name_length) \
  X(xcb_randr_get_output_info_reply) \
  X(xcb_randr_get_output_property) \
  X(xcb_randr_get_output_property_data) \
  X(xcb_randr_get_output_property_data_length) \
  X(xcb_randr_get_output_property_reply) \
  X(xcb_randr_get_screen_resources) \
  X(xcb_randr_get_screen_resources_current) \
  X(xcb_randr_get_screen_resources_current_outputs) \
  X(xcb_randr_get_screen_resources_current_outputs_length) \
  X(xcb_randr_get_screen_resources_current_reply) \
  X(xcb_randr_get_screen_resources_outputs) \
  X(xcb_randr_get_screen_resources_outputs_length) \
  X(xcb_randr_get_screen_resources_reply) \
  X(xcb_randr_query_version) \
  X(xcb_randr_query_version_reply) \
  X(xcb_randr_select_input_checked) \
  X(xcb_request_check) \
  X(xcb_screen_next) \
  X(xcb_setup_roots_iterator)

struct XcbLibrary {
#define LUMASET_XCB_POINTER(name) decltype(&::name) name = nullptr;
  LUMASET_XCB_FUNCTIONS(LUMASET_XCB_POINTER)
#undef LUMASET_XCB_POINTER
  xcb_extension_t* randr_id = nullptr;  // the RandR extension's id
};

// The loaded libraries. Throws RandrError (randr_error.h) when they
// or one of their functions cannot be found.
const XcbLibrary& xcb_library();

}  // namespace lumaset
