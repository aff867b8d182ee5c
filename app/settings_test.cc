// The user's settings: defaults for empty keys, reading never writes, and
// stored values of every kind read back.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <QSettings>

#include "app/testing/app_test_support.h"

namespace {

TEST(SettingsTest, EmptyStoreGivesDefaultsAndStaysEmpty) {
  testing_support::ScopedTestSettings store;
  EXPECT_EQ(settings::sensitivity(), 0.5);
  EXPECT_EQ(settings::selectedSound(), "default");
  EXPECT_FALSE(settings::isPaused());
  EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

TEST(SettingsTest, StoredValuesReadBackExactly) {
  testing_support::ScopedTestSettings store;
  settings::setSensitivity(0.1 + 0.2);
  settings::setSelectedSound("what_da_dog_doing");
  settings::setIsPaused(true);
  EXPECT_EQ(settings::sensitivity(), 0.1 + 0.2);
  EXPECT_EQ(settings::selectedSound(), "what_da_dog_doing");
  EXPECT_TRUE(settings::isPaused());
  // Setting a value equal to the default still stores it: a key the user set
  // is not empty any more.
  settings::setIsPaused(false);
  EXPECT_FALSE(settings::isPaused());
  EXPECT_TRUE(QSettings().contains(settings::kIsPaused));
}

TEST(SettingsTest, ChangesBySeparateWriterAreSeenAtOnce) {
  testing_support::ScopedTestSettings store;
  // Getters read the store each time; nothing is cached.
  {
    QSettings other;
    other.setValue(settings::kSensitivity, 1.2);
    other.setValue(settings::kSelectedSound, "fart");
    other.sync();
  }
  EXPECT_EQ(settings::sensitivity(), 1.2);
  EXPECT_EQ(settings::selectedSound(), "fart");
  QSettings().remove(settings::kSensitivity);
  EXPECT_EQ(settings::sensitivity(), 0.5);
}

TEST(SettingsTest, UnreadableValueFallsBackToDefault) {
  testing_support::ScopedTestSettings store;
  QSettings().setValue(settings::kSensitivity, "loud");
  EXPECT_EQ(settings::sensitivity(), 0.5);
}

}  // namespace
