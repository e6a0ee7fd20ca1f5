// What a host program's --level takes: a level file named from inside the
// data's Levels folder, as the package looks levels up by name through the
// host's Levels search path; what --data takes; and what a path that is no
// regular file is.
#pragma once

#include <string>
#include <sys/stat.h>

#include "HostServices.h"

// What a path that is there but no regular file is, in words ("a pipe");
// null for a regular file.
const char *gfNotAFile(const struct stat &st);

// 0 when name can name a level in host's data, else the exit status, the
// fault said on standard error after "program: " (2 for a name that is no
// level's, 1 for a level that is no regular file). A name that is not there
// is left to the package, which says where it looked. without: the end of
// the message for a name that is no .dlv file (what the program does
// without --level), or empty.
int gfCheckLevelName(CHost &host, const std::string &name, const char *program, const char *without = "");

// 0 when data is a folder, else 2, the fault said after "program: ": a data
// folder that is not there, or what the path is instead (a regular file).
int gfCheckDataFolder(const std::string &data, const char *program);
