// Cutting the daemon's output into lines, however it arrives in chunks.
#include "app/wire/line_cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Each line is copied into an owning string inside the callback, because the view it receives is
// valid only during the call.
std::vector<std::string> cut(LineCutter& cutter, std::string_view chunk) {
  std::vector<std::string> lines;
  cutter.append(chunk, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

TEST(LineCutterTest, EverySplitOfAStreamGivesTheSameLines) {
  const std::string stream = "{\"a\":1}\n\r\n\nhalf\r\nlast without lf";
  const std::vector<std::string> want = {"{\"a\":1}", "\r", "", "half\r"};
  // i and j cut the stream into three chunks, and each chunk can be empty: i == j empties the
  // middle one. A fresh cutter for each pair keeps the waiting tail of one split out of the next.
  for (size_t i = 0; i <= stream.size(); ++i) {
    for (size_t j = i; j <= stream.size(); ++j) {
      LineCutter cutter;
      std::vector<std::string> got = cut(cutter, stream.substr(0, i));
      for (auto& l : cut(cutter, stream.substr(i, j - i))) got.push_back(l);
      for (auto& l : cut(cutter, stream.substr(j))) got.push_back(l);
      EXPECT_EQ(got, want) << "split at " << i << "," << j;
      EXPECT_EQ(cutter.pending(), "last without lf") << "split at " << i << "," << j;
    }
  }
}

TEST(LineCutterTest, PartialLineWaitsThenCompletes) {
  LineCutter cutter;
  EXPECT_EQ(cut(cutter, "one\ntwo\nthr"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(cutter.pending(), "thr");
  EXPECT_TRUE(cut(cutter, "e").empty());
  EXPECT_EQ(cut(cutter, "e\n"), (std::vector<std::string>{"three"}));
  EXPECT_EQ(cutter.pending(), "");
}

TEST(LineCutterTest, LongUnterminatedLineIsKeptWhole) {
  LineCutter cutter;
  std::string big(1 << 20, 'x');
  // Eight pieces of 1 MiB without a LF complete nothing, so the "\n" alone must release one line
  // of 8 << 20 = 8388608 bytes.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(cut(cutter, big).empty());
  std::vector<std::string> lines = cut(cutter, "\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 8u << 20);
}

}  // namespace
