// Builds that cannot interpose the heap (sanitizers own malloc) see no heap or lock calls.
#include "validate/Hooks.h"

namespace sehost::tool::hooks {

bool available() { return false; }
std::string coverage() { return "not checked in this build (the sanitizer owns the heap functions)"; }
bool attach(const void*, std::string*) { return true; }

}  // namespace sehost::tool::hooks
