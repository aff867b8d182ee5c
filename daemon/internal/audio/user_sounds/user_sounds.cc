#include "daemon/internal/audio/user_sounds/user_sounds.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "daemon/internal/audio/sound_converter.h"
#include "daemon/internal/audio/user_sounds/user_sound_files.h"
#include "daemon/internal/audio/user_sounds/user_sound_kinds.h"

namespace vorple::audio {
namespace {

constexpr size_t ChunkFrames = 4096;

// The lowest rate a sound may have. Below it each frame stands for more
// than 44 at the output's rate, and the resampler sizes its work for the
// few hundred frames its filter keeps back at that ratio: at 1 Hz, 200 MB
// for a 164-byte file. No recording is made at such a rate; 8 kHz
// telephone sound is the lowest in use.
constexpr int MinSampleRate = 1000;

base::Status invalid(std::string message) {
  return base::Status::Error(base::Code::Invalid, std::move(message));
}

// A limit in seconds for an error text ("30 s").
std::string secondsText(double seconds) { return std::to_string(std::lround(seconds)) + " s"; }

std::string_view extensionOf(std::string_view file) {
  const size_t dot = file.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1);
}

// Reads up to `n` bytes at `offset`; returns how many it got.
using ReadAt = std::function<size_t(uint64_t offset, unsigned char* buf, size_t n)>;

uint32_t le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Walks a RIFF/WAVE file's chunks, at most MaxWavChunks of them: a file of
// thousands of empty chunks would keep the loader reading for seconds.
// Also refuses one whose data chunk claims more bytes than the file has:
// libsndfile quietly shortens such a file to what is there, so a copy that
// stopped half-way would play its first half.
base::Status checkWavChunks(const ReadAt& readAt, uint64_t fileSize) {
  unsigned char head[12];
  if (readAt(0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    return {};
  }
  uint64_t at = 12;
  unsigned char chunk[8];
  for (size_t n = 0; readAt(at, chunk, 8) == 8; ++n) {
    if (n == MaxWavChunks)
      return invalid("decoding: over " + std::to_string(MaxWavChunks) + " chunks");
    const uint64_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      // 0 and 0xFFFFFFFF mark a stream written without knowing its length.
      if (size == 0 || size == 0xFFFFFFFFu) return {};
      if (at + 8 + size > fileSize) return invalid("decoding: truncated");
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// The checks made before libsndfile parses anything: the size, the kind
// the first bytes show, and a WAV's chunks.
base::Status checkBeforeParsing(const ReadAt& readAt, uint64_t fileSize, std::string_view ext) {
  if (fileSize > protocol::MaxUserFileBytes) {
    return invalid("decoding: over " + protocol::Megabytes(protocol::MaxUserFileBytes));
  }
  unsigned char head[KindHeadBytes];
  const size_t n = readAt(0, head, sizeof head);
  const UserSoundKind* kind = FindUserSoundKind(ext);
  if (kind == nullptr || !kind->startsLike(head, n)) {
    return invalid("decoding: not a " + std::string(ext) + " file");
  }
  return checkWavChunks(readAt, fileSize);
}

// Reads the whole stream libsndfile opened, within the limits, and
// converts it.
base::Status decodeOpened(SNDFILE* sf, const SF_INFO& info, std::string_view ext, int rate,
                          Sound* out) {
  const UserSoundKind* kind = FindUserSoundKind(ext);
  if (kind == nullptr || !kind->readsAs(info.format)) {
    return invalid("decoding: not a " + std::string(ext) + " file");
  }
  if (info.samplerate <= 0 || info.samplerate > 768000 || info.channels <= 0) {
    return invalid("decoding: bad format");
  }
  if (info.samplerate < MinSampleRate) {
    return invalid("decoding: sample rate under " + std::to_string(MinSampleRate) + " Hz");
  }
  const size_t channels = static_cast<size_t>(info.channels);
  const double maxFrames = (protocol::MaxUserSoundSeconds + protocol::LengthSlackSeconds) *
                           static_cast<double>(info.samplerate);
  // The header's length is a claim; the limits are checked again on what is
  // actually read.
  if (info.frames > 0 && static_cast<double>(info.frames) > maxFrames) {
    return invalid("decoding: longer than " + secondsText(protocol::MaxUserSoundSeconds));
  }
  const size_t kept = channels == 1 ? 1 : 2;
  // Converted as it is decoded, so that at the peak a sound takes its result
  // and a block of its input, not the whole input besides. The header's
  // length, within the limits, sizes the result exactly.
  SoundConverter converter;
  const size_t expected = info.frames > 0
                              ? std::min(static_cast<size_t>(info.frames),
                                         protocol::MaxUserSoundBytes / sizeof(float) / channels)
                              : 0;
  if (base::Status s = converter.Start(info.samplerate, static_cast<int>(kept), rate, expected);
      !s.ok()) {
    return s;
  }
  std::vector<float> chunk(ChunkFrames * channels);
  std::vector<float> keptChunk(ChunkFrames * kept);
  size_t frames = 0;
  for (;;) {
    sf_count_t n = sf_readf_float(sf, chunk.data(), static_cast<sf_count_t>(ChunkFrames));
    if (n <= 0) break;
    frames += static_cast<size_t>(n);
    if (static_cast<double>(frames) > maxFrames) {
      return invalid("decoding: longer than " + secondsText(protocol::MaxUserSoundSeconds));
    }
    if (frames * channels * sizeof(float) > protocol::MaxUserSoundBytes) {
      return invalid("decoding: over " + protocol::Megabytes(protocol::MaxUserSoundBytes) +
                     " decoded");
    }
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      for (size_t c = 0; c < kept; ++c) {
        // A float file may hold NaN, infinities or values far past full
        // scale; they would poison the mix or overflow in the conversion.
        // The output clips at full scale anyway.
        const float v = chunk[i * channels + c];
        keptChunk[i * kept + c] = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
      }
    }
    if (base::Status s = converter.Put(keptChunk.data(), static_cast<size_t>(n)); !s.ok()) {
      return s;
    }
  }
  if (sf_error(sf) != SF_ERR_NO_ERROR) {
    return invalid(std::string("decoding: ") + sf_strerror(sf));
  }
  if (frames == 0) return invalid("decoding: no frames");
  // A file that ends before the length its header gives is cut short (a
  // copy that did not finish); playing its first part would hide that.
  if (info.frames > 0 && info.frames != SF_COUNT_MAX && frames < static_cast<size_t>(info.frames)) {
    return invalid("decoding: truncated");
  }
  Sound converted;
  if (base::Status s = converter.Finish(&converted); !s.ok()) return s;
  // A frame or two at a higher rate can round to nothing at the output's.
  if (converted.frames == 0) return invalid("decoding: no frames");
  *out = std::move(converted);
  return {};
}

struct MemoryFile {
  std::string_view bytes;
  sf_count_t pos = 0;
};

sf_count_t memLength(void* user) {
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : memLength(user);
  sf_count_t to = base + offset;
  if (to < 0 || to > memLength(user)) return -1;
  m->pos = to;
  return to;
}

sf_count_t memRead(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  sf_count_t n = std::min(count, memLength(user) - m->pos);
  if (n <= 0) return 0;
  std::memcpy(ptr, m->bytes.data() + m->pos, static_cast<size_t>(n));
  m->pos += n;
  return n;
}

sf_count_t memWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t memTell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

base::Status decodeFd(int fd, const struct stat& st, const std::string& name, int rate,
                      Sound* out) {
  const ReadAt readAt = [fd](uint64_t offset, unsigned char* buf, size_t n) {
    ssize_t got = pread(fd, buf, n, static_cast<off_t>(offset));
    return got < 0 ? size_t{0} : static_cast<size_t>(got);
  };
  const std::string_view ext = extensionOf(name);
  if (base::Status s = checkBeforeParsing(readAt, static_cast<uint64_t>(st.st_size), ext);
      !s.ok()) {
    return base::Status::Wrap(s.code(), base::Quote(name), s);
  }
  SF_INFO info{};
  SNDFILE* sf = sf_open_fd(fd, SFM_READ, &info, /*close_desc=*/SF_FALSE);
  if (sf == nullptr) {
    return invalid("decoding " + base::Quote(name) + ": " + sf_strerror(nullptr));
  }
  base::Status s = decodeOpened(sf, info, ext, rate, out);
  sf_close(sf);
  if (!s.ok()) return base::Status::Wrap(s.code(), base::Quote(name), s);
  return {};
}

}  // namespace

base::Status DecodeUserSoundBytes(std::string_view bytes, std::string_view ext, int rate,
                                  Sound* out) {
  auto readAt = [bytes](uint64_t offset, unsigned char* buf, size_t n) {
    if (offset >= bytes.size()) return size_t{0};
    n = std::min<uint64_t>(n, bytes.size() - offset);
    std::memcpy(buf, bytes.data() + offset, n);
    return n;
  };
  if (base::Status s = checkBeforeParsing(readAt, bytes.size(), ext); !s.ok()) return s;
  MemoryFile file{bytes};
  SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (sf == nullptr) return invalid(std::string("decoding: ") + sf_strerror(nullptr));
  base::Status s = decodeOpened(sf, info, ext, rate, out);
  sf_close(sf);
  return s;
}

base::Status ReadUserSound(const std::string& folder, const UserSoundFiles& found, int rate,
                           UserSound* out) {
  std::unique_ptr<Fd> dir;
  if (base::Status s = OpenFilesFolder(folder, found, &dir); !s.ok()) return s;
  UserSound loaded;
  loaded.packFiles = found.packFiles;
  for (const std::string& name : found.files) {
    // One file open at a time: a pack of many files must not use up the
    // process's descriptors, which the sound output and the microphone
    // need too.
    std::unique_ptr<Fd> file;
    struct stat st {};
    if (base::Status s = OpenUserSoundFile(dir->get(), name, &file, &st); !s.ok()) return s;
    loaded.signature += SignatureOf(st);
    Sound sound;
    if (base::Status s = decodeFd(file->get(), st, name, rate, &sound); !s.ok()) return s;
    loaded.bytes += sound.samples.capacity() * sizeof(float);
    if (loaded.bytes > protocol::MaxLoadedUserBytes) {
      return invalid("pack " + base::Quote(found.stem) + " is over " +
                     protocol::Megabytes(protocol::MaxLoadedUserBytes) + " decoded");
    }
    loaded.sounds.push_back(std::move(sound));
  }
  *out = std::move(loaded);
  return {};
}

base::Status LoadUserSound(const std::string& folder, std::string_view name,
                           const ReservedName& reserved, int rate, const std::string& cached,
                           UserSound* out, bool* unchanged) {
  *unchanged = false;
  UserSoundFiles found;
  if (base::Status s = FindUserSound(folder, name, reserved, &found); !s.ok()) return s;
  if (!cached.empty() && found.signature == cached) {
    *unchanged = true;
    return {};
  }
  return ReadUserSound(folder, found, rate, out);
}

}  // namespace vorple::audio
