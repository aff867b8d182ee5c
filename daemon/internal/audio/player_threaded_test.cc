// Hits from several threads while the output pulls blocks and the main
// thread changes the sound: run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "daemon/internal/audio/mixer.h"
#include "daemon/internal/audio/player.h"
#include "daemon/internal/audio/player_internal.h"
#include "daemon/sounds/sounds.h"

namespace vorple::audio {
namespace {

TEST(PlayerThreadedTest, ConcurrentHitsWhileMixing) {
  ASSERT_TRUE(
      internal::InitWithOpenerForTesting(SoundsFS(), internal::OpenWithoutDeviceForTesting).ok());

  std::atomic<bool> hitsDone{false};
  std::atomic<uint64_t> blocks{0};
  std::thread output([&] {
    std::vector<int16_t> block(2 * 882);
    while (!hitsDone.load()) {
      internal::MixBlockForTesting(block.data(), 882);
      blocks.fetch_add(1);
    }
  });
  // Let the output get going so hits really meet running blocks.
  while (blocks.load() < 5) std::this_thread::yield();

  std::vector<std::thread> hitters;
  for (int t = 0; t < 4; ++t) {
    hitters.emplace_back([] {
      for (int i = 0; i < 300; ++i) PlayHitSound();
    });
  }
  const char* names[] = {"fart", "what_da_dog_doing", "default", "anime-ahhh"};
  for (int i = 0; i < 200; ++i) SelectSound(names[i % 4]);
  for (std::thread& t : hitters) t.join();
  hitsDone.store(true);
  output.join();

  EXPECT_LE(internal::PlayingForTesting(), Mixer::MaxPlaying);
  // Everything still playing ends within the longest sound.
  std::vector<int16_t> rest(2 * 60000);
  internal::MixBlockForTesting(rest.data(), 60000);
  EXPECT_EQ(internal::PlayingForTesting(), 0u);
  internal::ResetForTesting();
}

}  // namespace
}  // namespace vorple::audio
