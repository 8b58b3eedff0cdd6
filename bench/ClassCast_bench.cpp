// A cast down a class chain of seven levels, as the session layer makes
// them: dynamic_cast against ClassCast, for objects of one class, of two
// classes in turn, and of six classes in turn, half of them no target.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/ClassCast.h"

namespace {

struct Level0 {
  virtual ~Level0() = default;
};
struct Level1 : Level0 {};
struct Level2 : Level1 {};
struct Target : Level2 {};
struct Level4 : Target {};
struct Level5 : Level4 {};
template <int N>
struct Leaf : Level5 {};
template <int N>
struct Other : Level2 {};

std::vector<std::unique_ptr<Level0>> Objects(int classes) {
  std::vector<std::unique_ptr<Level0>> objects;
  for (int i = 0; i < 120; ++i) {
    switch (i % classes) {
      case 0:
        objects.push_back(std::make_unique<Leaf<0>>());
        break;
      case 1:
        objects.push_back(std::make_unique<Other<1>>());
        break;
      case 2:
        objects.push_back(std::make_unique<Leaf<2>>());
        break;
      case 3:
        objects.push_back(std::make_unique<Other<3>>());
        break;
      case 4:
        objects.push_back(std::make_unique<Leaf<4>>());
        break;
      default:
        objects.push_back(std::make_unique<Other<5>>());
        break;
    }
  }
  return objects;
}

template <bool kClassCast>
void BM_CastDown(benchmark::State& state) {
  const auto objects = Objects(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int targets = 0;
    for (const auto& object : objects) {
      Level0* from = object.get();
      Target* cast = kClassCast ? tralvo::ClassCast<Target>(from) : dynamic_cast<Target*>(from);
      targets += cast != nullptr;
    }
    benchmark::DoNotOptimize(targets);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(objects.size()));
}
BENCHMARK(BM_CastDown<false>)->Name("DynamicCast")->Arg(1)->Arg(2)->Arg(6)->ArgNames({"classes"});
BENCHMARK(BM_CastDown<true>)->Name("ClassCast")->Arg(1)->Arg(2)->Arg(6)->ArgNames({"classes"});

}  // namespace
