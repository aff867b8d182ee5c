// The output on macOS: the default output Audio Unit, rendering from the
// mixer on Core Audio's I/O thread.
//
// The render callback only mixes and counts silent frames; it never starts
// or stops the unit (Core Audio forbids that from its own thread), and never
// waits: the mixer gives silence for a block whose lock a hit holds. Each
// start schedules a check on a private serial queue that stops the unit
// once the mixer has been silent for the grace, or looks again later.
#include "daemon/internal/audio/outputs/coreaudio/coreaudio_output.h"

#include <AudioToolbox/AudioToolbox.h>
#include <CoreAudio/CoreAudio.h>
#include <dispatch/dispatch.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "daemon/internal/audio/outputs/output.h"
#include "daemon/internal/audio/outputs/output_backend.h"

namespace vorple::audio::coreaudio_output {
namespace {

struct CoreAudio {
  std::mutex mu;  // guards unit's start and stop, running, suspended
  AudioComponentInstance unit = nullptr;
  dispatch_queue_t queue = nullptr;
  int rate = 0;
  bool running = false;
  bool suspended = false;
  std::atomic<Mixer*> mixer{nullptr};
  std::atomic<int64_t> silentFrames{0};  // written by the render callback
};

CoreAudio& ca = *new CoreAudio;  // never freed: the I/O thread may outlive statics
std::atomic<bool> runningFlag{false};
std::atomic<uint64_t> pulledBlocks{0};

int64_t graceFrames(int rate) { return int64_t{rate} * IdleGrace() / 1000; }

OSStatus render(void*, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                UInt32 frames, AudioBufferList* data) {
  auto* out = static_cast<int16_t*>(data->mBuffers[0].mData);
  Mixer* mixer = ca.mixer.load(std::memory_order_acquire);
  bool sounded = false;
  if (mixer != nullptr) {
    sounded = mixer->Mix(out, frames);
  } else {
    std::fill_n(out, 2 * frames, int16_t{0});
  }
  if (!sounded) *flags |= kAudioUnitRenderAction_OutputIsSilence;
  if (sounded) {
    ca.silentFrames.store(0, std::memory_order_relaxed);
  } else {
    ca.silentFrames.fetch_add(frames, std::memory_order_relaxed);
  }
  pulledBlocks.fetch_add(1, std::memory_order_relaxed);
  return noErr;
}

base::Status osError(const char* what, OSStatus status) {
  return base::Status::Error(base::Code::Unavailable,
                             std::string(what) + ": " + std::to_string(static_cast<int>(status)));
}

void stopLocked() {
  if (!ca.running) return;
  AudioOutputUnitStop(ca.unit);  // waits for a render in progress
  ca.running = false;
  runningFlag.store(false, std::memory_order_release);
}

void scheduleIdleCheck(int64_t afterMs);

void idleCheck(void*) {
  std::lock_guard<std::mutex> lock(ca.mu);
  if (!ca.running) return;
  const int64_t silent = ca.silentFrames.load(std::memory_order_relaxed);
  const int64_t grace = graceFrames(ca.rate);
  if (silent >= grace) {
    stopLocked();
  } else {
    scheduleIdleCheck((grace - silent) * 1000 / ca.rate + 1);
  }
}

void scheduleIdleCheck(int64_t afterMs) {
  dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, afterMs * NSEC_PER_MSEC), ca.queue, nullptr,
                   idleCheck);
}

}  // namespace

base::Status OpenOutput(int rate, OutputSpec* obtained) {
  AudioComponentDescription desc{};
  desc.componentType = kAudioUnitType_Output;
  desc.componentSubType = kAudioUnitSubType_DefaultOutput;
  desc.componentManufacturer = kAudioUnitManufacturer_Apple;
  AudioComponent component = AudioComponentFindNext(nullptr, &desc);
  if (component == nullptr) {
    return base::Status::Error(base::Code::Unavailable, "no default audio output");
  }
  if (OSStatus s = AudioComponentInstanceNew(component, &ca.unit); s != noErr) {
    return osError("opening the audio output", s);
  }
  AudioStreamBasicDescription format{};
  format.mSampleRate = rate;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
  format.mBytesPerPacket = 4;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = 4;
  format.mChannelsPerFrame = 2;
  format.mBitsPerChannel = 16;
  AURenderCallbackStruct callback{render, nullptr};
  const OutputSpec spec = StreamSpec(rate);
  UInt32 bufferFrames = static_cast<UInt32>(spec.samples);
  OSStatus s = AudioUnitSetProperty(ca.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input,
                                    0, &format, sizeof format);
  if (s == noErr) {
    s = AudioUnitSetProperty(ca.unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                             0, &callback, sizeof callback);
  }
  if (s == noErr) {
    // The device's own I/O buffer is usually smaller than the queue already
    // (512 frames, about 11 ms): only ever shrink it, as a larger one would
    // add its whole length to every hit's latency. A refusal is not fatal.
    UInt32 deviceFrames = 0;
    UInt32 size = sizeof deviceFrames;
    if (AudioUnitGetProperty(ca.unit, kAudioDevicePropertyBufferFrameSize, kAudioUnitScope_Global,
                             0, &deviceFrames, &size) == noErr &&
        bufferFrames < deviceFrames) {
      AudioUnitSetProperty(ca.unit, kAudioDevicePropertyBufferFrameSize, kAudioUnitScope_Global, 0,
                           &bufferFrames, sizeof bufferFrames);
    }
    s = AudioUnitInitialize(ca.unit);
  }
  if (s != noErr) {
    AudioComponentInstanceDispose(ca.unit);
    ca.unit = nullptr;
    return osError("opening the audio output", s);
  }
  ca.queue = dispatch_queue_create("quimble.audio-idle", DISPATCH_QUEUE_SERIAL);
  ca.rate = rate;
  *obtained = spec;
  return {};
}

void StartOutput(Mixer* mixer) { ca.mixer.store(mixer, std::memory_order_release); }

void WakeOutput() {
  std::lock_guard<std::mutex> lock(ca.mu);
  if (ca.unit == nullptr || ca.suspended) return;
  ca.silentFrames.store(0, std::memory_order_relaxed);
  if (ca.running) return;
  if (AudioOutputUnitStart(ca.unit) != noErr) return;
  ca.running = true;
  runningFlag.store(true, std::memory_order_release);
  scheduleIdleCheck(IdleGrace());
}

void SuspendOutput() {
  std::lock_guard<std::mutex> lock(ca.mu);
  ca.suspended = true;
  if (ca.unit != nullptr) stopLocked();
}

void ResumeOutput() {
  std::lock_guard<std::mutex> lock(ca.mu);
  ca.suspended = false;
  if (Mixer* mixer = ca.mixer.load(std::memory_order_acquire)) mixer->Clear();
}

bool OutputRunningForTesting() { return runningFlag.load(std::memory_order_acquire); }

uint64_t PulledBlocksForTesting() { return pulledBlocks.load(std::memory_order_relaxed); }

uint64_t OutputUnderruns() { return 0; }

void CloseOutputForTesting() {
  std::lock_guard<std::mutex> lock(ca.mu);
  if (ca.unit != nullptr) {
    stopLocked();
    AudioUnitUninitialize(ca.unit);
    AudioComponentInstanceDispose(ca.unit);
    ca.unit = nullptr;
  }
  ca.mixer.store(nullptr, std::memory_order_release);
  ca.suspended = false;
  pulledBlocks.store(0, std::memory_order_relaxed);
}

void CheckIdleForTesting() { idleCheck(nullptr); }

const OutputBackend Backend = {
    .name = "coreaudio",
    .open = OpenOutput,
    .start = StartOutput,
    .wake = WakeOutput,
    .suspend = SuspendOutput,
    .resume = ResumeOutput,
    .runningForTesting = OutputRunningForTesting,
    .pulledBlocksForTesting = PulledBlocksForTesting,
    .underruns = OutputUnderruns,
    .closeForTesting = CloseOutputForTesting,
    .checkIdleForTesting = CheckIdleForTesting,
};

}  // namespace vorple::audio::coreaudio_output
