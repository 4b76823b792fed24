#include "support/long_collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Tracked {
  explicit Tracked(int id, std::vector<int>* log) : id(id), log(log) {}
  ~Tracked() { log->push_back(id); }
  int id;
  std::vector<int>* log;
};

TEST(LongCollection, DefaultsAndOrder) {
  LongCollection<std::string> c(0, -5);
  EXPECT_EQ(c.limit(), 16);
  EXPECT_EQ(c.delta(), 16);
  EXPECT_EQ(c.count(), 0);
  for (int i = 0; i < 40; ++i) c.insert(std::make_unique<std::string>(std::to_string(i)));
  EXPECT_EQ(c.count(), 40);
  EXPECT_EQ(*c.at(0), "0");
  EXPECT_EQ(*c.at(39), "39");
}

TEST(LongCollection, FreeAllDestroysInIndexOrder) {
  std::vector<int> log;
  LongCollection<Tracked> c;
  for (int i = 0; i < 3; ++i) c.insert(std::make_unique<Tracked>(i, &log));
  c.freeAll();
  EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(c.count(), 0);
  c.insert(std::make_unique<Tracked>(7, &log));
  EXPECT_EQ(c.at(0)->id, 7);
}

TEST(LongCollection, DisposeObjectClears) {
  std::vector<int> log;
  auto p = std::make_unique<Tracked>(1, &log);
  disposeObject(p);
  EXPECT_EQ(p, nullptr);
  disposeObject(p);
  EXPECT_EQ(log, std::vector<int>{1});
}

TEST(LongCollectionDeathTest, IndexOutOfRangeIsRunError213) {
  LongCollection<int> c;
  EXPECT_EXIT(c.at(0), ::testing::ExitedWithCode(213), "");
  c.insert(std::make_unique<int>(5));
  EXPECT_EXIT(c.at(1), ::testing::ExitedWithCode(213), "");
  EXPECT_EXIT(c.at(-1), ::testing::ExitedWithCode(213), "");
}

}  // namespace
