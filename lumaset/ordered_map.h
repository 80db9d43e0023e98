// OrderedMap: lumaset's name for platform's insertion-ordered map
// (platform/ordered_map.h), which the INI reader of both programs uses too.
//
// Thread-safety: as platform::OrderedMap.
#pragma once

#include "platform/ordered_map.h"

namespace lumaset {

using platform::OrderedMap;

}  // namespace lumaset
