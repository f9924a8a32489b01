// The version a Debian package says it is, whatever compression its members use.

#include "updater/package_version.hpp"

#include <gtest/gtest.h>

#include "release_fixture.hpp"

namespace velmor::updater {
namespace {

namespace fs = std::filesystem;

// A fresh temporary folder for each test, removed with everything in it afterwards.
class PackageVersion : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = testing::make_temp_dir("velmor-package-version"); }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(PackageVersion, ReadsTheControlFieldOfEachCompression) {
    // none builds the package with uncompressed members.
    for (const char* compression : {"gzip", "xz", "zstd", "none"}) {
        const auto package =
            testing::make_package(dir_, std::string("pkg-") + compression, "1.2.3", compression);
        auto version = read_package_version(package.string());
        ASSERT_TRUE(version.ok()) << compression << ": " << version.error();
        EXPECT_EQ(*version, "1.2.3") << compression;
    }
}

// Half a package, a shell script and a missing path all give the same error constant, so a caller
// cannot tell them apart.
TEST_F(PackageVersion, SomethingElseHasNoVersion) {
    const auto package = testing::read_text(testing::make_package(dir_, "whole", "1.2.3"));
    // Half the size cuts the archive in the middle of a member.
    testing::write_text(dir_ / "truncated.deb", package.substr(0, package.size() / 2));
    testing::write_text(dir_ / "script.deb", "#!/bin/sh\necho hello\n");
    for (const char* name : {"truncated.deb", "script.deb", "missing.deb"}) {
        auto version = read_package_version((dir_ / name).string());
        ASSERT_FALSE(version.ok()) << name;
        EXPECT_EQ(version.error(), kPackageVersionUnreadable) << name;
    }
}

}  // namespace
}  // namespace velmor::updater
