// The user's settings: defaults for empty keys, reading never writes, and
// stored values of every kind read back.
#include "app/state/settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include "app/testing/app_test_support.h"

namespace {

TEST(SettingsTest, EmptyStoreGivesDefaultsAndStaysEmpty) {
  testing_support::ScopedTestSettings store;
  EXPECT_EQ(settings::sensitivity(), 0.5);
  EXPECT_EQ(settings::selectedSound(), "default");
  EXPECT_FALSE(settings::isPaused());
  EXPECT_FALSE(settings::useMicrophone());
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
  EXPECT_TRUE(QSettings().contains(settings::IsPaused));
  settings::setUseMicrophone(true);
  EXPECT_TRUE(settings::useMicrophone());
  EXPECT_TRUE(QSettings().contains(settings::UseMicrophone));
}

TEST(SettingsTest, ChangesBySeparateWriterAreSeenAtOnce) {
  testing_support::ScopedTestSettings store;
  // Getters read the store each time; nothing is cached.
  {
    QSettings other;
    other.setValue(settings::Sensitivity, 1.2);
    other.setValue(settings::SelectedSound, "fart");
    other.sync();
  }
  EXPECT_EQ(settings::sensitivity(), 1.2);
  EXPECT_EQ(settings::selectedSound(), "fart");
  QSettings().remove(settings::Sensitivity);
  EXPECT_EQ(settings::sensitivity(), 0.5);
}

TEST(SettingsTest, UnreadableValueFallsBackToDefault) {
  testing_support::ScopedTestSettings store;
  QSettings().setValue(settings::Sensitivity, "loud");
  EXPECT_EQ(settings::sensitivity(), 0.5);
}

// A hand-edited store: each malformed value reads as its key's default, never
// as a guess; well-formed hand-written values still read.
TEST(SettingsTest, MalformedHandEditedValuesReadAsTheDefault) {
  struct Case {
    const char* line;
    double sensitivity;
    const char* sound;
    bool paused;
  };
  const Case cases[] = {
      {"isPaused=maybe", 0.5, "default", false},
      {"isPaused=yes", 0.5, "default", false},
      {"isPaused=", 0.5, "default", false},
      {"isPaused=true", 0.5, "default", true},
      {"isPaused=false", 0.5, "default", false},
      {"sensitivity=nan", 0.5, "default", false},
      {"sensitivity=inf", 0.5, "default", false},
      {"sensitivity=1.5x", 0.5, "default", false},
      {"sensitivity=1.5", 1.5, "default", false},
      {"selectedSound=fart, anime-ahhh", 0.5, "default", false},
      {"selectedSound=fart", 0.5, "fart", false},
  };
  for (const Case& c : cases) {
    testing_support::ScopedTestSettings store;
    const QString path = QSettings().fileName();
    testing_support::writeFile(path, QByteArray("[General]\n") + c.line + "\n");
    EXPECT_EQ(settings::sensitivity(), c.sensitivity) << c.line;
    EXPECT_EQ(settings::selectedSound(), c.sound) << c.line;
    EXPECT_EQ(settings::isPaused(), c.paused) << c.line;
  }
}

// Volume and the dynamics switch: defaults, stored values, a volume outside
// 0..1 clamped, malformed text read as the default.
TEST(SettingsTest, VolumeAndDynamics) {
  struct Case {
    const char* line;
    double volume;
    bool dynamics;
  };
  const Case cases[] = {
      {"", 1.0, false},
      {"volume=0.25", 0.25, false},
      {"volume=1.5", 1.0, false},
      {"volume=-0.5", 0.0, false},
      {"volume=loud", 1.0, false},
      {"dynamics=true", 1.0, true},
      {"dynamics=1", 1.0, false},
  };
  for (const Case& c : cases) {
    testing_support::ScopedTestSettings store;
    testing_support::writeFile(QSettings().fileName(), QByteArray("[General]\n") + c.line + "\n");
    EXPECT_EQ(settings::volume(), c.volume) << c.line;
    EXPECT_EQ(settings::dynamics(), c.dynamics) << c.line;
  }
  testing_support::ScopedTestSettings store;
  settings::setVolume(0.1 + 0.2);
  settings::setDynamics(true);
  EXPECT_EQ(settings::volume(), 0.1 + 0.2);
  EXPECT_TRUE(settings::dynamics());
}

// The microphone stays off unless the store says exactly "true".
TEST(SettingsTest, UseMicrophoneReadsOnlyExactTrue) {
  const struct {
    const char* line;
    bool want;
  } cases[] = {
      {"useMicrophone=true", true},   {"useMicrophone=false", false}, {"useMicrophone=1", false},
      {"useMicrophone=yes", false},   {"useMicrophone=", false},      {"isPaused=true", false},
      {"useMicrophone= true ", true},
  };
  for (const auto& c : cases) {
    testing_support::ScopedTestSettings store;
    testing_support::writeFile(QSettings().fileName(), QByteArray("[General]\n") + c.line + "\n");
    EXPECT_EQ(settings::useMicrophone(), c.want) << c.line;
  }
}

}  // namespace
