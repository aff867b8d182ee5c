// The hit sounds compiled into the daemon: "sounds/anime-ahhh.wav",
// "sounds/fart.wav" and "sounds/what_da_dog_doing.wav". The build embeds the
// WAV files of this folder, so the daemon reads no files at run time.
// Any thread may call SoundsFS; the tree lives for the whole process.
#ifndef QUIMBLE_DAEMON_SOUNDS_SOUNDS_H_
#define QUIMBLE_DAEMON_SOUNDS_SOUNDS_H_

#include "daemon/sounds/embedded_fs.h"

namespace vorple {

const EmbeddedFS& SoundsFS();

}  // namespace vorple

#endif  // QUIMBLE_DAEMON_SOUNDS_SOUNDS_H_
