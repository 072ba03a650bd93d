// Applies 100 000 ops to one page and prints the rate, beside the interface's figure for the same
// mix (bench/board-apply.mjs): 45 % new objects (strokes of 20–200 points, 15 % rectangles),
// 25 % colour changes, 18 % moves and scales of 1–8 objects, 12 % deletions. The ops are built
// before the clock starts, so the figure is the application alone; the median of 5 rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "board_model/apply_op.h"
#include "board_model/page_snapshot.h"

namespace {

namespace v1 = norvanta::collab::v1;
constexpr int OP_COUNT = 100'000;
constexpr int ROUNDS = 5;
const char* const INKS[] = {"black", "blue", "red", "green", "orange", "purple", "pink", "gray"};

class OpMix {
 public:
  explicit OpMix(unsigned seed) : rng_(seed) {}

  std::vector<v1::Op> build() {
    std::vector<v1::Op> ops;
    ops.reserve(OP_COUNT);
    std::vector<v1::BoardObject> live;
    for (int i = 0; i < OP_COUNT; ++i) {
      const double r = unit();
      v1::Op op;
      if (live.size() < 20 || r < 0.45) {
        v1::BoardObject o = objectOf(i);
        *op.mutable_add_object()->mutable_object() = o;
        live.push_back(std::move(o));
      } else if (r < 0.7) {
        const v1::BoardObject& o = live[index(live.size())];
        op.mutable_set_props()->set_id(o.id());
        *op.mutable_set_props()->mutable_props() = o.props();
        op.mutable_set_props()->mutable_props()->set_color(INKS[between(0, 7)]);
      } else if (r < 0.88) {
        auto* t = op.mutable_transform_objects();
        for (int n = between(1, 8); n > 0; --n) t->add_ids(live[index(live.size())].id());
        const int s = between(800'000, 1'200'000);
        t->set_a(s);
        t->set_d(s);
        t->set_scale(s);
        t->set_e(between(-5'000, 5'000));
        t->set_f(between(-5'000, 5'000));
      } else {
        const std::size_t at = index(live.size());
        op.mutable_delete_()->set_id(live[at].id());
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
      }
      ops.push_back(std::move(op));
    }
    return ops;
  }

 private:
  double unit() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::size_t index(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  v1::BoardObject objectOf(int i) {
    v1::BoardObject o;
    o.set_id("o" + std::to_string(i));
    char key[16];
    std::snprintf(key, sizeof key, "%011d", i);
    o.set_z_key(key);
    auto* p = o.mutable_props();
    p->set_color(INKS[between(0, 7)]);
    if (unit() < 0.15) {
      o.set_type(v1::OBJECT_TYPE_RECT);
      p->set_size(4);
      auto* b = p->mutable_box();
      b->set_x(between(0, 14'000));
      b->set_y(between(0, 8'000));
      b->set_w(between(100, 2'000));
      b->set_h(between(100, 1'000));
    } else {
      o.set_type(v1::OBJECT_TYPE_STROKE);
      p->set_size(std::vector<int>{2, 4, 8}[index(3)]);
      p->add_points(between(0, 16'000));
      p->add_points(between(0, 9'000));
      for (int n = between(20, 200); n > 1; --n) {
        p->add_points(between(-30, 30));
        p->add_points(between(-30, 30));
      }
    }
    return o;
  }

  std::mt19937 rng_;
};

}  // namespace

int main() {
  const std::vector<v1::Op> ops = OpMix(20261213).build();
  std::vector<double> times;
  std::size_t objects = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    norvanta::collab::PageState page;
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t seq = 0;
    for (const auto& op : ops) norvanta::collab::apply(page, op, "teacher", ++seq);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    objects = page.objects.size();
  }
  int adds = 0, props = 0, transforms = 0, deletes = 0;
  for (const auto& op : ops) {
    adds += op.has_add_object();
    props += op.has_set_props();
    transforms += op.has_transform_objects();
    deletes += op.has_delete_();
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("collab-apply (C++): %d ops on one page (addObject %d, setProps %d, transformObjects %d, delete %d), %zu objects left\n",
              OP_COUNT, adds, props, transforms, deletes, objects);
  std::printf("collab-apply (C++): median of %d rounds %.1f ms total, %.0f ops/s (best %.1f ms)\n", ROUNDS, median,
              OP_COUNT / median * 1000.0, times.front());
  return 0;
}
