// Where a Linux user's sounds live: the XDG data folder's quimble/sounds.
#include <cstdlib>
#include <string>

#include "daemon/internal/audio/user_sounds/user_sounds.h"

namespace vorple::audio {

std::string UserSoundsFolder() {
  // The base directory specification ignores a relative XDG_DATA_HOME.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return std::string(data) + "/quimble/sounds";
  }
  const std::string home = HomeFolder();
  if (home.empty()) return "";
  return home + "/.local/share/quimble/sounds";
}

}  // namespace vorple::audio
