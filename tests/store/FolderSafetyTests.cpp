// What another user may do to a folder Qt loads plugins from: add a plugin to a subfolder Qt scans
// (platforms/, styles/, wayland-*/, ...), or replace a plugin file. A tree of its own stands in for
// Qt's plugin folder.

#include "FolderSafety.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct LoadFolderCase
{
    const char *name;
    // Changes the tree (made as root/platforms/libqplugin.so, all 0755 and 0644) and gives the
    // path the refusal names ("" when the folder is safe).
    std::function<std::string(const std::string &root)> plant;
    const char *writers; // who the refusal says may write it
    friend void PrintTo(const LoadFolderCase &c, std::ostream *os) { *os << c.name; }
};

class PluginTree : public ::testing::TestWithParam<LoadFolderCase>
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/arvset-plugins.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        top = pattern;
        root = top + "/plugins";
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((root + "/platforms").c_str(), 0755), 0);
        std::ofstream(root + "/platforms/libqplugin.so") << "plugin";
        ASSERT_EQ(::chmod((root + "/platforms/libqplugin.so").c_str(), 0644), 0);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(top, ignored);
    }
    std::string top, root;
};

std::string made(const std::string &path, mode_t mode)
{
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return "cannot make " + path;
    ::chmod(path.c_str(), mode);
    return path;
}

TEST_P(PluginTree, isRefusedWhenAnotherUserMayAddOrChangeAPlugin)
{
    const std::string named = GetParam().plant(root);
    const std::string reason = UnsafeLoadFolder(root);
    if (named.empty()) {
        EXPECT_EQ(reason, "");
        return;
    }
    const std::string kind = fs::is_directory(named) ? "the folder " : "the file ";
    EXPECT_EQ(reason.rfind(kind + named + " may be written by " + GetParam().writers + " (mode ", 0), 0u)
        << reason;
    EXPECT_NE(reason.find("run \"chmod go-w " + named + "\""), std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PluginTree,
    ::testing::Values(LoadFolderCase{"ownersAlone", [](const std::string &) { return std::string(); }, ""},
                      LoadFolderCase{"groupWritableSubfolder",
                                     [](const std::string &root) { return made(root + "/platforms", 0775); },
                                     "its group"},
                      // The sticky bit keeps others to their own entries, but a plugin of theirs is an entry
                      // of their own: no exemption for a folder Qt scans.
                      LoadFolderCase{"stickyWorldWritableSubfolder",
                                     [](const std::string &root) { return made(root + "/styles", 01777); },
                                     "its group and by others"},
                      LoadFolderCase{"othersWritableWaylandSubfolder",
                                     [](const std::string &root) {
                                         return made(root + "/wayland-shell-integration", 0757);
                                     },
                                     "others"},
                      LoadFolderCase{"stickyGroupWritableRoot",
                                     [](const std::string &root) {
                                         ::chmod(root.c_str(), 01775);
                                         return root;
                                     },
                                     "its group"},
                      LoadFolderCase{"groupWritablePluginFile",
                                     [](const std::string &root) {
                                         ::chmod((root + "/platforms/libqplugin.so").c_str(), 0664);
                                         return root + "/platforms/libqplugin.so";
                                     },
                                     "its group"},
                      // A subfolder that is a link is checked where it leads.
                      LoadFolderCase{"subfolderLinkToAGroupFolder",
                                     [](const std::string &root) {
                                         const std::string elsewhere =
                                             made(fs::path(root).parent_path().string() + "/shared", 02770);
                                         ::symlink(elsewhere.c_str(), (root + "/imageformats").c_str());
                                         return elsewhere;
                                     },
                                     "its group"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
