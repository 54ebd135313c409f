// Status and Result<T>: what an ok and a failed call carry, and a value moved out of a Result.
#include "host/base/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace robothost {
namespace {

TEST(Status, OkHasNoMessageAndAnErrorKeepsItsOwn) {
  EXPECT_TRUE(Status().ok());
  EXPECT_TRUE(Status::Ok().ok());
  EXPECT_EQ(Status::Ok().message(), "");

  const Status failed = Status::Error("cannot open config/");
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "cannot open config/");
  // An error with an empty message is still an error.
  EXPECT_FALSE(Status::Error("").ok());
}

Result<std::unique_ptr<int>> Parse(bool good) {
  if (!good) return Status::Error("not a number");
  return std::make_unique<int>(7);
}

TEST(Result, HoldsAValueOrTheErrorThatSaysWhyNot) {
  Result<std::unique_ptr<int>> good = Parse(true);
  ASSERT_TRUE(good.ok());
  EXPECT_TRUE(good.status().ok());
  EXPECT_EQ(good.message(), "");
  std::unique_ptr<int> taken = std::move(good).value();  // a move-only value moves out
  EXPECT_EQ(*taken, 7);

  const Result<std::unique_ptr<int>> bad = Parse(false);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "not a number");
  EXPECT_EQ(bad.status().message(), "not a number");

  // An ok Status where a value belongs is not taken for success.
  const Result<int> empty = Status::Ok();
  EXPECT_FALSE(empty.ok());
}

}  // namespace
}  // namespace robothost
