#include "daemon/internal/audio/sound_converter.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace vorple::audio {
namespace {

// About how many input frames go to the resampler at a time.
constexpr size_t BlockFrames = 4096;
// Zero blocks added at the end at most: the resampler keeps back a few
// hundred frames for its filter, far less than one block.
constexpr int MaxPaddingBlocks = 64;

base::Status sdlError() {
  return base::Status::Error(base::Code::Invalid,
                             std::string("converting sound: ") + SDL_GetError());
}

}  // namespace

struct SoundConverter::State {
  int inRate = 0;
  int rate = 0;
  size_t channels = 0;
  // Null when the rates are the same and only the layout changes.
  SDL_AudioStream* stream = nullptr;
  // Input frames given to the stream at a time. SDL's stream resamples each
  // piece on its own and drops the fraction of an output frame at its end,
  // so a sound fed in arbitrary pieces drifts ahead (half a cycle of 1 kHz
  // in 30 s). A block of a whole multiple of inRate / gcd(inRate, rate)
  // frames maps to a whole number of output frames, so nothing is lost but
  // once, under a frame, where the first block is cut by what the filter
  // keeps back.
  size_t block = 0;
  std::vector<float> pending;  // input not yet given to the stream
  std::vector<float> got;      // output taken from the stream, in its channels
  size_t inFrames = 0;
  std::vector<float> out;  // stereo

  ~State() {
    if (stream != nullptr) SDL_FreeAudioStream(stream);
  }

  size_t outFrames() const { return out.size() / 2; }

  size_t targetFrames(size_t frames) const {
    return static_cast<size_t>(static_cast<uint64_t>(frames) * static_cast<uint64_t>(rate) /
                               static_cast<uint64_t>(inRate));
  }

  // Appends frames in the input's channels as stereo, up to `limit` frames.
  void append(const float* samples, size_t frames, size_t limit) {
    frames = std::min(frames, limit - std::min(limit, outFrames()));
    if (channels == 2) {
      out.insert(out.end(), samples, samples + 2 * frames);
      return;
    }
    for (size_t i = 0; i < frames; ++i) {
      out.push_back(samples[i]);
      out.push_back(samples[i]);
    }
  }

  base::Status feed(const float* samples, size_t frames, size_t limit) {
    if (SDL_AudioStreamPut(stream, samples, static_cast<int>(frames * channels * sizeof(float))) <
        0) {
      return sdlError();
    }
    for (;;) {
      const int n =
          SDL_AudioStreamGet(stream, got.data(), static_cast<int>(got.size() * sizeof(float)));
      if (n < 0) return sdlError();
      if (n == 0) return {};
      append(got.data(), static_cast<size_t>(n) / sizeof(float) / channels, limit);
    }
  }
};

SoundConverter::SoundConverter() = default;
SoundConverter::~SoundConverter() = default;

base::Status SoundConverter::Start(int inRate, int channels, int rate, size_t expectedFrames) {
  auto s = std::make_unique<State>();
  s->inRate = inRate;
  s->rate = rate;
  s->channels = static_cast<size_t>(channels);
  if (inRate <= 0 || rate <= 0 || (channels != 1 && channels != 2)) {
    return base::Status::Error(base::Code::Invalid, "converting sound: bad format");
  }
  if (inRate != rate) {
    s->stream = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(channels), inRate, AUDIO_F32SYS,
                                   static_cast<Uint8>(channels), rate);
    if (s->stream == nullptr) return sdlError();
    const size_t unit = static_cast<size_t>(inRate / std::gcd(inRate, rate));
    s->block = unit * std::max<size_t>(1, BlockFrames / unit);
    s->pending.reserve(s->block * s->channels);
    s->got.resize(BlockFrames * s->channels);
  }
  if (expectedFrames > 0) s->out.reserve(2 * s->targetFrames(expectedFrames));
  state_ = std::move(s);
  return {};
}

base::Status SoundConverter::Put(const float* samples, size_t frames) {
  State& s = *state_;
  s.inFrames += frames;
  if (s.stream == nullptr) {
    s.append(samples, frames, SIZE_MAX);
    return {};
  }
  const size_t blockSamples = s.block * s.channels;
  size_t left = frames * s.channels;
  while (left > 0) {
    const size_t n = std::min(left, blockSamples - s.pending.size());
    s.pending.insert(s.pending.end(), samples, samples + n);
    samples += n;
    left -= n;
    if (s.pending.size() == blockSamples) {
      if (base::Status st = s.feed(s.pending.data(), s.block, SIZE_MAX); !st.ok()) return st;
      s.pending.clear();
    }
  }
  return {};
}

base::Status SoundConverter::Finish(Sound* out) {
  std::unique_ptr<State> s = std::move(state_);
  const size_t target = s->targetFrames(s->inFrames);
  if (s->stream != nullptr) {
    if (!s->pending.empty()) {
      if (base::Status st = s->feed(s->pending.data(), s->pending.size() / s->channels, target);
          !st.ok()) {
        return st;
      }
    }
    // The stream keeps back the last frames its filter still looks past;
    // silence after the end brings them out, as the end of a sound is
    // followed by silence anyway. What the silence adds is cut off.
    s->pending.assign(s->block * s->channels, 0.0f);
    for (int i = 0; s->outFrames() < target; ++i) {
      if (i == MaxPaddingBlocks) {
        return base::Status::Error(base::Code::Invalid, "converting sound: short");
      }
      if (base::Status st = s->feed(s->pending.data(), s->block, target); !st.ok()) return st;
    }
  }
  // A header's length that was short of the sound grew the buffer.
  if (s->out.capacity() != s->out.size()) s->out.shrink_to_fit();
  out->rate = s->rate;
  out->channels = 2;
  out->frames = s->outFrames();
  out->samples = std::move(s->out);
  return {};
}

}  // namespace vorple::audio
