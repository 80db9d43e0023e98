// RandrState: what lumaset takes from an X server's RandR extension to know
// its layout, as plain values: the screen resources (CRTCs, outputs and modes
// in the server's order), each CRTC's geometry, transform, panning and gamma
// ramps, each output's connection, CRTCs, modes and the properties lumaset
// records, and the names of the atoms those properties hold.
//
// Thread-safety: plain value.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumaset {

// The atoms of the core protocol that property types are.
inline constexpr uint32_t ATOM_TYPE_ATOM = 4;
inline constexpr uint32_t ATOM_TYPE_CARDINAL = 6;
inline constexpr uint32_t ATOM_TYPE_INTEGER = 19;

// Mode flags of RandR.
inline constexpr uint32_t MODE_FLAG_INTERLACE = 0x10;
inline constexpr uint32_t MODE_FLAG_DOUBLE_SCAN = 0x20;

struct RandrMode {
  uint32_t id = 0;
  std::string name;
  uint16_t width = 0, height = 0;
  uint32_t dot_clock = 0;  // Hz
  uint16_t hsync_start = 0, hsync_end = 0, htotal = 0, hskew = 0;
  uint16_t vsync_start = 0, vsync_end = 0, vtotal = 0;
  uint32_t flags = 0;
};

struct RandrPanning {
  uint16_t left = 0, top = 0, width = 0, height = 0;
  uint16_t track_left = 0, track_top = 0, track_width = 0, track_height = 0;
  int16_t border_left = 0, border_top = 0, border_right = 0, border_bottom = 0;
};

struct RandrCrtc {
  uint32_t id = 0;
  bool known = false;  // its info arrived
  int16_t x = 0, y = 0;
  uint16_t width = 0, height = 0;
  uint32_t mode = 0;
  uint16_t rotation = 1, rotations = 1;
  // The current transform, row by row, in 16.16 fixed point.
  std::array<int32_t, 9> transform = {65536, 0, 0, 0, 65536, 0, 0, 0, 65536};
  std::optional<std::string> filter;  // the current filter's name, when told
  std::optional<RandrPanning> panning;
  std::vector<uint16_t> red, green, blue;  // the gamma ramps; empty when it has none
};

// One property's value as GetOutputProperty gives it: its type, its format
// (8, 16 or 32) and its items, each widened to 32 bits unsigned.
struct RandrProperty {
  std::string name;
  uint32_t type = 0;
  uint8_t format = 0;
  std::vector<uint32_t> items;
};

struct RandrOutput {
  uint32_t id = 0;
  std::string name;
  uint8_t connection = 0;  // 0 connected, 1 disconnected, 2 unknown
  uint32_t crtc = 0;       // none: 0
  uint32_t mm_width = 0, mm_height = 0;
  std::vector<uint32_t> crtcs;
  std::vector<uint32_t> modes;
  uint16_t preferred = 0;  // how many of `modes` lead as preferred
  std::vector<RandrProperty> properties;  // in the server's order
};

struct RandrState {
  std::vector<RandrCrtc> crtcs;
  std::vector<RandrOutput> outputs;
  std::vector<RandrMode> modes;
  uint32_t primary = 0;
  std::map<uint32_t, std::string> atom_names;  // of the atoms that ATOM-typed properties hold
};

}  // namespace lumaset
