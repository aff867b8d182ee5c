// User sounds: the decoder over every format it reads, its limits, and how
// names find files in the folder without leaving it. The player with user
// sounds is player_user_sounds_test.cc's.
#include "daemon/internal/audio/user_sounds/user_sounds.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "daemon/internal/audio/user_sounds/user_sound_kinds.h"
#include "daemon/internal/audio/user_sounds/user_sounds_test_util.h"
#include "protocol/facts.h"

namespace vorple::audio {
namespace {

using namespace testing_util;

// The kinds are the extensions the app offers, one row each, and the first
// bytes pick the row a file starts like.
TEST(UserSoundsTest, KindTable) {
  ASSERT_EQ(UserSoundKinds().size(), std::size(protocol::AudioExtensions));
  for (size_t i = 0; i < UserSoundKinds().size(); ++i) {
    const std::string_view ext = protocol::AudioExtensions[i];
    EXPECT_EQ(UserSoundKinds()[i].extension, ext);
    std::string upper(ext);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(FindUserSoundKind(upper), &UserSoundKinds()[i]) << upper;
  }
  EXPECT_EQ(FindUserSoundKind("aiff"), nullptr);
  EXPECT_EQ(FindUserSoundKind(""), nullptr);

  struct Case {
    std::string head;
    const char* kind;  // nullptr: none
  };
  const Case cases[] = {
      {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "wav"},
      {"RIFF\x24\0\0\0AVI ", nullptr},
      {"RIFF", nullptr},  // too short to show the WAVE
      {"fLaC\0\0\0\x22", "flac"},
      {"OggS\0\x02", "ogg"},
      {"ID3\x04", "mp3"},
      {"\xFF\xFB\x90", "mp3"},
      {"\xFF\x1B", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto* head = reinterpret_cast<const unsigned char*>(c.head.data());
    const UserSoundKind* kind = KindStartingLike(head, std::min(c.head.size(), KindHeadBytes));
    if (c.kind == nullptr) {
      EXPECT_EQ(kind, nullptr) << c.head;
    } else {
      ASSERT_NE(kind, nullptr) << c.head;
      EXPECT_EQ(kind->extension, c.kind);
    }
  }
}

TEST(UserSoundsTest, DecoderTable) {
  struct Case {
    const char* name;
    const char* ext;
    int format;
    std::vector<int> rates;
    double edgeTolerance;  // of the RMS at either end; lossy codecs smear the last frames
  };
  const Case cases[] = {
      {"wav 8-bit", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, {22050, 44100, 48000, 96000}, 0.02},
      {"wav 16-bit", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {22050, 44100, 48000, 96000}, 0.02},
      {"wav 24-bit", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, {22050, 44100, 48000, 96000}, 0.02},
      {"wav float", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {22050, 44100, 48000, 96000}, 0.02},
      {"flac 8-bit", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, {22050, 44100, 48000, 96000}, 0.02},
      {"flac 16-bit",
       "flac",
       SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
       {22050, 44100, 48000, 96000},
       0.02},
      {"flac 24-bit",
       "flac",
       SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
       {22050, 44100, 48000, 96000},
       0.02},
      {"ogg vorbis", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, {22050, 44100, 48000, 96000}, 0.1},
      {"opus", "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, {48000}, 0.1},  // Opus runs at 48 kHz only
      {"mp3", "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, {22050, 44100, 48000}, 0.1},
  };
  TempDir dir;
  const double seconds = 0.5;
  for (const Case& c : cases) {
    for (int rate : c.rates) {
      for (int channels : {1, 2}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(rate) + " Hz " +
                     std::to_string(channels) + " ch");
        fs::path path = dir.path() / "s";
        writeSine(path, c.format, rate, channels, seconds);
        Sound s;
        base::Status st = DecodeUserSoundBytes(readAll(path), c.ext, OutRate, &s);
        ASSERT_TRUE(st.ok()) << st.message();
        EXPECT_EQ(s.rate, OutRate);
        EXPECT_EQ(s.channels, 2);
        // Its recorded length, to the millisecond.
        EXPECT_NEAR(static_cast<double>(s.frames), seconds * OutRate, OutRate / 1000.0);
        // The sine from the first millisecond to the last: nothing lost or
        // padded at either end (2 ms windows hold two whole periods).
        const size_t w = 2 * OutRate / 1000;
        EXPECT_NEAR(rms(s, 0, w), 0.5 / std::sqrt(2.0), c.edgeTolerance);
        EXPECT_NEAR(rms(s, s.frames - w, w), 0.5 / std::sqrt(2.0), c.edgeTolerance);
        // Channels: mono on both, stereo kept apart.
        const size_t mid = s.frames / 2 + 5;
        const float l = s.samples[2 * mid], r = s.samples[2 * mid + 1];
        EXPECT_NEAR(r, channels == 1 ? l : -l, 0.05);
      }
    }
  }
}

TEST(UserSoundsTest, LosslessSamplesLandExactly) {
  // Same rate, stereo: no conversion, so the first and last frames are the
  // file's own.
  TempDir dir;
  fs::path path = dir.path() / "s";
  writeSine(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, OutRate, 2, 0.1);
  Sound s;
  ASSERT_TRUE(DecodeUserSoundBytes(readAll(path), "flac", OutRate, &s).ok());
  ASSERT_EQ(s.frames, 4410u);
  EXPECT_NEAR(s.samples[0], 0.0, 1e-6);
  EXPECT_NEAR(s.samples[2], 0.5 * std::sin(2 * Pi * 1000.0 / OutRate), 1e-6);
  const double last = 0.5 * std::sin(2 * Pi * 1000.0 * 4409 / OutRate);
  EXPECT_NEAR(s.samples[2 * 4409], last, 1e-6);
  EXPECT_NEAR(s.samples[2 * 4409 + 1], -last, 1e-6);
}

TEST(UserSoundsTest, FloatSamplesAreHeldToFullScaleAndASoundOfNoFramesIsRefused) {
  TempDir dir;
  auto writeFloats = [&dir](const char* name, int rate, const std::vector<float>& data) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const fs::path path = dir.path() / name;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(sf, nullptr) << path;
    sf_writef_float(sf, data.data(), static_cast<sf_count_t>(data.size()));
    sf_close(sf);
    return readAll(path);
  };
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> wild = {std::nanf(""), inf, -inf, 8.0f, -8.0f, 0.5f};
  Sound s;
  // At the output's rate nothing is resampled: each sample is its own.
  ASSERT_TRUE(DecodeUserSoundBytes(writeFloats("same", OutRate, wild), "wav", OutRate, &s).ok());
  EXPECT_EQ(s.samples, (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 1, -1, -1, 0.5f, 0.5f}));
  // Resampled, they stay finite and about full scale.
  std::vector<float> many;
  for (int i = 0; i < 1000; ++i) many.insert(many.end(), wild.begin(), wild.end());
  ASSERT_TRUE(DecodeUserSoundBytes(writeFloats("odd", 44099, many), "wav", OutRate, &s).ok());
  for (float v : s.samples) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 2.0f) << v;
  // Two frames at 96 kHz are less than one at 44.1 kHz.
  EXPECT_TRUE(DecodeUserSoundBytes(writeFloats("short", 96000, {0.5f, 0.5f}), "wav", OutRate, &s)
                  .Is(base::Code::Invalid));
}

TEST(UserSoundsTest, RefusesDamagedAndOversizedFiles) {
  TempDir dir;
  fs::path wav = dir.path() / "w";
  writeSine(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, OutRate, 2, 0.5);
  fs::path flac = dir.path() / "f";
  writeSine(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, OutRate, 2, 0.5);
  fs::path mp3 = dir.path() / "m";
  writeSine(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, OutRate, 2, 0.5);
  fs::path longOne = dir.path() / "long";
  writeSine(longOne, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 31);
  // 6.6 s, but 8 channels of 32-bit samples at 96 kHz: 20 MB decoded.
  fs::path large = dir.path() / "large";
  writeSine(large, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 8, 6.6);
  // A few frames that claim a rate of a few hertz: each stands for
  // thousands at the output's rate.
  fs::path slow = dir.path() / "slow", slower = dir.path() / "slower";
  writeSine(slow, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 999, 2, 1);
  writeSine(slower, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 2, 30);
  ASSERT_GT(fs::file_size(large), 20'000'000u);
  std::string w = readAll(wav), f = readAll(flac), m = readAll(mp3);
  std::string garbage(5000, '\x5a');
  // Chunks slipped in before the data, the RIFF size kept right: one
  // larger than any allowed sound needs, and a run of empty ones, each of
  // which the walk over the chunks reads on its own.
  auto withChunks = [&w](const std::string& chunks) {
    std::string out = w;
    out.insert(out.find("data"), chunks);
    const auto riff = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>(riff >> (8 * i) & 0xff);
    return out;
  };
  std::string big = "junk";
  const uint32_t bigSize = 40u << 20;
  for (int i = 0; i < 4; ++i) big += static_cast<char>(bigSize >> (8 * i) & 0xff);
  big.resize(big.size() + bigSize);
  std::string empties;
  for (int i = 0; i < 5000; ++i) empties += std::string("junk\0\0\0\0", 8);
  struct Case {
    const char* name;
    const char* ext;
    std::string bytes;
  } cases[] = {
      {"empty", "wav", ""},
      {"not audio", "mp3", garbage},
      {"wav header on garbage", "wav", w.substr(0, 44) + garbage},
      {"truncated wav", "wav", w.substr(0, w.size() / 2)},
      {"truncated flac", "flac", f.substr(0, f.size() / 2)},
      {"truncated mp3", "mp3", m.substr(0, m.size() / 2)},
      {"flac with garbage inside", "flac", f.substr(0, 200) + garbage + f.substr(5200)},
      {"31 s", "wav", readAll(longOne)},
      {"20 MB", "wav", readAll(large)},
      {"40 MB file", "wav", withChunks(big)},
      {"5000 chunks", "wav", withChunks(empties)},
      {"999 Hz", "wav", readAll(slow)},
      {"1 Hz", "wav", readAll(slower)},
  };
  for (const Case& c : cases) {
    Sound s;
    base::Status st = DecodeUserSoundBytes(c.bytes, c.ext, OutRate, &s);
    EXPECT_FALSE(st.ok()) << c.name;
    EXPECT_TRUE(st.Is(base::Code::Invalid)) << c.name << ": " << st.message();
  }
  // Just under the limits still loads.
  fs::path thirty = dir.path() / "thirty", lowest = dir.path() / "lowest";
  writeSine(thirty, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 30);
  writeSine(lowest, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 2, 30);
  Sound s;
  EXPECT_TRUE(DecodeUserSoundBytes(readAll(thirty), "wav", OutRate, &s).ok());
  EXPECT_TRUE(DecodeUserSoundBytes(readAll(lowest), "wav", OutRate, &s).ok());
}

TEST(UserSoundsTest, PlainNames) {
  for (std::string_view ok :
       std::vector<std::string_view>{"boom", "my boom (2)", "a.b", "caf\xC3\xA9", "x."}) {
    EXPECT_TRUE(protocol::IsPlainSoundName(ok)) << ok;
  }
  for (std::string_view bad : std::vector<std::string_view>{"", ".hidden", "..", "a/b", "../x",
                                                            "a\\b", std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(protocol::IsPlainSoundName(bad)) << bad;
  }
  EXPECT_FALSE(protocol::IsPlainSoundName(std::string(256, 'a')));
}

TEST_F(FolderTest, NamesFindFilesAndPacks) {
  put("boom.WAV", 0.05);
  put("boom.mp3.wav", 0.2);  // stem "boom.mp3", not "boom"
  put("both.flac", 0.05);
  put("both/x.wav", 0.3);
  put("pack/b.wav", 0.1);
  put("pack/a.wav", 0.2);
  put("pack/.hidden.wav", 0.4);
  put("pack/notes.txt", 0.4);
  put("fart.wav", 0.15);
  put("default.wav", 0.25);
  struct Case {
    const char* name;
    std::vector<double> seconds;  // of each sound found, in order
  } cases[] = {
      {"boom", {0.05}},     {"boom.mp3", {0.2}},     {"both", {0.05}},
      {"pack", {0.2, 0.1}}, {"fart (mine)", {0.15}}, {"default (mine)", {0.25}},
  };
  for (const Case& c : cases) {
    UserSound u;
    base::Status s = load(c.name, &u);
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.message();
    ASSERT_EQ(u.sounds.size(), c.seconds.size()) << c.name;
    for (size_t i = 0; i < c.seconds.size(); ++i) {
      EXPECT_NEAR(u.sounds[i].frames, c.seconds[i] * OutRate, 2) << c.name;
    }
  }
  // Reserved names without the suffix, and names that match nothing.
  for (const char* name : {"fart", "default", "nothing", "boom.txt", "pack/a", "notes"}) {
    UserSound u;
    EXPECT_EQ(load(name, &u).code(), base::Code::NotFound) << name;
  }
}

TEST_F(FolderTest, TheBytesCountedAreTheBytesHeld) {
  // Decoded at the output's rate and in stereo (no conversion), converted
  // from mono, and a pack of both.
  fs::create_directories(folder_ / "pack");
  for (const fs::path& rel : {fs::path("same.wav"), fs::path("pack/a.wav")}) {
    writeSine(folder_ / rel, SF_FORMAT_WAV | SF_FORMAT_PCM_16, OutRate, 2, 0.3);
  }
  for (const fs::path& rel : {fs::path("odd.flac"), fs::path("pack/b.flac")}) {
    writeSine(folder_ / rel, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44099, 1, 0.3);
  }
  for (const char* name : {"same", "odd", "pack"}) {
    UserSound u;
    ASSERT_TRUE(load(name, &u).ok()) << name;
    size_t held = 0;
    for (const Sound& s : u.sounds) {
      EXPECT_EQ(s.samples.capacity(), s.samples.size()) << name;
      held += s.samples.capacity() * sizeof(float);
    }
    EXPECT_EQ(u.bytes, held) << name;
  }
}

TEST_F(FolderTest, UnchangedFilesAreNotDecodedAgain) {
  put("boom.wav");
  UserSound first;
  ASSERT_TRUE(load("boom", &first).ok());
  EXPECT_FALSE(unchanged_);
  UserSound again;
  ASSERT_TRUE(load("boom", &again, first.signature).ok());
  EXPECT_TRUE(unchanged_);
  EXPECT_TRUE(again.sounds.empty());
  fs::remove(folder_ / "boom.wav");
  put("boom.wav", 0.3);  // replaced: a new file
  ASSERT_TRUE(load("boom", &again, first.signature).ok());
  EXPECT_FALSE(unchanged_);
  EXPECT_NEAR(again.sounds[0].frames, 0.3 * OutRate, 2);
}

TEST_F(FolderTest, ASameSizeRewriteWithinASecondIsSeen) {
  // Times to the nanosecond: a copy that lands in the same second as the
  // file it replaced, with the same size, is still a new file.
  for (int attempt = 0; attempt < 5; ++attempt) {
    writeLevel(folder_ / "boom.wav", 0.5f, 100);
    struct stat before {};
    ASSERT_EQ(stat((folder_ / "boom.wav").c_str(), &before), 0);
    UserSound first;
    ASSERT_TRUE(load("boom", &first).ok());
    writeLevel(folder_ / "boom.wav", 0.25f, 100);  // same inode, same size
    struct stat after {};
    ASSERT_EQ(stat((folder_ / "boom.wav").c_str(), &after), 0);
    if (after.st_ctime != before.st_ctime || after.st_mtime != before.st_mtime) continue;
    UserSound again;
    ASSERT_TRUE(load("boom", &again, first.signature).ok());
    EXPECT_FALSE(unchanged_);
    ASSERT_EQ(again.sounds.size(), 1u);
    EXPECT_NEAR(again.sounds[0].samples[0], 0.25f, 1e-3);
    return;
  }
  FAIL() << "each rewrite crossed a second";
}

TEST_F(FolderTest, OnlyTheFormatsOfTheirExtensionsAreRead) {
  // libsndfile reads many more formats than the six extensions stand for;
  // under a name of the wrong kind each is refused, before or after its
  // parser would look at it. The kinds each extension stands for load, in
  // any letter case.
  struct Case {
    const char* file;
    int format;
    bool loads;
  } cases[] = {
      {"aiff.wav", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false},
      {"caf.wav", SF_FORMAT_CAF | SF_FORMAT_PCM_16, false},
      {"voc.wav", SF_FORMAT_VOC | SF_FORMAT_PCM_16, false},
      {"paf.wav", SF_FORMAT_PAF | SF_FORMAT_PCM_16, false},
      {"au.wav", SF_FORMAT_AU | SF_FORMAT_PCM_16, false},
      {"w64.wav", SF_FORMAT_W64 | SF_FORMAT_PCM_16, false},
      {"rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, false},
      {"adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, false},
      {"aiff.mp3", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false},
      {"wav.flac", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
      {"flac.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
      {"ogg.mp3", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
      {"mp3.ogg", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
      {"a.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},
      {"b.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, true},
      {"c.Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
      {"d.oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
      {"e.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, true},
      {"f.ogg", SF_FORMAT_OGG | SF_FORMAT_OPUS, true},
      {"g.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true},
  };
  for (const Case& c : cases) {
    // Opus runs at 48 kHz only.
    const int rate = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? 48000 : OutRate;
    writeSine(folder_ / c.file, c.format, rate, 1, 0.1);
    UserSound u;
    base::Status s = load(fs::path(c.file).stem().string(), &u);
    if (c.loads) {
      EXPECT_TRUE(s.ok()) << c.file << ": " << s.message();
    } else {
      EXPECT_TRUE(s.Is(base::Code::Invalid)) << c.file << ": " << s.message();
    }
    fs::remove(folder_ / c.file);
  }
}

// Lowers the soft limit on open descriptors for one scope.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &old_);
    rlimit lower = old_;
    lower.rlim_cur = std::min(soft, old_.rlim_max);
    setrlimit(RLIMIT_NOFILE, &lower);
  }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &old_); }

 private:
  rlimit old_{};
};

TEST_F(FolderTest, APackOpensOneFileAtATimeAndPlaysItsFirstHundred) {
  // 5000 files, with 64 descriptors to spare: a pack that held its files
  // open all at once ran out.
  put("many/0000.wav", 0.01);
  const std::string one = readAll(folder_ / "many" / "0000.wav");
  for (int i = 1; i < 5000; ++i) {
    char file[16];
    std::snprintf(file, sizeof file, "%04d.wav", i);
    std::ofstream(folder_ / "many" / file, std::ios::binary) << one;
  }
  writeLevel(folder_ / "many" / "0001.wav", 0.5f, 100);  // the second by name
  UserSound u;
  {
    DescriptorLimit limit(64);
    base::Status s = load("many", &u);
    ASSERT_TRUE(s.ok()) << s.message();
  }
  ASSERT_EQ(u.sounds.size(), 100u);
  EXPECT_NEAR(u.sounds[1].samples[0], 0.5f, 1e-3);
  EXPECT_EQ(u.packFiles, 5000u);  // what the log line tells
}

TEST_F(FolderTest, NothingOutsideTheFolderOrIrregularIsOpened) {
  writeSine(dir_.path() / "outside.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, OutRate, 1, 0.1);
  fs::create_directories(dir_.path() / "elsewhere");
  put("../elsewhere/in.wav");
  fs::create_symlink(dir_.path() / "outside.wav", folder_ / "link.wav");
  fs::create_symlink(dir_.path() / "elsewhere", folder_ / "linkpack");
  put("mixed/a.wav");
  fs::create_symlink(dir_.path() / "outside.wav", folder_ / "mixed" / "b.wav");
  ASSERT_EQ(mkfifo((folder_ / "fifo.wav").c_str(), 0600), 0);
  fs::create_directories(folder_ / "dir.wav");
  put("bad.wav");
  std::ofstream(folder_ / "bad.wav", std::ios::trunc) << "not audio";
  put("emptypack/readme.txt");
  for (const char* name : {"link", "linkpack", "mixed", "fifo", "dir", "bad", "emptypack"}) {
    UserSound u;
    base::Status s = load(name, &u);
    EXPECT_FALSE(s.ok()) << name;
    EXPECT_NE(s.code(), base::Code::NotFound) << name << ": " << s.message();
  }
  UserSound u;
  EXPECT_EQ(load("x", &u).code(), base::Code::NotFound);
  fs::remove_all(folder_);
  EXPECT_EQ(load("x", &u).code(), base::Code::NotFound);
}

}  // namespace
}  // namespace vorple::audio
