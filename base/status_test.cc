/*
 * Checks that errors keep their kind, text and causes when wrapped, and pins the exact output of
 * Quote and FormatLogLine.
 */
#include "base/status.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/log.h"

namespace base {
namespace {

TEST(StatusTest, OkAndErrorBasics) {
  Status ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.code(), Code::Ok);
  EXPECT_EQ(ok.ToString(), "ok");
  EXPECT_EQ(ok.cause(), nullptr);

  Status e = Status::Error(Code::Platform, "IOServiceGetMatchingServices returned -536870212");
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(e.code(), Code::Platform);
  EXPECT_EQ(e.message(), "IOServiceGetMatchingServices returned -536870212");
}

// The chain holds Unavailable outside and Platform inside, so Is finds both kinds but not System.
TEST(StatusTest, WrapKeepsChainReachable) {
  Status inner = Status::Error(Code::Platform, "IOServiceGetMatchingServices returned -1");
  Status outer = Status::Wrap(Code::Unavailable, "waking SPU drivers", inner);
  EXPECT_EQ(outer.message(), "waking SPU drivers: IOServiceGetMatchingServices returned -1");
  // ASSERT rather than EXPECT, so a missing cause ends the test before the pointer is followed.
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), inner.message());
  EXPECT_TRUE(outer.Is(Code::Platform));
  EXPECT_TRUE(outer.Is(Code::Unavailable));
  EXPECT_FALSE(outer.Is(Code::System));
  EXPECT_EQ(outer.Find(Code::Platform)->message(), inner.message());

  // Copies share the chain; wrapping ok stays ok.
  Status copy = outer;
  EXPECT_EQ(copy.cause()->message(), inner.message());
  EXPECT_TRUE(Status::Wrap(Code::Internal, "x", Status()).ok());
}

// Unlike Wrap, this form of Error leaves the cause's text out of the message.
TEST(StatusTest, ErrorWithCauseKeepsItsOwnText) {
  Status inner = Status::Error(Code::Platform, "no device");
  Status outer = Status::Error(Code::Unavailable, "failed to init speaker", inner);
  EXPECT_EQ(outer.message(), "failed to init speaker");
  EXPECT_EQ(outer.code(), Code::Unavailable);
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), "no device");
  EXPECT_TRUE(outer.Is(Code::Platform));
  // An ok cause is no cause; the error stays one.
  Status plain = Status::Error(Code::Unavailable, "failed to init speaker", Status());
  EXPECT_FALSE(plain.ok());
  EXPECT_EQ(plain.cause(), nullptr);
}

// The number is read from the cause because Wrap stores 0 in its own Rep, even when its kind is
// System.
TEST(StatusTest, FromErrnoIsLowerCaseAndKeepsNumber) {
  Status e = Status::Wrap(Code::System, "ftruncate quimble_accel", Status::FromErrno(EINVAL));
  EXPECT_EQ(e.message(), "ftruncate quimble_accel: invalid argument");
  const Status* sys = e.cause();
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->sys_errno(), EINVAL);
}

// The NUL case passes an explicit length of 5, since a plain literal would be cut at the NUL. The
// two bytes \xc3\xa9 form one valid character and stay unchanged, while \xff can never occur in
// UTF-8 and is escaped.
TEST(QuoteTest, EscapesLikeGo) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"/quimble_accel", "\"/quimble_accel\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\n", "\"tab\\there\\n\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"\x7f", "\"\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", "\"bad\\xff\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(LogTest, LinePrefixAndSingleLineFeed) {
  // 2026-03-04 05:06:07 in local time.
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 mean March 2026.
  tm.tm_year = 126;
  tm.tm_mon = 2;
  tm.tm_mday = 4;
  tm.tm_hour = 5;
  tm.tm_min = 6;
  tm.tm_sec = 7;
  // A negative value lets mktime work out whether daylight saving applies, so the local time reads
  // back the same in the machine's own zone.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  EXPECT_EQ(FormatLogLine("Sensor failed to run: x", t),
            "2026/03/04 05:06:07 Sensor failed to run: x\n");
  // A message that already ends in a line feed gets no second one.
  EXPECT_EQ(FormatLogLine("ends\n", t), "2026/03/04 05:06:07 ends\n");
}

}  // namespace
}  // namespace base
