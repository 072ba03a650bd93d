/*
 * Installs an update package and picks the executable that launchers start. installPackage checks
 * the version and unpacks the archive into a fresh hidden staging folder under versions/. It then
 * checks the VERSION file and the executable inside, renames the staging folder to
 * versions/<version> and swaps the `current` symlink with a rename. Every failure after staging
 * exists removes the staging folder through `fail`. runningVersion and launcherExecutable read the
 * same VERSION file to compare the installed client with the running one.
 */
#include "capnhat/install/package_installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "capnhat/rules/archive_entry_path.h"
#include "capnhat/rules/semantic_version.h"

namespace norvanta::host::capnhat {

namespace fs = std::filesystem;

namespace {

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Strips spaces, tabs, CR and LF from both ends. For example, "1.4.0\r\n" becomes "1.4.0", and a
// text of only whitespace becomes empty.
std::string trimmed(std::string s) {
  const auto notSpace = [](unsigned char c) { return c != ' ' && c != '\n' && c != '\r' && c != '\t'; };
  while (!s.empty() && !notSpace(s.back())) s.pop_back();
  size_t start = 0;
  while (start < s.size() && !notSpace(s[start])) ++start;
  return s.substr(start);
}

// Reads at most the first 256 bytes and trims them, so a longer file is cut short. Nullopt means
// only that the file could not be opened.
std::optional<std::string> readSmallFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(256, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return trimmed(std::move(text));
}

// A folder name in `parent` that no one else uses.
std::optional<fs::path> uniqueFolder(const fs::path& parent, std::string_view prefix) {
  // mkdtemp replaces the trailing six X's in place and creates the folder, failing rather than
  // reusing an existing name.
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return fs::path(pattern);
}

// Returns nullopt once every entry has been written, or the first problem as text; it stops at the
// first bad entry. The span's bytes are read in place, so they must outlive the reader.
std::optional<std::string> unpack(std::span<const std::uint8_t> bytes, const fs::path& into) {
  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_xz(reader.get());
  archive_read_support_filter_zstd(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return std::string("the package is not an archive: ") + archive_error_string(reader.get());
  }
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
  // These libarchive options refuse ".." in paths and writing through symlinks, never overwrite
  // existing files, and unlink an existing entry before writing its own.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_UNLINK);

  archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return std::nullopt;
    if (status != ARCHIVE_OK) return std::string("the package cannot be read: ") + archive_error_string(reader.get());

    const char* raw = archive_entry_pathname(entry);
    const std::string_view name = raw ? raw : "";
    const auto type = archive_entry_filetype(entry);
    // The archive's own root folder is skipped before the path check; the staging folder already
    // stands for it.
    if (type == AE_IFDIR && (name == "." || name == "./")) continue;
    const auto path = safeEntryPath(name);
    if (!path) return "the package holds an unsafe path: " + std::string(name);
    // Only regular files and folders are accepted, so symlinks, devices and FIFOs abort the whole
    // unpack.
    if (type != AE_IFREG && type != AE_IFDIR) return "the package holds an entry that is not a file or folder: " + *path;
    if (archive_entry_hardlink(entry) != nullptr) return "the package holds a link: " + *path;

    const std::string target = (into / *path).string();
    // The entry's path is rewritten to an absolute one under the staging folder, so the disk
    // writer does not depend on the working directory.
    archive_entry_set_pathname(entry, target.c_str());
    // Masks the mode to 0755: 0777 becomes 0755 and 04755 becomes 0755, which drops group and
    // other write and the setuid, setgid and sticky bits.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return "cannot write " + *path + ": " + archive_error_string(writer.get());
    }
    if (type == AE_IFREG) {
      const void* block;
      size_t size;
      la_int64_t offset;
      int r;
      while ((r = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
          return "cannot write " + *path + ": " + archive_error_string(writer.get());
        }
      }
      // The data loop ends normally only at ARCHIVE_EOF for this entry; any other status means the
      // archive data is broken.
      if (r != ARCHIVE_EOF) return "the package is damaged at " + *path + ": " + archive_error_string(reader.get());
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return "cannot finish " + *path + ": " + archive_error_string(writer.get());
    }
  }
}

}  // namespace

std::variant<InstalledPackage, InstallFailure> installPackage(std::span<const std::uint8_t> archiveBytes,
                                                              std::string_view version,
                                                              const fs::path& applicationData) {
  // The version names a folder: only a semantic version may (no separators, no "..").
  if (!parseSemanticVersion(version)) return InstallFailure{"the version is not a semantic version"};
  std::error_code error;
  const fs::path versions = applicationData / "versions";
  fs::create_directories(versions, error);
  if (error) return InstallFailure{"cannot create " + versions.string() + ": " + error.message()};

  const auto staging = uniqueFolder(versions, ".incoming-");
  if (!staging) return InstallFailure{"cannot create a folder in " + versions.string()};
  // Every later failure goes through this lambda, so a half-unpacked staging folder is not left
  // behind.
  const auto fail = [&](std::string text) {
    std::error_code ignored;
    fs::remove_all(*staging, ignored);
    return InstallFailure{std::move(text)};
  };

  if (auto problem = unpack(archiveBytes, *staging)) return fail(*problem);

  const auto packaged = readSmallFile(*staging / kPackageVersionFile);
  // The trimmed VERSION text must equal the requested version exactly: "1.4.0\n" matches "1.4.0",
  // but "v1.4.0" does not.
  if (!packaged || *packaged != version) return fail("the package is not version " + std::string(version));
  const fs::path executable = *staging / kPackageExecutable;
  // symlink_status ensures that only a real file counts, not a link with that name.
  if (!fs::is_regular_file(fs::symlink_status(executable, error))) return fail("the package has no client executable");
  // Sets the mode to 0755: the owner gets everything, and group and others get read and execute.
  fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec, error);
  if (error) return fail("cannot make the client executable: " + error.message());

  // Move the unpacked folder into place; a leftover of an earlier attempt is set aside first.
  const fs::path folder = versions / std::string(version);
  // A folder with the target name is renamed into a fresh .replaced- folder and then deleted, so
  // the rename at the next step has a free name to move into.
  if (fs::exists(fs::symlink_status(folder, error))) {
    const auto old = uniqueFolder(versions, ".replaced-");
    if (!old) return fail("cannot set aside " + folder.string());
    fs::rename(folder, *old / "old", error);
    if (error) return fail("cannot set aside " + folder.string() + ": " + error.message());
    fs::remove_all(*old, error);
  }
  fs::rename(*staging, folder, error);
  if (error) return fail("cannot move the new version into place: " + error.message());

  // Switch `current` with one rename: it points at the old version or the new one, never nothing.
  const fs::path current = applicationData / "current";
  // The temporary link name carries the process id so two processes do not collide. A leftover
  // with that name is removed first because create_directory_symlink fails if the name exists.
  const fs::path link = applicationData / (".current-" + std::to_string(getpid()));
  fs::remove(link, error);
  // The link target is relative, "versions/<version>", so it resolves against applicationData
  // wherever that folder lives.
  fs::create_directory_symlink(fs::path("versions") / std::string(version), link, error);
  if (error) return InstallFailure{"cannot link the new version: " + error.message()};
  // On POSIX, rename replaces an existing `current` in one step.
  fs::rename(link, current, error);
  if (error) {
    fs::remove(link, error);
    return InstallFailure{"cannot switch to the new version: " + error.message()};
  }
  // The executable is given through `current`, not through the versions folder.
  return InstalledPackage{folder, current / kPackageExecutable};
}

std::string runningVersion(const fs::path& executableFolder, std::string_view compiledIn) {
  // The VERSION text is used only when it parses as a semantic version; otherwise the compiled-in
  // value is used.
  if (const auto text = readSmallFile(executableFolder / kPackageVersionFile); text && parseSemanticVersion(*text)) {
    return *text;
  }
  return std::string(compiledIn);
}

fs::path launcherExecutable(const fs::path& applicationData, const fs::path& runningExecutable,
                            std::string_view compiledIn) {
  const fs::path current = applicationData / "current";
  const fs::path installed = current / kPackageExecutable;
  std::error_code error;
  // If there is no installed executable under current, the running one is used.
  if (!fs::is_regular_file(installed, error)) return runningExecutable;
  // The empty fallback means the installed version comes only from current's VERSION file.
  const auto installedVersion = parseSemanticVersion(runningVersion(current, ""));
  const auto runningOne = parseSemanticVersion(runningVersion(runningExecutable.parent_path(), compiledIn));
  if (!installedVersion) return runningExecutable;
  // The running client wins only when compareVersions ranks it above the installed one. For
  // example, running 2.1.0 against installed 2.0.3 keeps the running one, while equal versions
  // choose the installed one.
  if (runningOne && compareVersions(*runningOne, *installedVersion) > 0) return runningExecutable;
  return installed;
}

}  // namespace norvanta::host::capnhat
