/*
 * Turns the bytes of a WAV file into float samples, and those into stereo at another rate. SDL
 * parses the file into a buffer it allocates, from which the samples are copied out and scaled.
 * Conversion passes the whole sound to a SoundConverter as one piece, in the order start, put,
 * finish, and stops at the first error.
 */
#include "daemon/internal/audio/sound.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "daemon/internal/audio/sound_converter.h"

namespace vorple::audio {
namespace {

base::Status sdlError(const char* what) {
  return base::Status::Error(base::Code::Invalid, std::string(what) + ": " + SDL_GetError());
}

}  // namespace

base::Status DecodeWav(EmbeddedFS::Bytes bytes, Sound* out) {
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (rw == nullptr) return sdlError("decoding wav");
  SDL_AudioSpec spec;
  Uint8* buf = nullptr;
  Uint32 len = 0;
  // freesrc=1: the decoder closes the stream whether or not it succeeds.
  if (SDL_LoadWAV_RW(rw, 1, &spec, &buf, &len) == nullptr) return sdlError("decoding wav");
  base::Status status;
  // A refusal is kept in status, not returned at once, so that SDL's buffer is still freed below.
  if (spec.format != AUDIO_S16LSB || (spec.channels != 1 && spec.channels != 2)) {
    status = base::Status::Error(base::Code::Invalid,
                                 "decoding wav: want signed 16-bit little-endian mono or stereo");
  } else {
    const size_t count = len / sizeof(int16_t);
    out->rate = spec.freq;
    out->channels = spec.channels;
    // Rounds down to whole frames: 10 bytes of stereo are 5 samples, hence 2 frames, and the last
    // sample is dropped.
    out->frames = count / spec.channels;
    out->samples.resize(out->frames * spec.channels);
    for (size_t i = 0; i < out->samples.size(); ++i) {
      int16_t s;
      std::memcpy(&s, buf + i * sizeof s, sizeof s);
      out->samples[i] = static_cast<float>(s) / 32768.0f;
    }
  }
  SDL_FreeWAV(buf);
  return status;
}

base::Status ConvertSound(const Sound& in, int rate, Sound* out) {
  SoundConverter converter;
  if (base::Status s = converter.Start(in.rate, in.channels, rate, in.frames); !s.ok()) return s;
  if (base::Status s = converter.Put(in.samples.data(), in.frames); !s.ok()) return s;
  return converter.Finish(out);
}

}  // namespace vorple::audio
