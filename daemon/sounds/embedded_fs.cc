#include "daemon/sounds/embedded_fs.h"

namespace vorple {
namespace {

// Wildcard match where '*' matches any run of characters (the caller has
// already ruled out '/'). Iterative with one backtrack point, so it stays
// linear-ish for the short names it sees.
bool matchName(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

EmbeddedFS::EmbeddedFS(std::vector<std::pair<std::string, Bytes>> files) {
  for (auto& [path, bytes] : files) files_.emplace(std::move(path), bytes);
}

base::Status EmbeddedFS::Glob(std::string_view pattern, std::vector<std::string>* paths) const {
  paths->clear();
  size_t slash = pattern.rfind('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == pattern.size() ||
      pattern.substr(0, slash).find('*') != std::string_view::npos) {
    return base::Status::Error(base::Code::Invalid,
                               "syntax error in pattern " + base::Quote(pattern));
  }
  std::string_view dir = pattern.substr(0, slash + 1);  // with its slash
  std::string_view namePattern = pattern.substr(slash + 1);
  // files_ is ordered, so the matches come out in lexical order.
  for (auto it = files_.lower_bound(dir); it != files_.end(); ++it) {
    std::string_view path = it->first;
    if (path.substr(0, dir.size()) != dir) break;
    std::string_view name = path.substr(dir.size());
    if (name.find('/') != std::string_view::npos) continue;
    if (matchName(namePattern, name)) paths->push_back(it->first);
  }
  return {};
}

base::Status EmbeddedFS::Open(std::string_view path, Bytes* bytes) const {
  auto it = files_.find(path);
  if (it == files_.end()) {
    return base::Status::Error(base::Code::NotFound,
                               "open " + std::string(path) + ": file does not exist");
  }
  *bytes = it->second;
  return {};
}

}  // namespace vorple
