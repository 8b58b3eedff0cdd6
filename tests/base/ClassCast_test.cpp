// ClassCast answers as dynamic_cast does, whichever objects pass through the
// same cast and in whatever order: the answers it keeps per class must not
// be given for another class, another base subobject or an object whose
// class changes while it is built and torn down.
#include "base/ClassCast.h"

#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

struct Root {
  virtual ~Root() = default;
  int rootData = 0;
};
struct Target : Root {
  int targetData = 0;
};
struct DeepTarget : Target {
  int deepData = 0;
};
struct Sibling : Root {
  int siblingData = 0;
};
// Root twice: once beside the target, once inside it.
struct Beside : Root {};
struct Joined : Beside, Target {};

// More classes than the cast keeps answers for, half of them targets.
template <int N>
struct Many : std::conditional_t<N % 2 == 0, Target, Sibling> {};

template <int... N>
void AddMany(std::vector<std::unique_ptr<Root>>& objects, std::integer_sequence<int, N...>) {
  (objects.push_back(std::make_unique<Many<N>>()), ...);
}

void ExpectSameAsDynamicCast(const std::vector<Root*>& objects, int rounds) {
  for (int round = 0; round < rounds; ++round)
    for (Root* object : objects) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", " << typeid(*object).name());
      EXPECT_EQ(ClassCast<Target>(object), dynamic_cast<Target*>(object));
      EXPECT_EQ(ClassCast<DeepTarget>(object), dynamic_cast<DeepTarget*>(object));
      const Root* constant = object;
      EXPECT_EQ(ClassCast<const Target>(constant), dynamic_cast<const Target*>(constant));
    }
}

TEST(ClassCast, AnswersAsDynamicCastForEveryClassInAnyOrder) {
  std::vector<std::unique_ptr<Root>> owned;
  owned.push_back(std::make_unique<Root>());
  owned.push_back(std::make_unique<Target>());
  owned.push_back(std::make_unique<DeepTarget>());
  owned.push_back(std::make_unique<Sibling>());
  AddMany(owned, std::make_integer_sequence<int, 40>{});
  std::vector<Root*> objects;
  for (const auto& object : owned) objects.push_back(object.get());
  ExpectSameAsDynamicCast(objects, 3);
  // Backwards, so that the answers kept last are the first asked for again.
  std::vector<Root*> reversed(objects.rbegin(), objects.rend());
  ExpectSameAsDynamicCast(reversed, 2);
  EXPECT_EQ(ClassCast<Target>(static_cast<Root*>(nullptr)), nullptr);
}

TEST(ClassCast, EachBaseSubobjectHasItsOwnAnswer) {
  Joined joined;
  Root* besideRoot = static_cast<Beside*>(&joined);
  Root* targetRoot = static_cast<Target*>(&joined);
  for (int round = 0; round < 3; ++round) {
    // Down from the target's own root; across from the other one.
    EXPECT_EQ(ClassCast<Target>(targetRoot), static_cast<Target*>(&joined));
    EXPECT_EQ(ClassCast<Target>(besideRoot), dynamic_cast<Target*>(besideRoot));
    EXPECT_EQ(ClassCast<Target>(besideRoot), static_cast<Target*>(&joined));
  }
}

// Casts the object in its own constructor and destructor, while the object
// is of this class only; the derived part is a target of the cast.
struct Probing {
  explicit Probing(std::function<void(Probing*)> probe) : probe_(std::move(probe)) { probe_(this); }
  virtual ~Probing() { probe_(this); }
  std::function<void(Probing*)> probe_;
};
struct Probed : Probing {
  using Probing::Probing;
};
// The same, built on the side of a target.
struct CastInBase : Root {
  explicit CastInBase(std::function<void(Root*)> probe) { probe(this); }
};
struct LaterTarget : CastInBase, Target {
  explicit LaterTarget(std::function<void(Root*)> probe) : CastInBase(std::move(probe)) {}
};

TEST(ClassCast, FollowsTheClassOfAnObjectWhileItIsBuiltAndTornDown) {
  std::vector<Probed*> seen;
  auto probed =
      std::make_unique<Probed>([&](Probing* self) { seen.push_back(ClassCast<Probed>(self)); });
  Probing* base = probed.get();
  EXPECT_EQ(ClassCast<Probed>(base), probed.get());
  probed.reset();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], nullptr);
  EXPECT_EQ(seen[1], nullptr);

  std::vector<Target*> during;
  std::vector<Root*> probedRoots;
  LaterTarget later([&](Root* self) {
    probedRoots.push_back(self);
    during.push_back(ClassCast<Target>(self));
  });
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0], nullptr);
  EXPECT_EQ(ClassCast<Target>(probedRoots[0]), static_cast<Target*>(&later));
}

TEST(ClassCast, AReferenceThatIsNoTargetThrowsBadCast) {
  DeepTarget deep;
  Sibling sibling;
  Root& deepRoot = deep;
  Root& siblingRoot = sibling;
  EXPECT_EQ(&ClassCast<Target>(deepRoot), static_cast<Target*>(&deep));
  EXPECT_THROW(ClassCast<Target>(siblingRoot), std::bad_cast);
}

}  // namespace
}  // namespace tralvo
