// Where a macOS user's sounds live: Application Support/Quimble/Sounds.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "daemon/internal/audio/user_sounds.h"

namespace vorple::audio {

std::string UserSoundsFolder() {
  std::string home;
  // A relative or empty HOME is passed over for the password database's entry, since a relative
  // path would shift with the working directory.
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;
  }
  // With no home, the path below would start at the system-wide /Library instead.
  if (home.empty()) return "";
  return home + "/Library/Application Support/Quimble/Sounds";
}

}  // namespace vorple::audio
