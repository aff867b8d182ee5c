// Takes the machine's own sound out of the microphone: speexdsp's adaptive
// echo canceller, fed the reference (what the output plays) and the
// microphone, gives the microphone back with the echo of the reference
// taken out, so that a slap over the machine's own sound stands out of
// what is left.
//
// The two pair, 10 ms frame by frame, by their places in the streams, the
// reference as fresh as it comes; the filter covers 256 ms of echo behind
// that. While the reference has been silent for longer than that, the
// microphone passes as it is, at no cost and with no delay; while it
// cancels, each frame waits for the next (10 ms), since the reference to
// pair with it may come just after it. Nothing is kept beyond a short
// queue of the reference, one frame of the microphone and the filter's
// own state.
//
// Threads: one (the capture's), which feeds both.
#ifndef QUIMBLE_DAEMON_INTERNAL_LISTEN_ECHO_CANCELLER_H_
#define QUIMBLE_DAEMON_INTERNAL_LISTEN_ECHO_CANCELLER_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "daemon/internal/listen/impact_detector.h"

struct SpeexEchoState_;

namespace vorple::listen {

class EchoCanceller {
 public:
  using Out = void (*)(const int16_t* samples, size_t n);

  static constexpr size_t Frame = SampleRate / 100;  // 10 ms

  EchoCanceller();
  ~EchoCanceller();
  EchoCanceller(const EchoCanceller&) = delete;
  EchoCanceller& operator=(const EchoCanceller&) = delete;

  // Takes `n` samples of the reference.
  void FeedReference(const int16_t* samples, size_t n);

  // Takes `n` samples of the microphone and hands them to `out` in whole
  // frames, in order, the echo taken out.
  void FeedMicrophone(const int16_t* samples, size_t n, Out out);

 private:
  // The reference's queue: at most 100 ms.
  static constexpr size_t Queued = SampleRate / 10;

  // Takes the next frame of the reference off the queue into played_
  // (silence where it has none); whether all of it was silent.
  bool nextPlayed();

  SpeexEchoState_* state_;
  std::array<int16_t, Queued> queue_{};
  size_t head_ = 0, queued_ = 0;
  size_t least_ = Queued;  // the shortest queue a frame found this second
  int frames_ = 0;
  std::array<int16_t, Frame> frame_{}, held_{}, played_{}, cleaned_{};
  size_t filled_ = 0;
  bool holding_ = false;  // held_ waits for the next frame
  size_t quietFor_ = 0;   // samples of the reference all silent in a row
};

}  // namespace vorple::listen

#endif  // QUIMBLE_DAEMON_INTERNAL_LISTEN_ECHO_CANCELLER_H_
