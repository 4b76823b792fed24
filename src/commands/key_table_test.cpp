#include "commands/key_table.h"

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

}  // namespace
