#include "motion/linux/reader.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "base/log.h"
#include "base/mutex.h"
#include "motion/linux/discovery.h"
#include "motion/linux/rate.h"
#include "motion/linux/roots.h"
#include "motion/linux/units.h"

namespace motion::linux_accel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto lookAgain = std::chrono::seconds(1);
// The shortest gap between two samples of an input device: 125 samples/s.
constexpr auto minGap = std::chrono::microseconds(8000);

// The ring the samples go to. One writer (the reader thread) and a detacher;
// the lock is never contended in normal running, and it keeps a write from
// overlapping the ring's Close.
class SampleSink {
 public:
  void Attach(shm::RingBuffer* ring) {
    base::MutexLock lock(&mu_);
    if (!detached_) ring_ = ring;
  }
  void Detach() {
    base::MutexLock lock(&mu_);
    detached_ = true;
    ring_ = nullptr;
  }
  void Write(const std::array<int32_t, 3>& c) {
    base::MutexLock lock(&mu_);
    if (ring_ != nullptr) ring_->WriteSample(c[0], c[1], c[2]);
  }

 private:
  base::Mutex mu_;
  shm::RingBuffer* ring_ GUARDED_BY(mu_) = nullptr;
  bool detached_ GUARDED_BY(mu_) = false;
};

SampleSink& sink() {
  static auto* s = new SampleSink;
  return *s;
}

// Whether `s` comes from the system refusing access.
bool denied(const base::Status& s) {
  for (const base::Status* c = &s; c != nullptr; c = c->cause()) {
    if (c->sys_errno() == EACCES || c->sys_errno() == EPERM) return true;
  }
  return false;
}

base::Status lost(const std::string& why) { return base::Status::Error(base::Code::NotFound, why); }

// Reads an IIO device at its pace until it goes away, or until its reads
// have failed for a whole second (a driver that keeps answering "busy"):
// then another sensor may serve better. *delivered tells whether any sample
// was written.
base::Status streamIio(IioReader& reader, double hz, bool* delivered) {
  const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / hz));
  auto next = Clock::now();
  auto lastCheck = next;
  auto lastGood = next;
  std::array<int32_t, 3> counts{};
  for (;;) {
    base::Status s = reader.Read(&counts);
    auto now = Clock::now();
    if (s.ok()) {
      sink().Write(counts);
      *delivered = true;
      lastGood = now;
    } else if (!s.Is(base::Code::Invalid)) {
      return s;
    } else if (now - lastGood >= lookAgain) {
      return base::Status::Wrap(base::Code::Unavailable, "reads keep failing", s);
    }
    if (now - lastCheck >= lookAgain) {
      if (!reader.StillThere()) return lost("device removed");
      lastCheck = now;
    }
    next += period;
    // After a stall (suspend, a slow read) start again from now rather than
    // catching up with a burst of samples.
    if (next < now) next = now + period;
    std::this_thread::sleep_until(next);
  }
}

std::optional<input_absinfo> absInfo(int fd, int axis) {
  input_absinfo info{};
  if (ioctl(fd, EVIOCGABS(axis), &info) < 0) return std::nullopt;
  return info;
}

// Reads an input device's events until it goes away. Samples are written at
// each report, at most one per 8 ms; a report inside that gap is held and
// written when the gap is over.
base::Status streamInput(int fd, const InputAccel& input, double unitsPerG,
                         std::optional<std::array<int32_t, 3>> initial) {
  EventAssembler assembler(initial.value_or(std::array<int32_t, 3>{0, 0, 0}));
  auto toCounts = [unitsPerG](const std::array<int32_t, 3>& axes) {
    return std::array<int32_t, 3>{GToCounts(axes[0] / unitsPerG), GToCounts(axes[1] / unitsPerG),
                                  GToCounts(axes[2] / unitsPerG)};
  };
  Clock::time_point lastWrite{};
  if (initial) {
    sink().Write(toCounts(*initial));
    lastWrite = Clock::now();
  }
  bool isHeld = false;
  std::array<int32_t, 3> held{};
  alignas(input_event) unsigned char buf[64 * sizeof(input_event)];
  size_t have = 0;
  for (;;) {
    int timeoutMs = 1000;
    if (isHeld) {
      auto left = lastWrite + minGap - Clock::now();
      timeoutMs = static_cast<int>(
          std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno != EINTR) return base::Status::FromErrno(errno);
    if (isHeld && Clock::now() - lastWrite >= minGap) {
      sink().Write(toCounts(held));
      lastWrite = Clock::now();
      isHeld = false;
    }
    if (r <= 0) {
      if (access(input.node.c_str(), F_OK) != 0) return lost("device removed");
      continue;
    }
    if (p.revents & (POLLERR | POLLNVAL)) return lost("device error");
    ssize_t n = read(fd, buf + have, sizeof buf - have);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      return base::Status::Wrap(errno == ENODEV ? base::Code::NotFound : base::Code::System,
                                "read " + input.node, base::Status::FromErrno(errno));
    }
    if (n == 0) return lost("no more events");
    have += static_cast<size_t>(n);
    size_t used = 0;
    while (have - used >= sizeof(input_event)) {
      input_event ev;
      std::memcpy(&ev, buf + used, sizeof ev);
      used += sizeof ev;
      std::array<int32_t, 3> axes;
      if (!assembler.Feed(ev, &axes)) continue;
      if (Clock::now() - lastWrite >= minGap) {
        sink().Write(toCounts(axes));
        lastWrite = Clock::now();
        isHeld = false;
      } else {
        held = axes;
        isHeld = true;
      }
    }
    std::memmove(buf, buf + used, have - used);
    have -= used;
  }
}

// Opens and reads one candidate until it goes away. Returns the reason it
// could not be opened, or why it was lost; *delivered tells whether it gave
// samples (an input device that opened counts: it reports only changes).
base::Status readCandidate(const Candidate& c, bool announce, bool* opened, bool* delivered) {
  *opened = false;
  *delivered = false;
  if (c.kind == Candidate::Kind::Iio) {
    std::unique_ptr<IioReader> reader;
    base::Status s = IioReader::Open(c.iio, &reader);
    if (!s.ok()) return s;
    *opened = true;
    double hz = PollRateHz(SettleRate(c.iio));
    char rate[32];
    snprintf(rate, sizeof rate, "%g", hz);
    if (announce) base::Log("Motion sensor: " + c.Describe() + ", " + rate + " samples/s");
    return streamIio(*reader, hz, delivered);
  }
  int fd = open(c.input.node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    return base::Status::Wrap(err == ENOENT ? base::Code::NotFound : base::Code::System,
                              "open " + c.input.node, base::Status::FromErrno(err));
  }
  *opened = true;
  *delivered = true;
  std::optional<input_absinfo> x = absInfo(fd, ABS_X);
  std::optional<input_absinfo> y = absInfo(fd, ABS_Y);
  std::optional<input_absinfo> z = absInfo(fd, ABS_Z);
  std::optional<int32_t> resolution;
  std::optional<std::array<int32_t, 3>> initial;
  if (x && y && z) {
    resolution = x->resolution;
    initial = std::array<int32_t, 3>{x->value, y->value, z->value};
  }
  double unitsPerG = UnitsPerG(resolution, c.input.name);
  char units[48];
  snprintf(units, sizeof units, "%g units/g", unitsPerG);
  if (announce) {
    base::Log("Motion sensor: " + c.Describe() + ", " + units + ", up to 125 samples/s");
  }
  base::Status s = streamInput(fd, c.input, unitsPerG, initial);
  close(fd);
  return s;
}

}  // namespace

base::Status Run(const sensor::Config& cfg) {
  // Named so top -H and the measuring script can tell it apart.
  pthread_setname_np(pthread_self(), "motion-source");
  sink().Attach(cfg.AccelRing);
  bool reportedMissing = false;
  std::set<std::string> toldDenied;
  // A sensor that opens but fails again at once (a driver that refuses its
  // reads) would log two lines a second; after two such rounds it goes
  // quiet until it runs for a while.
  std::string lastSensor;
  int quickLosses = 0;
  for (;;) {
    std::vector<Candidate> candidates = FindAccelerometers(SysfsRoot(), DevRoot());
    std::vector<std::string> deniedNodes;
    bool readAny = false;
    for (const Candidate& c : candidates) {
      bool opened = false, delivered = false;
      const bool quiet = c.Describe() == lastSensor && quickLosses >= 2;
      const auto openedAt = Clock::now();
      base::Status s = readCandidate(c, !quiet, &opened, &delivered);
      if (opened) {
        if (!quiet) {
          base::Log("Motion sensor lost: " + s.message() + "; looking for it once a second");
        }
        const bool quick = Clock::now() - openedAt < 2 * lookAgain;
        quickLosses = (quick && c.Describe() == lastSensor) ? quickLosses + 1 : (quick ? 1 : 0);
        lastSensor = c.Describe();
        // One that opened but never gave a sample must not keep the others
        // from being tried.
        if (!delivered) continue;
        readAny = true;
        break;
      }
      if (denied(s)) deniedNodes.push_back(c.Node());
    }
    // The application hears once, at start, that there is no sensor; a
    // sensor lost later is only logged.
    if (readAny) reportedMissing = true;
    if (!readAny) {
      for (const std::string& node : deniedNodes) {
        if (!toldDenied.insert(node).second) continue;
        base::Log("Motion sensor " + node + " cannot be opened: permission denied; install " +
                  UdevRulePath + " into /etc/udev/rules.d to let the logged-in user read it");
      }
      if (!reportedMissing) {
        reportedMissing = true;
        if (cfg.SensorNotFound) cfg.SensorNotFound();
      }
    }
    std::this_thread::sleep_for(lookAgain);
  }
}

void DetachSinks() { sink().Detach(); }

}  // namespace motion::linux_accel
