// Reading appcast feeds and comparing versions.
#include "app/update/appcast.h"

#include <gtest/gtest.h>

namespace {

// The first item gives its versions as elements, the second gives none, and the third has only the
// shortVersionString attribute.
TEST(AppcastTest, ReadsBothVersionForms) {
  QString error;
  auto items = parseAppcast(R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel><title>Quimble</title>
    <item><title>Two</title><sparkle:version>200</sparkle:version>
      <sparkle:shortVersionString>2.0</sparkle:shortVersionString>
      <enclosure url="https://e/2.zip" length="1"/></item>
    <item><title>No version</title><enclosure url="https://e/x.zip"/></item>
    <item><enclosure url="https://e/3.zip" sparkle:shortVersionString="3.0"/></item>
  </channel></rss>)",
                            &error);
  // Stops the test here on failure, since the lines below dereference items.
  ASSERT_TRUE(items) << error.toStdString();
  // The item without a version is left out, so index 1 is the feed's third item.
  ASSERT_EQ(items->size(), 2);
  EXPECT_EQ((*items)[0].version, "200");
  EXPECT_EQ((*items)[0].displayVersion, "2.0");
  EXPECT_EQ((*items)[0].downloadUrl, QUrl("https://e/2.zip"));
  // The feed gives this item no sparkle:version; the value was filled in from its display version.
  EXPECT_EQ((*items)[1].version, "3.0");
}

TEST(AppcastTest, compareVersions) {
  const struct {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"1.0.0", "1.0.0", 0}, {"1.0", "1.0.0", 0},      {"1.10", "1.9", 1},   {"1.9", "1.10", -1},
      {"2", "1.99.99", 1},   {"1.0.1", "1.0", 1},      {"1.2rc1", "1.2", 0}, {"", "0", 0},
      {"10.0", "9.9.9", 1},  {"1.0.0", "1.0.0.1", -1},
  };
  for (const auto& c : cases) {
    int got = compareVersions(c.a, c.b);
    // Reduces the result to its sign, as the function promises only below, equal to or above zero.
    EXPECT_EQ((got > 0) - (got < 0), c.want) << c.a << " vs " << c.b;
  }
}

}  // namespace
