// libxcb and its RandR library as a table of their functions, reached
// through pointers of their declared types. The lumaset program links them
// from their static libraries where the build finds those
// (linked/xcb_library_linked.cc): a shared libxcb costs every run that asks
// the X server a quarter of a millisecond of loading and relocating it and
// the four libraries it brings (libXau, libXdmcp, libbsd, libmd). Every other
// program, and lumaset where the static libraries are missing, loads them
// when it first asks an X server (dlopen, loaded/xcb_library_loaded.cc): a
// run that asks none (a --version, relaymon's daemon) loads neither.
//
// Thread-safe: filled once (a function-local static).
#pragma once

#include <cstdlib>
#include <memory>

#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace lumaset {

// The functions lumaset-watch and the layout reader use.
#define LUMASET_XCB_FUNCTIONS(X) \
  X(xcb_connect) \
  X(xcb_connection_has_error) \
  X(xcb_disconnect) \
  X(xcb_flush) \
  X(xcb_get_atom_name) \
  X(xcb_get_atom_name_name) \
  X(xcb_get_atom_name_name_length) \
  X(xcb_get_atom_name_reply) \
  X(xcb_get_extension_data) \
  X(xcb_get_file_descriptor) \
  X(xcb_get_setup) \
  X(xcb_intern_atom) \
  X(xcb_intern_atom_reply) \
  X(xcb_poll_for_event) \
  X(xcb_randr_get_crtc_gamma) \
  X(xcb_randr_get_crtc_gamma_blue) \
  X(xcb_randr_get_crtc_gamma_green) \
  X(xcb_randr_get_crtc_gamma_red) \
  X(xcb_randr_get_crtc_gamma_reply) \
  X(xcb_randr_get_crtc_info) \
  X(xcb_randr_get_crtc_info_reply) \
  X(xcb_randr_get_crtc_transform) \
  X(xcb_randr_get_crtc_transform_current_filter_name) \
  X(xcb_randr_get_crtc_transform_current_filter_name_length) \
  X(xcb_randr_get_crtc_transform_reply) \
  X(xcb_randr_get_output_info) \
  X(xcb_randr_get_output_info_crtcs) \
  X(xcb_randr_get_output_info_crtcs_length) \
  X(xcb_randr_get_output_info_modes) \
  X(xcb_randr_get_output_info_modes_length) \
  X(xcb_randr_get_output_info_name) \
  X(xcb_randr_get_output_info_name_length) \
  X(xcb_randr_get_output_info_reply) \
  X(xcb_randr_get_output_primary) \
  X(xcb_randr_get_output_primary_reply) \
  X(xcb_randr_get_output_property) \
  X(xcb_randr_get_output_property_data) \
  X(xcb_randr_get_output_property_data_length) \
  X(xcb_randr_get_output_property_reply) \
  X(xcb_randr_get_panning) \
  X(xcb_randr_get_panning_reply) \
  X(xcb_randr_get_screen_resources) \
  X(xcb_randr_get_screen_resources_crtcs) \
  X(xcb_randr_get_screen_resources_crtcs_length) \
  X(xcb_randr_get_screen_resources_current) \
  X(xcb_randr_get_screen_resources_current_outputs) \
  X(xcb_randr_get_screen_resources_current_outputs_length) \
  X(xcb_randr_get_screen_resources_current_reply) \
  X(xcb_randr_get_screen_resources_modes) \
  X(xcb_randr_get_screen_resources_modes_length) \
  X(xcb_randr_get_screen_resources_names) \
  X(xcb_randr_get_screen_resources_names_length) \
  X(xcb_randr_get_screen_resources_outputs) \
  X(xcb_randr_get_screen_resources_outputs_length) \
  X(xcb_randr_get_screen_resources_reply) \
  X(xcb_randr_list_output_properties) \
  X(xcb_randr_list_output_properties_atoms) \
  X(xcb_randr_list_output_properties_atoms_length) \
  X(xcb_randr_list_output_properties_reply) \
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

// The libraries' functions. Throws RandrError (randr_error.h) when they
// or one of their functions cannot be loaded.
const XcbLibrary& xcb_library();

// An xcb reply or event, which the caller frees with free().
struct XcbFree {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

}  // namespace lumaset
