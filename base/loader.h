// The run-time loader's side of binding system libraries by name (the
// shared-memory calls, the sensor frameworks): what the loader says went
// wrong. A library or symbol that cannot be bound ends the process through
// base::Fatal (base/log.h) with this text.
//
// Any thread may call it; the text is that of the calling thread's last
// dlopen or dlsym.
#ifndef QUIMBLE_BASE_LOADER_H_
#define QUIMBLE_BASE_LOADER_H_

#include <string>

namespace base {

// dlerror()'s text, or "unknown loader error" when the loader has none.
std::string LoaderError();

}  // namespace base

#endif  // QUIMBLE_BASE_LOADER_H_
