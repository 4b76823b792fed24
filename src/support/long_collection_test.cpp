/*
 * Checks growth, ownership, order of destruction and the range check of the collection.
 * Destruction is made visible by an object whose destructor writes its id to a log, which the
 * tests then compare with the expected list.
 */
#include "support/long_collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The log is borrowed and written to on destruction, so it must be declared before whatever owns
// the object.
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

TEST(LongCollection, GrowsByDeltaThenGeometrically) {
  struct Case {
    int32_t limit, delta;
    std::vector<int32_t> capacities;  // every capacity the store passes through
  };
  // A step adds the larger of delta and the present size: from 1 with delta 16 comes 1 + 16 = 17,
  // then 17 + 17 = 34. The exact figures also need a vector whose reserve() allocates just what it
  // is asked for.
  const Case cases[] = {
      {16, 16, {16, 32, 64, 128, 256, 512, 1024}},
      {1, 16, {1, 17, 34, 68, 136, 272, 544, 1088}},
      {4, 300, {4, 304, 608, 1216}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    LongCollection<int> coll(c.limit, c.delta);
    std::vector<int32_t> seen{coll.capacity()};
    for (int i = 0; i < 1000; ++i) {
      coll.insert(std::make_unique<int>(i));
      if (coll.capacity() != seen.back()) seen.push_back(coll.capacity());
    }
    EXPECT_EQ(seen, c.capacities);
    EXPECT_EQ(*coll.at(999), 999);
  }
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
  // Resetting an empty pointer destroys nothing, so the log keeps a single id.
  disposeObject(p);
  EXPECT_EQ(log, std::vector<int>{1});
}

// at() passes code -1, and 212 - (-1) gives 213. Each exit happens in a child process, so c lives
// on for the next check.
TEST(LongCollectionDeathTest, IndexOutOfRangeIsRunError213) {
  LongCollection<int> c;
  EXPECT_EXIT(c.at(0), ::testing::ExitedWithCode(213), "");
  c.insert(std::make_unique<int>(5));
  EXPECT_EXIT(c.at(1), ::testing::ExitedWithCode(213), "");
  EXPECT_EXIT(c.at(-1), ::testing::ExitedWithCode(213), "");
}

}  // namespace
