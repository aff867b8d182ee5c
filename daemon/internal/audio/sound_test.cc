/*
 * Checks decoding on WAV files built in memory, and conversion both on an embedded sound and on
 * constant samples. The helpers write the header fields byte by byte, so each case can vary the
 * channels, the sample width or the data and keep the rest well formed. The expected values are
 * worked out by hand from the scaling and the rate ratio.
 */
#include "daemon/internal/audio/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "daemon/sounds/sounds.h"

namespace vorple::audio {
namespace {

// Low byte first, as RIFF wants it on any host: 0x1234 is written as 0x34, 0x12.
void put16(std::string* b, uint16_t v) { b->append({char(v & 0xff), char(v >> 8)}); }
void put32(std::string* b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v & 0xffff));
  put16(b, static_cast<uint16_t>(v >> 16));
}

// A minimal PCM WAV with an unknown chunk before the data.
std::string makeWav(uint16_t channels, uint16_t bits, const std::string& data) {
  std::string fmt;
  put16(&fmt, 1);
  put16(&fmt, channels);
  put32(&fmt, 8000);
  // Bytes per second, then bytes per frame: 16-bit stereo gives 8000 * 2 * 16 / 8 = 32000 and 2 *
  // 16 / 8 = 4.
  put32(&fmt, 8000u * channels * bits / 8);
  put16(&fmt, static_cast<uint16_t>(channels * bits / 8));
  put16(&fmt, bits);
  std::string body = "WAVEfmt ";
  put32(&body, 16);
  body += fmt;
  body += "junk";
  // An even length, since RIFF pads a chunk of odd length with one more byte.
  put32(&body, 2);
  body += "xx";
  body += "data";
  put32(&body, static_cast<uint32_t>(data.size()));
  body += data;
  std::string file = "RIFF";
  // The RIFF length counts from "WAVE" on, without the eight bytes of the tag and the length
  // itself.
  put32(&file, static_cast<uint32_t>(body.size()));
  return file + body;
}

EmbeddedFS::Bytes bytesOf(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(SoundTest, DecodesSigned16BitSkippingUnknownChunks) {
  std::string data;
  for (int16_t v : {int16_t{16384}, int16_t{-32768}, int16_t{1}, int16_t{32767}}) {
    put16(&data, static_cast<uint16_t>(v));
  }
  std::string wav = makeWav(2, 16, data);
  Sound s;
  ASSERT_TRUE(DecodeWav(bytesOf(wav), &s).ok());
  EXPECT_EQ(s.rate, 8000);
  EXPECT_EQ(s.channels, 2);
  EXPECT_EQ(s.frames, 2u);
  // Dividing a 16-bit value by 32768 is exact in a float, so the samples can be compared for
  // equality.
  EXPECT_EQ(s.samples, (std::vector<float>{0.5f, -1.0f, 1.0f / 32768, 32767.0f / 32768}));
}

TEST(SoundTest, RejectsWhatItCannotPlay) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not riff", std::string(64, 'x')},
      {"truncated header", makeWav(1, 16, "abcd").substr(0, 20)},
      {"8-bit samples", makeWav(1, 8, "abcd")},
      {"three channels", makeWav(3, 16, std::string(12, '\0'))},
  };
  // The truncated file ends right after the length of its "fmt " chunk, at byte 20, before any
  // format field. The three-channel one holds two whole frames of 6 bytes, so its channel count is
  // what rules it out.
  for (const Case& c : cases) {
    Sound s;
    EXPECT_TRUE(DecodeWav(bytesOf(c.bytes), &s).Is(base::Code::Invalid)) << c.name;
  }
}

TEST(SoundTest, ConvertingMonoToTheOutputRateKeepsDurationAndLevel) {
  EmbeddedFS::Bytes bytes;
  ASSERT_TRUE(SoundsFS().Open("sounds/fart.wav", &bytes).ok());
  Sound fart;
  ASSERT_TRUE(DecodeWav(bytes, &fart).ok());
  // The expected length below rests on this count: doubling the rate turns 6912 frames into 13824.
  ASSERT_EQ(fart.frames, 6912u);

  Sound out;
  ASSERT_TRUE(ConvertSound(fart, 44100, &out).ok());
  EXPECT_EQ(out.rate, 44100);
  EXPECT_EQ(out.channels, 2);
  // 0.313 s either way; at double speed it would be 6912 frames.
  EXPECT_NEAR(static_cast<double>(out.frames), 13824.0, 1.0);
  ASSERT_EQ(out.samples.size(), 2 * out.frames);

  float peakIn = 0, peakOut = 0, maxSideDiff = 0;
  for (float v : fart.samples) peakIn = std::max(peakIn, std::fabs(v));
  for (size_t i = 0; i < out.frames; ++i) {
    peakOut = std::max(peakOut, std::fabs(out.samples[2 * i]));
    maxSideDiff = std::max(maxSideDiff, std::fabs(out.samples[2 * i] - out.samples[2 * i + 1]));
  }
  EXPECT_EQ(maxSideDiff, 0.0f);  // the same in both channels
  // The resampling filter may shift the peak a little, hence a tolerance of a tenth.
  EXPECT_NEAR(peakOut, peakIn, 0.1 * peakIn);
}

TEST(SoundTest, ConvertedSoundsHoldNoMoreThanTheirSamples) {
  // What is kept must be only the samples, or the memory held is
  // undercounted.
  struct Case {
    int rate, channels, outRate;
  } cases[] = {{44099, 1, 44100}, {22050, 1, 44100}, {48000, 2, 44100}, {44100, 1, 44100}};
  for (const Case& c : cases) {
    Sound in;
    in.rate = c.rate;
    in.channels = c.channels;
    // A tenth of a second; 44099 / 10 is cut to 4409 frames, which convert to 4409.1 and so again
    // to 4409.
    in.frames = static_cast<size_t>(c.rate) / 10;
    in.samples.assign(in.frames * static_cast<size_t>(c.channels), 0.25f);
    Sound out;
    ASSERT_TRUE(ConvertSound(in, c.outRate, &out).ok());
    EXPECT_EQ(out.samples.capacity(), out.samples.size())
        << c.rate << " Hz, " << c.channels << " channel(s)";
  }
}

}  // namespace
}  // namespace vorple::audio
