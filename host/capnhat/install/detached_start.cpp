/*
 * Starts a program with posix_spawn, with the executable path as argv[0], the caller's arguments
 * after it, and the current environment. It returns without waiting for the child.
 * POSIX_SPAWN_SETSID gives the child its own session.
 */
#include "capnhat/install/detached_start.h"

#include <spawn.h>
#include <sys/types.h>

#include <cstring>

extern char** environ;

namespace norvanta::host::capnhat {

std::optional<std::string> startDetached(const std::string& executable, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // posix_spawn, unlike posix_spawnp, does not search PATH, so the executable must be a path to
  // the file itself.
  const int error = posix_spawn(&pid, executable.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number rather than setting errno, so that number is turned into
  // text here.
  if (error != 0) return std::string(std::strerror(error));
  return std::nullopt;
}

}  // namespace norvanta::host::capnhat
