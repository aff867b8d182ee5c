// The modification and change times of a file to the nanosecond, as one
// text: the two platforms name the fields of struct stat differently.
//
// A pure function; any thread may call it.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_FILE_TIMES_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_FILE_TIMES_H_

#include <sys/stat.h>

#include <string>

namespace vorple::audio {

// "<mtime s>.<ns>:<ctime s>.<ns>"
std::string FileTimes(const struct stat& st);

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_FILE_TIMES_H_
