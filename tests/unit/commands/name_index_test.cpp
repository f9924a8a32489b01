#include "commands/name_index.hpp"

#include <gtest/gtest.h>

namespace velmor::commands {
namespace {

struct Row {
    std::string_view name;
};

constexpr std::array kRows = {Row{"bb"}, Row{"a"}, Row{"cc"}, Row{"dddd"}, Row{"e"}};
constexpr auto kIndex = make_name_index<kRows>();

// Worked out when the program is compiled.
static_assert(kIndex.find("cc") == 2);
static_assert(kIndex.find("ccc") == std::nullopt);
static_assert(!names_are_unique(std::array{Row{"x"}, Row{"y"}, Row{"x"}}));
static_assert(longest_name(kRows) == 4);

TEST(NameIndex, FindsEveryRowByItsWholeName) {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        EXPECT_EQ(kIndex.find(kRows[i].name), i) << kRows[i].name;
    }
    for (const char* unknown : {"", "b", "ddd", "ddddd", "eeeeeeeeee", "A"}) {
        EXPECT_EQ(kIndex.find(unknown), std::nullopt) << unknown;
    }
}

}  // namespace
}  // namespace velmor::commands
