#pragma once
// Join links for today's demo lessons, issued at every start and printed, so a person can open
// a class straight from a link (norvanta-teacher://j/<token>).
#include <string>
#include <vector>

#include "auth/join_link_service.h"

namespace norvanta::server {

struct DemoJoinLink {
  std::string label;  // "Toán · Phân số bằng nhau (đang học), giáo viên"
  std::string token;
};

std::vector<DemoJoinLink> issueDemoJoinLinks(Database& db, JoinLinkService& joinLinks, Millis now);

}  // namespace norvanta::server
