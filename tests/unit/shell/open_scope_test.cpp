#include "shell/open_scope.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace velmor::shell {
namespace {

TEST(OpenScope, AdmitsWebMailAndPhoneAddressesOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"https://portal.velmor.example/downloads", true},
        {"http://127.0.0.1:8080/", true},
        {"mailto:help@velmor.example", true},
        {"tel:0123456", true},
        {"https://", false},
        {"https://-evil.example", false},  // not a word character after the scheme
        {"https:///etc/passwd", false},
        {"https://a", false},  // one word character and nothing after it
        {"file:///etc/passwd", false},
        {"ftp://files.example", false},
        {"javascript:alert(1)", false},
        {"HTTPS://portal.example", false},  // the rule is case-sensitive
        {" https://portal.example", false},
        {"", false},
    };
    for (const auto& [address, admitted] : cases) {
        EXPECT_EQ(open_scope_admits(address), admitted) << address;
    }
}

TEST(OpenScope, AgreesWithTheRuleAsARegularExpression) {
    const std::regex rule(kDefaultOpenScope);
    const std::string prefixes[] = {"",       "mailto:", "tel:",        "http://",  "https://",
                                    "http:/", "https:",  "x\nhttps://", "\nmailto:"};
    const std::string pieces[] = {
        "a", "Z", "0", "_", "-", ".", " ", "\n", "\r", std::string(1, '\0'), "\xC3", "\xA9", "\t"};
    std::vector<std::string> tails{""};
    for (std::size_t start = 0, n = 0; n < 3; ++n) {
        const std::size_t end = tails.size();
        for (std::size_t i = start; i < end; ++i) {
            for (const auto& piece : pieces) {
                tails.push_back(tails[i] + piece);
            }
        }
        start = end;
    }
    std::size_t admitted = 0;
    for (const auto& prefix : prefixes) {
        for (const auto& tail : tails) {
            const std::string address = prefix + tail;
            const bool expected = std::regex_search(address, rule);
            ASSERT_EQ(open_scope_admits(address), expected) << address;
            admitted += expected ? 1 : 0;
        }
    }
    EXPECT_GT(admitted, 1000U);
}

TEST(OpenScope, AnswersForAddressesOfAnyLength) {
    // Ten megabytes: the rule as a regular expression recurses once per character here.
    std::string address = "https://portal.velmor.example/";
    address.resize(10'000'000, 'a');
    EXPECT_TRUE(open_scope_admits(address));
    address.replace(0, 8, "file:///");
    EXPECT_FALSE(open_scope_admits(address));
}

}  // namespace
}  // namespace velmor::shell
