// lumaset's entry wrapper: runs the front end for one argument vector and
// turns what it lets through into messages and exit statuses.
#pragma once

namespace lumaset {

// Returns the process's exit status (or ends the process itself).
int lumaset_entry(int argc, char** argv);

}  // namespace lumaset
