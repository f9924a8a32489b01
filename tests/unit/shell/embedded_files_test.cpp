#include "shell/embedded_files.hpp"

#include <gtest/gtest.h>

namespace velmor::shell {
namespace {

TEST(EmbeddedPage, ServesIndexAndItsAssetsDecompressed) {
    const auto* index = generated::web_files.find("/index.html");
    ASSERT_NE(index, nullptr);
    EXPECT_STREQ(index->content_type, "text/html");
    auto html = decompress(*index);
    ASSERT_TRUE(html.ok()) << html.error();
    EXPECT_EQ(html->size(), index->raw_size);
    EXPECT_NE(html->find("<div id=\"root\"></div>"), std::string::npos);

    // Every file the page names is in the table under the key it is asked for.
    std::size_t named = 0;
    for (const char* attribute : {"src=\"./", "href=\"./"}) {
        for (auto at = html->find(attribute); at != std::string::npos;
             at = html->find(attribute, at + 1)) {
            const auto start = at + std::string_view(attribute).size() - 1;
            const auto key = html->substr(start, html->find('"', start) - start);
            const auto* file = generated::web_files.find(key);
            ASSERT_NE(file, nullptr) << key;
            EXPECT_STREQ(file->content_type, key.ends_with(".js") ? "text/javascript" : "text/css");
            EXPECT_TRUE(decompress(*file).ok()) << key;
            ++named;
        }
    }
    EXPECT_GE(named, 2u);  // the application script and the style sheet
    EXPECT_EQ(generated::web_files.find("/missing.js"), nullptr);
    EXPECT_EQ(generated::web_files.find("index.html"), nullptr);  // keys are exact
}

TEST(EmbeddedPage, CorruptDataIsReportedNotServed) {
    const unsigned char garbage[] = {0x1b, 0xff, 0x00, 0x13, 0x37};
    const EmbeddedFile file{"/x.js", "text/javascript", garbage, sizeof garbage, 10};
    auto result = decompress(file);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "embedded file /x.js is corrupt");

    // Good data with the wrong recorded size is refused as well.
    const auto* index = generated::web_files.find("/index.html");
    ASSERT_NE(index, nullptr);
    EmbeddedFile wrong = *index;
    wrong.raw_size += 1;
    EXPECT_FALSE(decompress(wrong).ok());
}

}  // namespace
}  // namespace velmor::shell
