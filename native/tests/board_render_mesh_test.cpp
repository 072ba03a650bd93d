#include <gtest/gtest.h>

#include "board_render/mesh.h"

using namespace norvanta::render;

TEST(BoardRenderMesh, Placeholder) {}
