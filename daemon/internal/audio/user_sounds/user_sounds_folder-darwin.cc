// Where a macOS user's sounds live: Application Support/Quimble/Sounds.
#include <string>

#include "daemon/internal/audio/user_sounds/user_sounds.h"

namespace vorple::audio {

std::string UserSoundsFolder() {
  const std::string home = HomeFolder();
  if (home.empty()) return "";
  return home + "/Library/Application Support/Quimble/Sounds";
}

}  // namespace vorple::audio
