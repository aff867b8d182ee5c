// EmbeddedFS: a read-only tree of files whose bytes are compiled into the
// program, addressed by slash-separated paths such as "sounds/fart.wav".
//
// A tree is immutable after construction; any thread may list and open its
// files concurrently. Opened bytes stay valid for the life of the tree (the
// compiled-in trees live for the whole process). The operations are virtual
// so a test can stand in a tree whose listing or opening fails.
#ifndef QUIMBLE_DAEMON_SOUNDS_EMBEDDED_FS_H_
#define QUIMBLE_DAEMON_SOUNDS_EMBEDDED_FS_H_

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace vorple {

class EmbeddedFS {
 public:
  using Bytes = std::span<const unsigned char>;

  EmbeddedFS() = default;
  // The tree holds exactly these (path, bytes) files; the bytes are not
  // copied and must outlive the tree.
  explicit EmbeddedFS(std::vector<std::pair<std::string, Bytes>> files);
  virtual ~EmbeddedFS() = default;

  // The paths matching `pattern`, in lexical order. The pattern is a folder,
  // a slash, then a file-name pattern in which '*' stands for any run of
  // characters other than '/' (e.g. "sounds/*.wav": the files directly in
  // "sounds" whose names end in ".wav"). No match is an empty list, not an
  // error; a pattern that is not of that shape is a Invalid error.
  virtual base::Status Glob(std::string_view pattern, std::vector<std::string>* paths) const;

  // The bytes of the file at `path`; NotFound when there is none.
  virtual base::Status Open(std::string_view path, Bytes* bytes) const;

 private:
  std::map<std::string, Bytes, std::less<>> files_;
};

}  // namespace vorple

#endif  // QUIMBLE_DAEMON_SOUNDS_EMBEDDED_FS_H_
