#include "lumaset/cli/entry.h"

int main(int argc, char** argv) { return lumaset::lumaset_entry(argc, argv); }
