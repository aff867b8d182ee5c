// UTF-8 validation shared by the quoting of error messages and the command
// decoder, so that both agree on which bytes are text.
//
// Pure functions; any thread may call them.
#ifndef QUIMBLE_BASE_UTF8_H_
#define QUIMBLE_BASE_UTF8_H_

#include <cstddef>
#include <string_view>

namespace base {

// The length (1 to 4) of the valid UTF-8 sequence that starts at text[i], or
// 0 when the bytes there are not one. Overlong forms, encoded surrogates,
// values above U+10FFFF and sequences cut off by the end of `text` are
// invalid. `i` must be less than text.size().
size_t Utf8SequenceLength(std::string_view text, size_t i);

}  // namespace base

#endif  // QUIMBLE_BASE_UTF8_H_
