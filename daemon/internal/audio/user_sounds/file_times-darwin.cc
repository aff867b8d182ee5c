/*
 * Joins macOS's st_mtimespec and st_ctimespec into text meant for equality checks; nanoseconds are
 * unpadded, so 5 s and 7 ns gives 5.7.
 */
#include "daemon/internal/audio/user_sounds/file_times.h"

namespace vorple::audio {

std::string FileTimes(const struct stat& st) {
  return std::to_string(st.st_mtimespec.tv_sec) + "." + std::to_string(st.st_mtimespec.tv_nsec) +
         ":" + std::to_string(st.st_ctimespec.tv_sec) + "." +
         std::to_string(st.st_ctimespec.tv_nsec);
}

}  // namespace vorple::audio
