// What an interrupted command leaves behind: temporary files still being written are removed and a
// running child is told, when the tool dies of SIGINT, SIGTERM, SIGHUP or SIGPIPE; then the tool
// dies of the same signal, as the caller expects. Everything the handler touches is set up
// beforehand in fixed storage, since a handler may only call async-signal-safe functions.
#pragma once

#include <string>

namespace sehost::tool::signals {

// A temporary file to remove on a fatal signal; the slot, or -1 when it cannot be held (too many,
// or a path too long: the file is then only removed by the normal paths).
int holdTemporary(const std::string& path);
void releaseTemporary(int slot);
// The child to pass the signal on to (0: none).
void setChild(long pid);
// Installs the handlers (once; also done by holdTemporary and setChild).
void install();

}  // namespace sehost::tool::signals
