// User sounds: the decoder over every format it reads, its limits, and how
// names find files in the folder without leaving it.
#include "daemon/internal/audio/user_sounds.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "daemon/internal/audio/player.h"
#include "daemon/internal/audio/player_internal.h"
#include "daemon/sounds/sounds.h"

namespace vorple::audio {
namespace {

namespace fs = std::filesystem;

// Files written at this rate need no rate conversion, while other rates go through the converter.
// One millisecond here is 44.1 frames.
constexpr int OutRate = 44100;
constexpr double Pi = 3.14159265358979323846;

// A 1 kHz sine at half scale; the right channel is the left one inverted,
// so a swapped or dropped channel shows.
void writeSine(const fs::path& path, int format, int rate, int channels, double seconds) {
  // The ASSERT below returns only from this helper, not from the test that called it, so a test
  // that goes on to use the file must be able to notice a missing one.
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(sf, nullptr) << path << ": " << sf_strerror(nullptr);
  // Rounded because a product such as 6.6 * 96000 may land a hair under the whole number, and a
  // plain cast would then drop a frame.
  const auto frames = static_cast<size_t>(std::lround(seconds * rate));
  std::vector<float> data(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; ++i) {
    // The phase depends on time, not on the frame count, so the tone and its RMS of 0.5 / sqrt(2),
    // about 0.354, stay the same at every rate.
    float v = static_cast<float>(0.5 * std::sin(2 * Pi * 1000.0 * static_cast<double>(i) / rate));
    data[i * channels] = v;
    // With more than two channels only the first carries the sine. The others keep the vector's
    // zeros, which is enough where only the decoded size matters.
    if (channels == 2) data[i * channels + 1] = -v;
  }
  // The count is in frames, not samples: 0.5 s of stereo at 44100 Hz is 22050 frames taken from
  // 44100 floats.
  EXPECT_EQ(sf_writef_float(sf, data.data(), static_cast<sf_count_t>(frames)),
            static_cast<sf_count_t>(frames));
  // Closing completes the header and writes out what is buffered, so it has to happen before the
  // file is read back.
  sf_close(sf);
}

// A mono file holding `level` throughout, at the output's rate.
void writeLevel(const fs::path& path, float level, size_t frames) {
  SF_INFO info{};
  info.samplerate = OutRate;
  info.channels = 1;
  // Float samples store the level without rounding to an integer step, so a hit's first sample can
  // be compared with it directly.
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(sf, nullptr) << path;
  std::vector<float> data(frames, level);
  sf_writef_float(sf, data.data(), static_cast<sf_count_t>(frames));
  sf_close(sf);
}

// A file that cannot be opened yields an empty string rather than an error.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The root mean square of the left channel over [from, from + frames).
double rms(const Sound& s, size_t from, size_t frames) {
  // Samples are interleaved stereo, so frame i has its left sample at 2 * i. The window must lie
  // within the sound and `frames` must not be zero.
  double sum = 0;
  for (size_t i = from; i < from + frames; ++i) sum += s.samples[2 * i] * s.samples[2 * i];
  return std::sqrt(sum / static_cast<double>(frames));
}

// Owns a fresh folder for one test and deletes it with all its contents at scope end. Pass it by
// reference: a copy would delete the same folder a second time.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/user_sounds_test.XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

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
  };
  for (const Case& c : cases) {
    Sound s;
    base::Status st = DecodeUserSoundBytes(c.bytes, c.ext, OutRate, &s);
    EXPECT_FALSE(st.ok()) << c.name;
    EXPECT_TRUE(st.Is(base::Code::Invalid)) << c.name << ": " << st.message();
  }
  // Just under the limit still loads.
  fs::path thirty = dir.path() / "thirty";
  writeSine(thirty, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 30);
  Sound s;
  EXPECT_TRUE(DecodeUserSoundBytes(readAll(thirty), "wav", OutRate, &s).ok());
}

TEST(UserSoundsTest, PlainNames) {
  for (std::string_view ok :
       std::vector<std::string_view>{"boom", "my boom (2)", "a.b", "caf\xC3\xA9", "x."}) {
    EXPECT_TRUE(IsPlainSoundName(ok)) << ok;
  }
  // The last name is built with an explicit length of 3, since a plain literal would end at the
  // NUL and test only "a".
  for (std::string_view bad : std::vector<std::string_view>{"", ".hidden", "..", "a/b", "../x",
                                                            "a\\b", std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(IsPlainSoundName(bad)) << bad;
  }
  // One byte past the 255 allowed.
  EXPECT_FALSE(IsPlainSoundName(std::string(256, 'a')));
}

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.path() / "sounds";
    fs::create_directories(folder_);
  }
  // A sine of the kind the file's extension names.
  void put(const fs::path& rel, double seconds = 0.05) {
    fs::create_directories((folder_ / rel).parent_path());
    std::string ext = rel.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return std::tolower(c); });
    const int format =
        ext == ".flac" ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    writeSine(folder_ / rel, format, OutRate, 1, seconds);
  }
  base::Status load(std::string_view name, UserSound* out, const std::string& cached = "") {
    bool unchanged = false;
    base::Status s = LoadUserSound(
        folder_.string(), name, [](std::string_view n) { return n == "fart" || n == "default"; },
        OutRate, cached, out, &unchanged);
    unchanged_ = unchanged;
    return s;
  }

  TempDir dir_;
  fs::path folder_;
  bool unchanged_ = false;
};

TEST_F(FolderTest, NamesFindFilesAndPacks) {
  put("boom.WAV", 0.05);
  put("boom.mp3.wav", 0.2);  // stem "boom.mp3", not "boom"
  put("both.flac", 0.05);
  put("both/x.wav", 0.3);
  // Written in reverse order of name, so the expected {0.2, 0.1} comes from sorting and not from
  // the order of creation.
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
    // NotFound in particular: a different error would claim that a file of that name exists but
    // cannot be used.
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
  // An unchanged load leaves *out alone, so a caller must keep the sounds it already holds.
  EXPECT_TRUE(again.sounds.empty());
  fs::remove(folder_ / "boom.wav");
  // The length differs too, so the signature changes through the size even if the file system
  // hands out the same inode again.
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
  // parser would look at it.
  struct Case {
    const char* file;
    int format;
  } cases[] = {
      {"aiff.wav", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"caf.wav", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
      {"voc.wav", SF_FORMAT_VOC | SF_FORMAT_PCM_16},
      {"paf.wav", SF_FORMAT_PAF | SF_FORMAT_PCM_16},
      {"au.wav", SF_FORMAT_AU | SF_FORMAT_PCM_16},
      {"w64.wav", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
      {"rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
      {"adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
      {"aiff.mp3", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"wav.flac", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"flac.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"ogg.mp3", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"mp3.ogg", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
  };
  for (const Case& c : cases) {
    writeSine(folder_ / c.file, c.format, OutRate, 1, 0.1);
    const std::string name = fs::path(c.file).stem().string();
    UserSound u;
    base::Status s = load(name, &u);
    EXPECT_TRUE(s.Is(base::Code::Invalid)) << c.file << ": " << s.message();
    fs::remove(folder_ / c.file);
  }
  // The kinds each extension stands for still load, in any letter case.
  struct Good {
    const char* file;
    int format;
  } good[] = {
      {"a.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {"b.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
      {"c.Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"d.oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"e.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {"f.ogg", SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {"g.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
  };
  for (const Good& c : good) {
    writeSine(folder_ / c.file, c.format,
              c.format == (SF_FORMAT_OGG | SF_FORMAT_OPUS) ? 48000 : OutRate, 1, 0.1);
    UserSound u;
    base::Status s = load(fs::path(c.file).stem().string(), &u);
    EXPECT_TRUE(s.ok()) << c.file << ": " << s.message();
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
  // Puts a sound that decodes well behind the link made below, so "linkpack" can fail only because
  // it is a link.
  put("../elsewhere/in.wav");
  fs::create_symlink(dir_.path() / "outside.wav", folder_ / "link.wav");
  fs::create_symlink(dir_.path() / "elsewhere", folder_ / "linkpack");
  // One good file beside a link: the pack must fail as a whole rather than play the part that
  // works.
  put("mixed/a.wav");
  fs::create_symlink(dir_.path() / "outside.wav", folder_ / "mixed" / "b.wav");
  // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes, so such
  // an open would hang the test here.
  ASSERT_EQ(mkfifo((folder_ / "fifo.wav").c_str(), 0600), 0);
  fs::create_directories(folder_ / "dir.wav");
  put("bad.wav");
  std::ofstream(folder_ / "bad.wav", std::ios::trunc) << "not audio";
  put("emptypack/readme.txt");
  for (const char* name : {"link", "linkpack", "mixed", "fifo", "dir", "bad", "emptypack"}) {
    UserSound u;
    base::Status s = load(name, &u);
    EXPECT_FALSE(s.ok()) << name;
    // These names do exist in the folder, so the error must differ from NotFound.
    EXPECT_NE(s.code(), base::Code::NotFound) << name << ": " << s.message();
  }
  UserSound u;
  EXPECT_EQ(load("x", &u).code(), base::Code::NotFound);
  fs::remove_all(folder_);
  EXPECT_EQ(load("x", &u).code(), base::Code::NotFound);
}

// Runs the real player without an audio device on top of the folder fixture. Tests pull the output
// themselves through MixBlockForTesting, so nothing advances playback between calls.
class PlayerUserSoundsTest : public FolderTest {
 protected:
  void SetUp() override {
    // The base creates the folder that StartUserSounds is given below, so it goes first.
    FolderTest::SetUp();
    ASSERT_TRUE(
        internal::InitWithOpenerForTesting(SoundsFS(), internal::OpenWithoutDeviceForTesting).ok());
    StartUserSounds(folder_.string(), [this](const std::string& name) { failed_.push_back(name); });
  }
  // The callback holds `this`, so the player is reset here, while failed_ and the folder still
  // exist.
  void TearDown() override { internal::ResetForTesting(); }

  void select(const std::string& name) {
    SelectSound(name);
    // Loading happens on another thread; without this wait a test could read the current sound or
    // failed_ too early.
    internal::WaitForLoaderForTesting();
  }
  // The left sample of the first frame of the next hit, the hit then
  // played out (the sounds here are short).
  float hitLevel(double magnitude = 0) {
    PlayHitSound(magnitude);
    // 4000 frames outlast the 50 or 100 frames of the short sounds, so no tail of this hit adds to
    // the next one's level.
    std::vector<int16_t> out(2 * 4000);
    internal::MixBlockForTesting(out.data(), 4000);
    return static_cast<float>(out[0]) / 32767.0f;
  }

  std::vector<std::string> failed_;
};

TEST_F(PlayerUserSoundsTest, SelectingLoadsInTheBackgroundAndReportsWhatCannotBeUsed) {
  writeLevel(folder_ / "boom.wav", 0.5f, 100);
  writeLevel(folder_ / "fart.wav", 0.25f, 100);
  std::ofstream(folder_ / "bad.wav") << "not audio";
  // The steps build on each other: a selection that fails leaves the previous sound current. Only
  // "bad", a file that exists but does not decode, is reported; missing or ill-formed names are
  // not.
  struct Step {
    const char* select;
    const char* current;
    std::vector<std::string> failed;  // so far
  } steps[] = {
      {"boom", "boom", {}},         {"bad", "boom", {"bad"}},
      {"nothing", "boom", {"bad"}}, {"../boom", "boom", {"bad"}},
      {".boom", "boom", {"bad"}},   {"default", "boom", {"bad"}},
      {"fart", "fart", {"bad"}},    {"fart (mine)", "fart (mine)", {"bad"}},
  };
  for (const Step& s : steps) {
    select(s.select);
    EXPECT_EQ(internal::CurrentSoundForTesting(), s.current) << s.select;
    EXPECT_EQ(failed_, s.failed) << s.select;
  }
  // The last step chose "fart (mine)", so this level comes from the user's file and not from the
  // built-in sound.
  EXPECT_NEAR(hitLevel(), 0.25f, 1e-3);
  select("boom");
  EXPECT_NEAR(hitLevel(), 0.5f, 1e-3);
}

TEST_F(PlayerUserSoundsTest, ABrokenFileIsTriedOnceUntilItChanges) {
  // The app sends the chosen name with every change of a setting; a file
  // that failed is not decoded, logged or reported again for each of them.
  writeLevel(folder_ / "boom.wav", 0.5f, 100);
  std::ofstream(folder_ / "bad.ogg") << "OggS not really";
  testing::internal::CaptureStderr();
  struct Step {
    const char* select;
    std::vector<std::string> failed;  // so far
  } steps[] = {
      {"boom", {}},      {"bad", {"bad"}},        {"bad", {"bad"}}, {"bad", {"bad"}},
      {"boom", {"bad"}}, {"bad", {"bad", "bad"}},  // chosen anew: told again, from memory
  };
  for (const Step& s : steps) {
    select(s.select);
    EXPECT_EQ(failed_, s.failed) << s.select;
  }
  const std::string log = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = log.find("cannot use sound"); at != std::string::npos;
       at = log.find("cannot use sound", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_EQ(internal::CurrentSoundForTesting(), "boom");
  // Mended under the same name, it loads with the next selection.
  fs::remove(folder_ / "bad.ogg");
  writeLevel(folder_ / "bad.ogg", 0.25f, 100);
  fs::rename(folder_ / "bad.ogg", folder_ / "bad.wav");
  select("bad");
  EXPECT_EQ(internal::CurrentSoundForTesting(), "bad");
  EXPECT_NEAR(hitLevel(), 0.25f, 1e-3);
}

TEST_F(PlayerUserSoundsTest, ALoadThatThrowsFailsThatSoundOnly) {
  // The loader thread lives as long as the daemon: running out of memory
  // in one load fails that sound, and the next selection loads as usual.
  writeLevel(folder_ / "boom.wav", 0.5f, 100);
  internal::SetLoadHookForTesting([] { throw std::bad_alloc(); });
  select("boom");
  EXPECT_EQ(failed_, std::vector<std::string>{"boom"});
  EXPECT_EQ(internal::CurrentSoundForTesting(), "anime-ahhh");
  internal::SetLoadHookForTesting(nullptr);
  select("boom");
  EXPECT_EQ(internal::CurrentSoundForTesting(), "boom");
}

TEST_F(PlayerUserSoundsTest, APackNeverPlaysTheSameFileTwiceInARow) {
  for (int files : {2, 3}) {
    const std::string pack = "pack" + std::to_string(files);
    // Numbering starts at 1 because a level of 0 could not be told from silence. File i plays at i
    // / 10, which the rounding below turns back into i.
    for (int i = 1; i <= files; ++i) {
      fs::create_directories(folder_ / pack);
      writeLevel(folder_ / pack / (std::to_string(i) + ".wav"), 0.1f * static_cast<float>(i), 50);
    }
    select(pack);
    ASSERT_EQ(internal::CurrentSoundForTesting(), pack);
    std::set<int> heard;
    // No file has number 0, so the first hit always passes the comparison.
    int last = 0;
    for (int hit = 0; hit < 20; ++hit) {
      int which = static_cast<int>(std::lround(hitLevel() * 10));
      EXPECT_NE(which, last) << pack << " hit " << hit;
      heard.insert(which);
      last = which;
    }
    // With three files, swapping between two of them would pass the check above, so each file must
    // also be heard at least once.
    EXPECT_EQ(heard.size(), static_cast<size_t>(files)) << pack;
  }
}

TEST_F(PlayerUserSoundsTest, VolumeAndDynamics) {
  // The gain is 0.35 at or under the threshold and gains 0.325 per doubling above it: 1.0 over 0.5
  // is one doubling, 0.675; 2.0 is two, the full 1.0, and louder hits stay there. A threshold of
  // zero or less gives full gain.
  struct Gain {
    double magnitude, threshold, want;
  } gains[] = {
      {0.5000001, 0.5, 0.35}, {1.0, 0.5, 0.675}, {2.0, 0.5, 1.0},  {9.0, 0.5, 1.0},
      {0.3, 0.0, 1.0},        {0.3, -1.0, 1.0},  {0.1, 0.5, 0.35},
  };
  for (const Gain& g : gains) {
    EXPECT_NEAR(DynamicsGain(g.magnitude, g.threshold), g.want, 1e-6)
        << g.magnitude << " over " << g.threshold;
  }
  writeLevel(folder_ / "boom.wav", 0.8f, 100);
  select("boom");
  // The result is level times volume times gain: 0.8 * 0.5 * 1.0 = 0.4 in the last step, and 0.8 *
  // 0.35 = 0.28 just over the threshold. Volume is held to 0 to 1, so 2.0 plays as 1 and -1.0 as
  // silence.
  struct Step {
    double volume;
    bool dynamics;
    double magnitude;
    float want;
  } steps[] = {
      {1.0, false, 0.6, 0.8f},  {0.25, false, 0.6, 0.2f},   {2.0, false, 0.6, 0.8f},
      {-1.0, false, 0.6, 0.0f}, {1.0, true, 0.5001, 0.28f}, {1.0, true, 2.0, 0.8f},
      {0.5, true, 2.0, 0.4f},
  };
  for (const Step& s : steps) {
    SetLevels(s.volume, s.dynamics, 0.5);
    EXPECT_NEAR(hitLevel(s.magnitude), s.want, 3e-3) << s.volume << " " << s.dynamics;
  }
}

TEST_F(PlayerUserSoundsTest, OverTheBudgetTheLeastRecentlyUsedSoundsGoEvenWhilePlaying) {
  // Seven sounds of 30 s, 10.6 MB each once converted: the seventh pushes
  // the first out, which stops as it is freed.
  for (int i = 0; i < 7; ++i) {
    // Converted, each takes 30 * 44100 * 2 * 4 = 10,584,000 bytes. Six make 63,504,000, under the
    // budget of 67,108,864; seven make 74,088,000.
    writeSine(folder_ / ("s" + std::to_string(i) + ".wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
              OutRate, 2, 30);
  }
  select("s0");
  // Nothing is mixed until after the eviction, so this hit cannot end by itself and a count of 0
  // later can only mean it was stopped.
  PlayHitSound();
  EXPECT_EQ(internal::PlayingForTesting(), 1u);
  for (int i = 1; i < 6; ++i) select("s" + std::to_string(i));
  EXPECT_EQ(internal::PlayingForTesting(), 1u) << "six fit";
  select("s6");
  EXPECT_EQ(internal::CurrentSoundForTesting(), "s6");
  EXPECT_EQ(internal::PlayingForTesting(), 0u) << "the first was evicted and stopped";
  std::vector<int16_t> out(2 * 64);
  // Mixes once after the eviction, so the mixer runs when the sound it was playing has gone,
  // before a new hit starts.
  internal::MixBlockForTesting(out.data(), 64);
  PlayHitSound();
  EXPECT_EQ(internal::PlayingForTesting(), 1u);
  // Back to the first: it loads again.
  select("s0");
  EXPECT_EQ(internal::CurrentSoundForTesting(), "s0");
  // Being evicted is not a failure, so the callback must not have run for any of the sounds.
  EXPECT_TRUE(failed_.empty());
}

}  // namespace
}  // namespace vorple::audio
