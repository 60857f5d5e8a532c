// Names the calling thread, so that a person sees which of the program's
// threads is which (top -H, ps -L, a debugger). At most 15 characters.
#pragma once

#include <pthread.h>

namespace sndlib {

inline void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace sndlib
