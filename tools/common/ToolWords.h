// The words every program of tools/ and host/ uses for a misused option,
// kept apart from ToolCli so that the viewer and the life-cycle host (built
// for Windows too, without ToolCli's file handling) say them alike.
#pragma once

#include <string>

// unknown option "--bogus"
inline std::string gfToolUnknownOption(const char *option) { return std::string("unknown option \"") + option + "\""; }

// --png needs a value
inline std::string gfToolNeedsValue(const char *option) { return std::string(option) + " needs a value"; }
