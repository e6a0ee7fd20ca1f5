// A listener told of every entry any host log adds, before it is kept: the
// tests use it to list what they log. Null (the default) for none.
#pragma once

#include "HostServices.h"

extern void (*gpfnHostLogListener)(const CHostLog::SEntry &entry);
