// output.h, once for every platform: each call goes to the entry points of
// the backend the platform's selection file opened. Before the output is
// opened, and after it was closed, there is no backend and the calls do
// nothing (the underruns stay those of the backend last opened).
#include "daemon/internal/audio/outputs/output.h"

#include <atomic>
#include <cstdint>

#include "daemon/internal/audio/outputs/output_backend.h"

namespace vorple::audio {
namespace {

// Written by OpenOutput before any other call and by CloseOutputForTesting;
// read by every call.
std::atomic<const OutputBackend*> active{nullptr};
// The backend last opened, which keeps counting underruns after a close.
std::atomic<const OutputBackend*> counted{nullptr};
std::atomic<int64_t> graceMs{IdleGraceMs};

const OutputBackend* backend() { return active.load(std::memory_order_acquire); }

}  // namespace

int64_t IdleGrace() { return graceMs.load(std::memory_order_relaxed); }

base::Status OpenOutput(int rate, OutputSpec* obtained) {
  const OutputBackend* chosen = nullptr;
  base::Status s = OpenSelectedOutput(rate, obtained, &chosen);
  counted.store(chosen, std::memory_order_release);
  active.store(chosen, std::memory_order_release);
  return s;
}

void StartOutput(Mixer* mixer) {
  if (const OutputBackend* b = backend()) b->start(mixer);
}

void WakeOutput() {
  if (const OutputBackend* b = backend()) b->wake();
}

void SuspendOutput() {
  if (const OutputBackend* b = backend()) b->suspend();
}

void ResumeOutput() {
  if (const OutputBackend* b = backend()) b->resume();
}

bool OutputRunningForTesting() {
  const OutputBackend* b = backend();
  return b != nullptr && b->runningForTesting();
}

uint64_t PulledBlocksForTesting() {
  const OutputBackend* b = backend();
  return b == nullptr ? 0 : b->pulledBlocksForTesting();
}

uint64_t OutputUnderruns() {
  const OutputBackend* b = counted.load(std::memory_order_acquire);
  return b == nullptr ? 0 : b->underruns();
}

void CloseOutputForTesting() {
  if (const OutputBackend* b = active.exchange(nullptr, std::memory_order_acq_rel)) {
    b->closeForTesting();
  }
}

void SetIdleGraceForTesting(int64_t ms) { graceMs.store(ms, std::memory_order_relaxed); }

void CheckIdleForTesting() {
  if (const OutputBackend* b = backend()) b->checkIdleForTesting();
}

}  // namespace vorple::audio
