#pragma once
// The updater's setup for this process: its settings file, folders and running version.
#include "capnhat/qt/kho_cap_nhat.h"

namespace norvanta::host::capnhat {

// Reads the settings named by the environment, else takes the build's own; a settings file that
// cannot be read or parsed leaves the updater off and says why on standard error.
KhoCapNhatSetup updaterSetupFromEnvironment(const std::string& executableFolder);

}  // namespace norvanta::host::capnhat
