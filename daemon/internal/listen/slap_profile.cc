#include "daemon/internal/listen/slap_profile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace vorple::listen {
namespace {

// How far a slap may lie outside the learnt range and still be this
// laptop's: its place and strength vary from one slap to the next.
constexpr double ShareRoom = 0.1;
constexpr double DecayRoomDb = 4;
// How much softer than the softest learnt slap one may be: 12 dB.
constexpr double SofterBy = 0.25;
// Two slaps of the same body agree this closely.
constexpr double ShareAgree = 0.2;
constexpr double DecayAgreeDb = 8;
// What follows a slap: from 50 to 150 ms after its onset the mean square
// is 10 dB or more under its loudest 2.5 ms.
constexpr uint64_t FollowFrom = SampleRate / 20;
constexpr uint64_t FollowTo = SampleRate * 3 / 20;
constexpr double DiedAway = 0.1;

// The shape every blow on a hard body has, whatever the body: a sharp onset
// well out of the room's recent level, and no step of the level.
bool blowShape(const OnsetFeatures& f) {
  return f.marginDb >= 20 && f.overRecentDb >= 6 && f.attackDb >= -25 && f.shift <= 0.4;
}

bool agree(const OnsetFeatures& a, const OnsetFeatures& b) {
  return std::fabs(a.lowShare - b.lowShare) <= ShareAgree &&
         std::fabs(a.highShare - b.highShare) <= ShareAgree &&
         std::fabs(a.decayDb - b.decayDb) <= DecayAgreeDb;
}

}  // namespace

bool Matches(const SlapProfile& p, const OnsetFeatures& f) {
  return f.peak >= SofterBy * p.peak && f.lowShare >= p.lowShareMin - ShareRoom &&
         f.lowShare <= p.lowShareMax + ShareRoom && f.highShare >= p.highShareMin - ShareRoom &&
         f.highShare <= p.highShareMax + ShareRoom && f.decayDb >= p.decayDbMin - DecayRoomDb &&
         f.decayDb <= p.decayDbMax + DecayRoomDb && f.attackDb >= p.attackDbMin - DecayRoomDb;
}

bool SlapLearner::Consider(const OnsetFeatures& f) {
  if (pending_ || !blowShape(f) || Count() >= Slaps) return false;
  pending_ = f;
  loudest_ = 0;
  after_ = 0;
  // Its blocks fed already, from the onset's on.
  constexpr uint64_t Block = ImpactDetector::Block;
  const uint64_t done = fed_ / Block;  // blocks ended so far
  const uint64_t from = std::max({f.sample / Block, first_ / Block, done - std::min(done, Kept)});
  for (uint64_t b = from; b < done; ++b) loudest_ = std::max(loudest_, blocks_[b % Kept]);
  return true;
}

SlapLearner::Heard SlapLearner::Feed(const int16_t* samples, size_t n) {
  Heard heard = Heard::nothing;
  constexpr uint64_t Block = ImpactDetector::Block;
  for (size_t i = 0; i < n; ++i, ++fed_) {
    const double v = samples[i] / 32768.0;
    block_ += v * v;
    const bool blockEnds = (fed_ + 1) % Block == 0;
    if (blockEnds) {
      blocks_[(fed_ / Block) % Kept] = block_ / Block;
      block_ = 0;
    }
    if (!pending_ || fed_ < pending_->sample) continue;
    const uint64_t since = fed_ - pending_->sample;
    if (since < FollowFrom) {
      if (blockEnds) loudest_ = std::max(loudest_, blocks_[(fed_ / Block) % Kept]);
    } else {
      after_ += v * v / (FollowTo - FollowFrom);
    }
    if (since + 1 == FollowTo) {
      const Heard h = decide();
      if (h != Heard::nothing) heard = h;
    }
  }
  return heard;
}

SlapLearner::Heard SlapLearner::decide() {
  const OnsetFeatures f = *pending_;
  pending_.reset();
  if (after_ > DiedAway * loudest_) return Heard::nothing;
  if (f.peak < QuietPeak) return Heard::tooQuiet;
  // One that disagrees with the slaps before it starts them over: either it
  // or they were something else.
  if (!std::all_of(taken_.begin(), taken_.end(),
                   [&f](const OnsetFeatures& t) { return agree(t, f); })) {
    taken_.clear();
  }
  taken_.push_back(f);
  return Heard::slap;
}

std::optional<SlapProfile> SlapLearner::Profile() const {
  if (Count() < Slaps) return std::nullopt;
  SlapProfile p{1, 1, 0, 1, 0, 1e9, -1e9, 0};
  for (const OnsetFeatures& f : taken_) {
    p.peak = std::min(p.peak, f.peak);
    p.lowShareMin = std::min(p.lowShareMin, f.lowShare);
    p.lowShareMax = std::max(p.lowShareMax, f.lowShare);
    p.highShareMin = std::min(p.highShareMin, f.highShare);
    p.highShareMax = std::max(p.highShareMax, f.highShare);
    p.decayDbMin = std::min(p.decayDbMin, f.decayDb);
    p.decayDbMax = std::max(p.decayDbMax, f.decayDb);
    p.attackDbMin = std::min(p.attackDbMin, f.attackDb);
  }
  return p;
}

namespace {

std::array<double SlapProfile::*, 8> profileNumbers() {
  return {&SlapProfile::peak,         &SlapProfile::lowShareMin,  &SlapProfile::lowShareMax,
          &SlapProfile::highShareMin, &SlapProfile::highShareMax, &SlapProfile::decayDbMin,
          &SlapProfile::decayDbMax,   &SlapProfile::attackDbMin};
}

bool isShareRange(double min, double max) { return 0 <= min && min <= max && max <= 1; }

}  // namespace

// to_chars and from_chars: the shortest text that reads back the same
// number, whatever the locale.
std::string ProfileText(const SlapProfile& profile) {
  std::string text;
  for (double SlapProfile::*member : profileNumbers()) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, profile.*member);
    if (!text.empty()) text.push_back(' ');
    text.append(buffer, ec == std::errc() ? end : buffer);
  }
  return text;
}

std::optional<SlapProfile> ParseProfile(std::string_view text) {
  SlapProfile profile;
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  bool first = true;
  for (double SlapProfile::*member : profileNumbers()) {
    if (!first) {
      if (at == end || *at != ' ') return std::nullopt;
      ++at;
    }
    first = false;
    double value = 0;
    auto [next, ec] = std::from_chars(at, end, value);
    if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    profile.*member = value;
    at = next;
  }
  if (at != end) return std::nullopt;
  if (!(profile.peak > 0 && profile.peak <= 1)) return std::nullopt;
  if (!isShareRange(profile.lowShareMin, profile.lowShareMax)) return std::nullopt;
  if (!isShareRange(profile.highShareMin, profile.highShareMax)) return std::nullopt;
  if (!(profile.decayDbMin <= profile.decayDbMax)) return std::nullopt;
  return profile;
}

}  // namespace vorple::listen
