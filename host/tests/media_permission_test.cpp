/*
 * Tests grantsMediaSilently, which takes a permission kind, a requesting URI, a host and an app
 * scheme. It decides whether camera or microphone access is granted without asking the user.
 */
#include "rules/media_permission.h"

#include <gtest/gtest.h>

using namespace norvanta::host;

TEST(MediaPermission, OnlyTheHostsOwnContentGetsMicrophoneAndCameraSilently) {
  struct Case {
    PermissionKind kind;
    std::string uri;
    bool granted;
  };
  // Only Camera and Microphone qualify. The scheme must be the app scheme, https or http, written
  // in lower case. The host must equal the given host without regard to case and be followed by a
  // slash, query, fragment or the end. A port, user info, a longer host, or another scheme
  // refuses.
  const std::vector<Case> cases = {
      {PermissionKind::Camera, "norvanta-app://localhost/", true},
      {PermissionKind::Microphone, "norvanta-app://LOCALHOST", true},
      {PermissionKind::Microphone, "https://localhost/room", true},
      {PermissionKind::Camera, "http://localhost?x=1", true},
      {PermissionKind::Camera, "http://localhost#a", true},
      {PermissionKind::Other, "norvanta-app://localhost/", false},
      {PermissionKind::Camera, "https://localhost:8080/", false},   // a port is another host part
      {PermissionKind::Camera, "https://www.youtube-nocookie.com/embed/x", false},
      {PermissionKind::Camera, "https://localhost.evil.example/", false},
      {PermissionKind::Camera, "ftp://localhost/", false},
      {PermissionKind::Camera, "HTTPS://localhost/", false},         // the scheme is matched as written
      {PermissionKind::Camera, "https://user@localhost/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grantsMediaSilently(c.kind, c.uri, "localhost", "norvanta-app"), c.granted) << c.uri;
  }
}
