#include "daemon/internal/listen/echo_canceller.h"

#include <speex/speex_echo.h>

#include <algorithm>

namespace vorple::listen {
namespace {

constexpr int Filter = 4096;  // 256 ms of echo
// The server may hand over the reference later than the microphone hears
// its echo (a short path from speakers to microphone), and a filter can
// take out only an echo that comes after what made it. So the queue is
// kept as short as the streams' arrival allows: once a second, what it
// held all that second beyond a frame and twice this margin is cut to the
// margin, and the pairing moves only then.
constexpr size_t Margin = SampleRate / 500;  // 2 ms
constexpr int Settle = 100;                  // frames: 1 s

}  // namespace

EchoCanceller::EchoCanceller() : state_(speex_echo_state_init(Frame, Filter)) {
  int rate = SampleRate;
  speex_echo_ctl(state_, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
}

EchoCanceller::~EchoCanceller() { speex_echo_state_destroy(state_); }

void EchoCanceller::FeedReference(const int16_t* samples, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    queue_[(head_ + queued_) % Queued] = samples[i];
    if (queued_ < Queued) {
      ++queued_;
    } else {
      head_ = (head_ + 1) % Queued;  // the streams drifted apart: the oldest goes
    }
  }
}

bool EchoCanceller::nextPlayed() {
  least_ = std::min(least_, queued_);
  if (++frames_ == Settle) {
    if (least_ > Frame + 2 * Margin) {
      const size_t cut = least_ - Frame - Margin;
      head_ = (head_ + cut) % Queued;
      queued_ -= cut;
    }
    frames_ = 0;
    least_ = Queued;
  }
  const size_t have = std::min(Frame, queued_);
  played_.fill(0);
  bool silent = true;
  for (size_t i = 0; i < have; ++i) {
    const int16_t v = queue_[(head_ + i) % Queued];
    played_[Frame - have + i] = v;
    silent = silent && v == 0;
  }
  head_ = (head_ + have) % Queued;
  queued_ -= have;
  return silent;
}

void EchoCanceller::FeedMicrophone(const int16_t* samples, size_t n, Out out) {
  for (size_t i = 0; i < n; ++i) {
    frame_[filled_++] = samples[i];
    if (filled_ < Frame) continue;
    filled_ = 0;
    const bool silent = nextPlayed();
    quietFor_ = silent ? quietFor_ + Frame : 0;
    if (quietFor_ > Filter) {
      // No echo left to take out: what waited goes first, then this frame.
      if (holding_) out(held_.data(), Frame);
      holding_ = false;
      out(frame_.data(), Frame);
      continue;
    }
    if (holding_) {
      // The frame that waited, paired with the reference that came since.
      speex_echo_cancellation(state_, held_.data(), played_.data(), cleaned_.data());
      out(cleaned_.data(), Frame);
    }
    held_ = frame_;
    holding_ = true;
  }
}

}  // namespace vorple::listen
