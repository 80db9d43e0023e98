// lumaset's entry wrapper: reads the process's context (its environment,
// once), runs the front end with it for one argument vector and turns what
// it lets through into messages and exit statuses.
//
// Single-threaded: called once, from main.
#pragma once

namespace lumaset {

// Returns the process's exit status (or ends the process itself).
int lumaset_entry(int argc, char** argv);

}  // namespace lumaset
