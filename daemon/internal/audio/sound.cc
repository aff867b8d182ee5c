#include "daemon/internal/audio/sound.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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
  if (spec.format != AUDIO_S16LSB || (spec.channels != 1 && spec.channels != 2)) {
    status = base::Status::Error(base::Code::Invalid,
                                 "decoding wav: want signed 16-bit little-endian mono or stereo");
  } else {
    const size_t count = len / sizeof(int16_t);
    out->rate = spec.freq;
    out->channels = spec.channels;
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

base::Status ConvertSound(Sound in, int rate, Sound* out) {
  // SDL_AudioCVT rather than SDL_AudioStream: the stream keeps back the tail
  // of a sound on flush, the one-shot converter returns every frame. It
  // resamples in the sound's own channels; a mono sound is laid out as
  // stereo afterwards, since converting channels too would double the
  // buffer the converter works in.
  const int channels = in.channels;
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, AUDIO_F32SYS, static_cast<Uint8>(channels), in.rate, AUDIO_F32SYS,
                        static_cast<Uint8>(channels), rate) < 0) {
    return sdlError("converting sound");
  }
  const size_t inSamples = in.samples.size();
  const size_t inBytes = inSamples * sizeof(float);
  // The converter needs up to len_mult times the input to work in. The
  // input goes as soon as it is copied there, and what is kept is copied
  // out at its exact size: a sound stays in memory for long, and the cache
  // counts what it holds.
  std::vector<float> work(
      (inBytes * static_cast<size_t>(cvt.len_mult) + sizeof(float) - 1) / sizeof(float) + 2);
  if (inSamples != 0) std::memcpy(work.data(), in.samples.data(), inBytes);
  in.samples = std::vector<float>();
  cvt.buf = reinterpret_cast<Uint8*>(work.data());
  cvt.len = static_cast<int>(inBytes);
  if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) return sdlError("converting sound");
  const size_t outSamples =
      cvt.needed ? static_cast<size_t>(cvt.len_cvt) / sizeof(float) : inSamples;
  const size_t frames = outSamples / static_cast<size_t>(channels);
  work.resize(frames * static_cast<size_t>(channels));
  work.shrink_to_fit();
  out->rate = rate;
  out->channels = 2;
  out->frames = frames;
  if (channels == 2) {
    out->samples = std::move(work);
    return {};
  }
  std::vector<float> stereo(2 * frames);
  for (size_t i = 0; i < frames; ++i) stereo[2 * i] = stereo[2 * i + 1] = work[i];
  out->samples = std::move(stereo);
  return {};
}

}  // namespace vorple::audio
