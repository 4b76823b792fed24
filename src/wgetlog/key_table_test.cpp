#include "wgetlog/key_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

/// Keys of the shapes the table meets: runs that share long beginnings,
/// keys that begin other keys, the empty key, NUL and high bytes, and keys
/// longer than a chunk, which are written across chunks.
std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back("http://mirror.example.org/pub/d" + std::to_string(i % 7) + "/file" +
                                                std::to_string(i) + ".zip");
  keys.push_back("");
  keys.push_back("http://mirror.example.org/pub/d1/file1");  // begins a key held
  keys.push_back("http://mirror.example.org/pub/d1/file1.zip.more");
  keys.push_back(std::string("a\0b", 3));
  keys.push_back(std::string("a\0c", 3));
  keys.push_back("\xff\xfe\x80");
  keys.push_back(std::string(70000, 'x'));
  keys.push_back(std::string(70000, 'x') + "y");
  keys.push_back(std::string(200000, 'z'));
  for (int i = 0; i < 500; ++i) keys.push_back("FILE" + std::to_string(i * 7919 % 1000) + ".ZIP");
  return keys;
}

TEST(KeyTableTest, HeldAndFoundAsAMapHoldsThem) {
  for (uint32_t group : {16u, 1u, 3u}) {
    SCOPED_TRACE(group);
    KeyTable table(group);
    std::map<std::string, uint32_t> model;
    std::vector<std::string> by_number;
    for (const std::string& k : Keys()) {
      bool added = false;
      uint32_t n = table.insert(k, &added);
      auto [it, fresh] = model.emplace(k, static_cast<uint32_t>(by_number.size()));
      ASSERT_EQ(added, fresh) << k.substr(0, 60);
      ASSERT_EQ(n, it->second) << k.substr(0, 60);
      if (fresh) by_number.push_back(k);
    }
    ASSERT_EQ(table.size(), by_number.size());
    // Read back in order, backwards and at random: each from wherever the
    // one before left off.
    for (uint32_t n = 0; n < by_number.size(); ++n) ASSERT_EQ(table.key(n), by_number[n]) << n;
    for (uint32_t n = static_cast<uint32_t>(by_number.size()); n-- > 0;) ASSERT_EQ(table.key(n), by_number[n]) << n;
    std::mt19937 random(7);
    for (int i = 0; i < 5000; ++i) {
      uint32_t n = random() % by_number.size();
      ASSERT_EQ(table.key(n), by_number[n]) << n;
      ASSERT_EQ(table.find(by_number[n]), n);
    }
    for (const auto& [k, n] : model) EXPECT_EQ(table.find(k), n) << k.substr(0, 60);
    // Near misses are not found.
    for (const std::string& k : {std::string("http://mirror.example.org/pub/d1/file1.zi"),
                                 std::string("http://mirror.example.org/pub/d1/FILE1.zip"), std::string("a\0", 2),
                                 std::string(69999, 'x'), std::string(70001, 'x'), std::string("FILE1.ZIP "),
                                 std::string("file0.zip")}) {
      EXPECT_EQ(table.find(k), KeyTable::kNone) << k.substr(0, 60);
    }
  }
}

// Keys appended (repeats and all), then indexed at once: each is found as
// the first number it was appended under, its bytes read back by every
// number, and inserts and appends after go on as inserts. Counts on both
// sides of the sizes where a table grows.
TEST(KeyTableTest, AppendedThenIndexedAsInsertsWouldHold) {
  const std::vector<std::string> keys = Keys();
  for (uint32_t group : {16u, 1u}) {
    for (size_t count : {size_t{0}, size_t{1}, size_t{818}, size_t{819}, size_t{820}, size_t{1639}, keys.size()}) {
      SCOPED_TRACE(std::to_string(group) + " " + std::to_string(count));
      KeyTable table(group);
      std::map<std::string, uint32_t> first;
      for (size_t i = 0; i < count; ++i) {
        table.append(keys[i]);
        first.emplace(keys[i], static_cast<uint32_t>(i));
      }
      ASSERT_EQ(table.size(), count);
      EXPECT_EQ(table.unindexed(), count > 0);
      table.index();
      EXPECT_FALSE(table.unindexed());
      for (size_t i = 0; i < count; ++i) ASSERT_EQ(table.key(static_cast<uint32_t>(i)), keys[i]) << i;
      for (const auto& [k, n] : first) ASSERT_EQ(table.find(k), n) << k.substr(0, 60);
      EXPECT_EQ(table.find("not held"), KeyTable::kNone);
      // After the index: an insert finds what is held and adds what is not,
      // and so does an append.
      bool added = true;
      if (count > 0) {
        EXPECT_EQ(table.insert(keys[0], &added), 0u);
        EXPECT_FALSE(added);
      }
      EXPECT_EQ(table.insert("new one", &added), count);
      EXPECT_TRUE(added);
      table.append("new one");
      table.append("and another");
      EXPECT_FALSE(table.unindexed());
      EXPECT_EQ(table.size(), count + 2);
      EXPECT_EQ(table.find("and another"), count + 1);
      EXPECT_EQ(table.find("new one"), count);
    }
  }
  // An insert into a table of appended keys indexes it first.
  KeyTable table;
  table.append("a");
  table.append("a");
  bool added = true;
  EXPECT_EQ(table.insert("a", &added), 0u);
  EXPECT_FALSE(added);
  EXPECT_EQ(table.insert("b", &added), 2u);
  EXPECT_TRUE(added);
}

// A guess, right or wrong or past the end, finds what find() finds.
TEST(KeyTableTest, FindFromAGuessFindsAsFind) {
  KeyTable table;
  std::vector<std::string> held;
  for (const std::string& key : Keys()) {
    bool added = false;
    table.insert(key, &added);
    if (added) held.push_back(key);
  }
  std::mt19937 random(7);
  const uint32_t size = table.size();
  for (uint32_t n = 0; n < size; ++n) {
    // In order, as a list after its log; then from anywhere.
    EXPECT_EQ(table.findFrom(n, held[n]), n);
    const uint32_t guess = static_cast<uint32_t>(random() % (size + 2));
    EXPECT_EQ(table.findFrom(guess, held[n]), table.find(held[n])) << n << " from " << guess;
  }
  EXPECT_EQ(table.findFrom(0, "not held"), KeyTable::kNone);
  EXPECT_EQ(table.findFrom(size, "not held"), KeyTable::kNone);
  EXPECT_EQ(table.findFrom(KeyTable::kNone, held[0]), 0u);
}

TEST(KeyTableTest, EmptyTableFindsNothing) {
  KeyTable table;
  EXPECT_EQ(table.find(""), KeyTable::kNone);
  EXPECT_EQ(table.find("a"), KeyTable::kNone);
  EXPECT_EQ(table.size(), 0u);
}

TEST(KeyedValuesTest, ValuesStayPutWhileMoreAreAdded) {
  KeyedValues<uint64_t> values;
  uint64_t* first = &values[0];
  *first = 42;
  for (uint32_t n = 1; n < 100000; ++n) values[n] = n * 3;
  EXPECT_EQ(first, &values[0]);
  EXPECT_EQ(values.at(0), 42u);
  for (uint32_t n = 1; n < 100000; n += 997) EXPECT_EQ(values.at(n), n * 3);
}

// An empty key as the very first one, and keys read back before any other
// has given the table room to read into.
TEST(KeyTableTest, AnEmptyFirstKey) {
  for (uint32_t group : {1u, 16u}) {
    KeyTable t(group);
    EXPECT_EQ(t.insert(""), 0u);
    EXPECT_EQ(t.key(0), "");
    EXPECT_EQ(t.find(""), 0u);
    EXPECT_EQ(t.insert("a"), 1u);
    EXPECT_EQ(t.insert(""), 0u);
    EXPECT_EQ(t.key(0), "");
    EXPECT_EQ(t.key(1), "a");
  }
  KeyTable appended;
  appended.append("");
  appended.append("");
  appended.index();
  EXPECT_EQ(appended.find(""), 0u);
  EXPECT_EQ(appended.key(1), "");
}

}  // namespace
