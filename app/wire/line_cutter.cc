#include "app/wire/line_cutter.h"

void LineCutter::append(std::string_view chunk,
                        const std::function<void(std::string_view)>& onLine) {
  // The waiting bytes hold no LF, so only the new chunk needs searching.
  size_t lf = chunk.find('\n');
  if (lf == std::string_view::npos) {
    buffer_.append(chunk);
    return;
  }
  buffer_.append(chunk.substr(0, lf));
  onLine(buffer_);
  buffer_.clear();
  size_t start = lf + 1;
  while ((lf = chunk.find('\n', start)) != std::string_view::npos) {
    onLine(chunk.substr(start, lf - start));
    start = lf + 1;
  }
  buffer_.assign(chunk.substr(start));
}
