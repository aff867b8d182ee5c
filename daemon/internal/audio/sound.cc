/*
 * Turns WAV bytes into float samples, then into stereo at the output's rate, with SDL doing the
 * parsing and resampling. DecodeWav keeps the file's own rate and channel count, and ConvertSound
 * takes such a Sound as its input.
 */
#include "daemon/internal/audio/sound.h"

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace vorple::audio {
namespace {

// Call it straight after the SDL call that failed, since a later SDL error would replace the text.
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
  // A refused format leaves `out` untouched and still reaches SDL_FreeWAV below.
  if (spec.format != AUDIO_S16LSB || (spec.channels != 1 && spec.channels != 2)) {
    status = base::Status::Error(base::Code::Invalid,
                                 "decoding wav: want signed 16-bit little-endian mono or stereo");
  } else {
    const size_t count = len / sizeof(int16_t);
    out->rate = spec.freq;
    out->channels = spec.channels;
    // The division drops an incomplete last frame: 5 stereo samples make 2 frames, and 4 samples
    // are kept.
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
  // SDL_AudioCVT rather than SDL_AudioStream: the stream keeps back the tail
  // of a sound on flush, the one-shot converter returns every frame.
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, AUDIO_F32SYS, static_cast<Uint8>(in.channels), in.rate, AUDIO_F32SYS,
                        2, rate) < 0) {
    return sdlError("converting sound");
  }
  const size_t inBytes = in.samples.size() * sizeof(float);
  // SDL converts in place, so the buffer must hold the input times len_mult, rounded up to whole
  // floats. With 27648 input bytes and a multiplier of 4 that is 27648 floats, plus 2 spare.
  std::vector<float> work(
      (inBytes * static_cast<size_t>(cvt.len_mult) + sizeof(float) - 1) / sizeof(float) + 2);
  if (!in.samples.empty()) std::memcpy(work.data(), in.samples.data(), inBytes);
  cvt.buf = reinterpret_cast<Uint8*>(work.data());
  cvt.len = static_cast<int>(inBytes);
  if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) return sdlError("converting sound");
  // When no conversion is needed SDL_ConvertAudio is not run, so the length comes from the input
  // instead.
  const size_t outSamples =
      cvt.needed ? static_cast<size_t>(cvt.len_cvt) / sizeof(float) : in.samples.size();
  work.resize(outSamples - outSamples % 2);
  out->rate = rate;
  out->channels = 2;
  out->frames = work.size() / 2;
  out->samples = std::move(work);
  return {};
}

}  // namespace vorple::audio
