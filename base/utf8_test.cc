/*
 * Feeds the validator sequences from both sides of its limits, first at the start of a text and
 * then at later indexes.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(Utf8SequenceLength, ValidAndInvalidSequences) {
  struct Case {
    const char* name;
    // Held as std::string so that the "nul" case has length 1; from a C string it would be empty
    // and index 0 out of range.
    std::string text;
    size_t want;
  };
  // Neighbours pin each limit: ED 9F BF is U+D7FF and passes, while ED A0 80 would be U+D800 and
  // fails.
  const Case cases[] = {
      {"ascii", "a", 1},
      {"nul", std::string(1, '\0'), 1},
      {"two bytes", "\xC3\xA9", 2},
      {"smallest two bytes", "\xC2\x80", 2},
      {"three bytes", "\xE2\x82\xAC", 3},
      {"last before surrogates", "\xED\x9F\xBF", 3},
      {"four bytes", "\xF0\x9F\x98\x80", 4},
      {"largest code point", "\xF4\x8F\xBF\xBF", 4},
      {"lone continuation", "\x80", 0},
      {"overlong two bytes", "\xC1\xBF", 0},
      {"overlong three bytes", "\xE0\x9F\xBF", 0},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0},
      {"surrogate", "\xED\xA0\x80", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"lead byte F5", "\xF5\x80\x80\x80", 0},
      {"cut off by the end", "\xE2\x82", 0},
      {"ascii where a continuation belongs", "\xE2x\xAC", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8SequenceLength(c.text, 0), c.want);
  }
}

TEST(Utf8SequenceLength, LooksOnlyFromTheGivenIndex) {
  // The bytes are a at 0, a two-byte sequence at 1 and 2, and at 3 a three-byte lead with only one
  // continuation.
  const std::string text = "a\xC3\xA9\xE2\x82";
  EXPECT_EQ(Utf8SequenceLength(text, 1), 2u);
  EXPECT_EQ(Utf8SequenceLength(text, 2), 0u);  // inside a sequence
  EXPECT_EQ(Utf8SequenceLength(text, 3), 0u);  // cut off
}

}  // namespace
}  // namespace base
