/*
 * Copies dlerror()'s text, which reading clears, into an owned string.
 */
#include "base/loader.h"

#include <dlfcn.h>

namespace base {

std::string LoaderError() {
  const char* err = dlerror();
  return err != nullptr ? err : "unknown loader error";
}

}  // namespace base
