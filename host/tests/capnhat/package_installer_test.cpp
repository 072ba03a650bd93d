// Installing packages into a scratch data folder: the layout after success, and that a refused
// package changes nothing.
#include "capnhat/install/package_installer.h"
#include "capnhat/rules/archive_entry_path.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace norvanta::host::capnhat;
namespace fs = std::filesystem;

namespace {

// One archive entry, a regular file by default. linkTarget is used only when the type is AE_IFLNK.
struct Entry {
  std::string path;
  std::string content;
  int type = AE_IFREG;
  std::string linkTarget{};
};

// Builds a pax tar in memory, gzip-compressed unless `gzip` is false, so each test shapes a
// package entry by entry. The buffer is a fixed 1 MiB and is trimmed to the bytes written.
std::vector<std::uint8_t> tarOf(const std::vector<Entry>& entries, bool gzip = true) {
  std::vector<std::uint8_t> out(1 << 20);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  if (gzip) archive_write_add_filter_gzip(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, 0755);
    // Only regular files carry a size and data; folders and links are headers alone.
    archive_entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.content.size()) : 0);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.linkTarget.c_str());
    archive_write_header(a, entry);
    if (e.type == AE_IFREG) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class PackageInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, giving each test its own root. data_ is not created
    // here, so the first install starts from a missing folder.
    std::string pattern = (fs::temp_directory_path() / "capnhat-install-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    data_ = root_ / "data";
  }
  // Removes everything under the root, including any file a refused package might have escaped to.
  void TearDown() override { fs::remove_all(root_); }

  // The names under data/ and data/versions/, to show nothing was left behind.
  std::vector<std::string> layout() const {
    std::vector<std::string> names;
    if (!fs::exists(data_)) return names;
    // Lists paths relative to data_, sorted, so layouts compare regardless of iteration order. The
    // iterator does not follow links, so "current" appears once and is not descended into.
    for (const auto& e : fs::recursive_directory_iterator(data_)) names.push_back(e.path().lexically_relative(data_).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  fs::path data_;
};

// A package with "./"-prefixed names and explicit folder entries, VERSION 1.1.0, the client
// executable and one nested file.
const std::vector<Entry> kGood = {{"./", "", AE_IFDIR},
                                  {"./VERSION", "1.1.0\n"},
                                  {"./norvanta-teacher", "#!/bin/sh\n"},
                                  {"./lib/", "", AE_IFDIR},
                                  {"./lib/extra.txt", "x"}};

}  // namespace

TEST_F(PackageInstaller, UnpacksBesideTheRunningVersionAndSwitchesCurrent) {
  // The package made by the tar tool and signed for the signature tests installs too.
  std::ifstream in(std::string(UPDATE_FIXTURES) + "/package-1.1.0.tar.gz", std::ios::binary);
  const std::vector<std::uint8_t> fixture{std::istreambuf_iterator<char>(in), {}};
  // The fixture is a real tar tool's package, checked before the hand-built ones.
  const auto first = installPackage(fixture, "1.1.0", data_);
  ASSERT_TRUE(std::holds_alternative<InstalledPackage>(first)) << std::get<InstallFailure>(first).text;
  // The executable is reported through the `current` link, not the version folder.
  EXPECT_EQ(std::get<InstalledPackage>(first).executable, data_ / "current" / "norvanta-teacher");
  EXPECT_EQ(fs::read_symlink(data_ / "current"), fs::path("versions/1.1.0"));
  EXPECT_TRUE((fs::status(data_ / "current" / "norvanta-teacher").permissions() & fs::perms::owner_exec) != fs::perms::none);
  // Read through `current`, the installed VERSION wins over the 1.0.0 fallback.
  EXPECT_EQ(runningVersion(data_ / "current", "1.0.0"), "1.1.0");

  // Installing the same version again replaces its folder; a later version moves `current` on.
  ASSERT_TRUE(std::holds_alternative<InstalledPackage>(installPackage(tarOf(kGood), "1.1.0", data_)));
  // extra.txt comes from kGood, so the folder now holds the second install's files.
  EXPECT_EQ(read(data_ / "versions/1.1.0/lib/extra.txt"), "x");
  auto next = kGood;
  // next[1] is the VERSION entry. The prerelease version goes in an uncompressed tar, so plain tar
  // is accepted too.
  next[1].content = "1.2.0-rc.1";
  ASSERT_TRUE(std::holds_alternative<InstalledPackage>(installPackage(tarOf(next, false), "1.2.0-rc.1", data_)));
  EXPECT_EQ(fs::read_symlink(data_ / "current"), fs::path("versions/1.2.0-rc.1"));
  // The earlier version folder stays and only `current` moves. The list also shows no leftover
  // staging entries.
  EXPECT_EQ(layout(), (std::vector<std::string>{"current", "versions", "versions/1.1.0", "versions/1.1.0/VERSION",
                                                "versions/1.1.0/lib", "versions/1.1.0/lib/extra.txt",
                                                "versions/1.1.0/norvanta-teacher", "versions/1.2.0-rc.1",
                                                "versions/1.2.0-rc.1/VERSION", "versions/1.2.0-rc.1/lib",
                                                "versions/1.2.0-rc.1/lib/extra.txt",
                                                "versions/1.2.0-rc.1/norvanta-teacher"}));
}

TEST_F(PackageInstaller, RefusesUnsafeOrWrongPackagesAndKeepsTheInstalledVersion) {
  ASSERT_TRUE(std::holds_alternative<InstalledPackage>(installPackage(tarOf(kGood), "1.1.0", data_)));
  // The snapshot every refused case must leave exactly as it was.
  const auto before = layout();

  struct Case {
    std::vector<Entry> entries;
    std::string version;
    std::string failure;
  };
  // Covers escaping paths (relative, nested and absolute) and a symlink entry. It also covers a
  // VERSION that differs from the requested version, a package without the executable, and a
  // version argument that is not a semantic version. Each message names the offending entry as
  // written.
  const std::vector<Case> cases = {
      {{{"VERSION", "1.2.0"}, {"../escaped", "x"}, {"norvanta-teacher", "x"}}, "1.2.0", "the package holds an unsafe path: ../escaped"},
      {{{"VERSION", "1.2.0"}, {"lib/../../escaped", "x"}}, "1.2.0", "the package holds an unsafe path: lib/../../escaped"},
      {{{"/tmp/escaped", "x"}}, "1.2.0", "the package holds an unsafe path: /tmp/escaped"},
      {{{"VERSION", "1.2.0"}, {"norvanta-teacher", "", AE_IFLNK, "/bin/sh"}}, "1.2.0",
       "the package holds an entry that is not a file or folder: norvanta-teacher"},
      {{{"VERSION", "1.3.0"}, {"norvanta-teacher", "x"}}, "1.2.0", "the package is not version 1.2.0"},
      {{{"VERSION", "1.2.0"}}, "1.2.0", "the package has no client executable"},
      {{{"VERSION", "1.2.0"}, {"norvanta-teacher", "x"}}, "../1.2.0", "the version is not a semantic version"},
  };
  for (const auto& c : cases) {
    const auto result = installPackage(tarOf(c.entries), c.version, data_);
    ASSERT_TRUE(std::holds_alternative<InstallFailure>(result)) << c.failure;
    EXPECT_EQ(std::get<InstallFailure>(result).text, c.failure);
    EXPECT_EQ(layout(), before) << c.failure;
  }
  // Nothing from the escaping entries was written beside the root's folders.
  EXPECT_FALSE(fs::exists(root_ / "escaped"));
  EXPECT_FALSE(fs::exists(data_ / "escaped"));

  // Four bytes that are no archive; only the failure kind is checked.
  const std::vector<std::uint8_t> notAnArchive = {'n', 'o', 'p', 'e'};
  EXPECT_TRUE(std::holds_alternative<InstallFailure>(installPackage(notAnArchive, "1.2.0", data_)));
  EXPECT_EQ(layout(), before);
  // The link still points at the version installed before all the refusals.
  EXPECT_EQ(fs::read_symlink(data_ / "current"), fs::path("versions/1.1.0"));
}

TEST(ArchiveEntryPath, KeepsEntriesInsideThePackage) {
  // Leading "./" and doubled slashes are dropped, and "a..b" is a plain name rather than a parent
  // step.
  EXPECT_EQ(safeEntryPath("./bin//norvanta-teacher"), std::optional<std::string>("bin/norvanta-teacher"));
  EXPECT_EQ(safeEntryPath("lib/"), std::optional<std::string>("lib"));
  EXPECT_EQ(safeEntryPath("a..b/c"), std::optional<std::string>("a..b/c"));
  // Rejects an empty path, an absolute one, any ".." component (also with backslashes), and "./.",
  // which reduces to nothing.
  for (const char* bad : {"", "/etc/passwd", "..", "../x", "a/../../x", "a/..", "./.", "a\\..\\x"}) {
    EXPECT_EQ(safeEntryPath(bad), std::nullopt) << bad;
  }
}

TEST_F(PackageInstaller, LaunchersStartTheInstalledCurrentVersion) {
  const fs::path original = root_ / "bin" / "norvanta-teacher";
  fs::create_directories(original.parent_path());
  std::ofstream(original) << "#!/bin/sh\n";
  // Nothing installed yet: the running executable.
  EXPECT_EQ(launcherExecutable(data_, original, "1.0.0"), original);

  ASSERT_TRUE(std::holds_alternative<InstalledPackage>(installPackage(tarOf(kGood), "1.1.0", data_)));
  const fs::path current = data_ / "current" / "norvanta-teacher";
  struct Case {
    std::string runningVersionFile;  // empty: none, the compiled-in 1.0.0 counts
    fs::path expected;
  };
  // A VERSION file beside the running executable overrides the compiled-in version. The launchers
  // use `current` when the running version is at most the installed 1.1.0, and keep the original
  // otherwise.
  const std::vector<Case> cases = {
      {"", current},         // the original 1.0.0 after an update to 1.1.0
      {"1.1.0", current},    // the installed version itself (or the same version elsewhere)
      {"1.0.5", current},
      {"1.2.0", original},   // a newer client put in place by hand keeps its launchers
  };
  for (const auto& c : cases) {
    // The previous case's VERSION file is removed so it cannot leak into the next case.
    fs::remove(original.parent_path() / "VERSION");
    if (!c.runningVersionFile.empty()) std::ofstream(original.parent_path() / "VERSION") << c.runningVersionFile;
    EXPECT_EQ(launcherExecutable(data_, original, "1.0.0"), c.expected) << c.runningVersionFile;
  }
  // A `current` link whose version folder is gone does not strand the launchers.
  fs::remove_all(data_ / "versions");
  // With the version folders gone, `current` dangles and the original executable is used.
  EXPECT_EQ(launcherExecutable(data_, original, "1.0.0"), original);
}

// Uses a folder named after the process id, so parallel test runs do not share it.
TEST(RunningVersion, FallsBackToTheCompiledInVersion) {
  const fs::path folder = fs::temp_directory_path() / ("capnhat-version-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  EXPECT_EQ(runningVersion(folder, "1.0.0"), "1.0.0");
  // Each write truncates the file. Unparseable text falls back to the compiled-in version, and a
  // valid version replaces it.
  std::ofstream(folder / "VERSION") << "not a version\n";
  EXPECT_EQ(runningVersion(folder, "1.0.0"), "1.0.0");
  std::ofstream(folder / "VERSION") << "1.4.2\n";
  EXPECT_EQ(runningVersion(folder, "1.0.0"), "1.4.2");
  fs::remove_all(folder);
}
