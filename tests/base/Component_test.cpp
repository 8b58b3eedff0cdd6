// The component model: ownership and names, notifications, references, and
// the published-property tables with their generic access.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/TComponent.h"
#include "base/TWebException.h"

namespace tralvo {
namespace {

enum class TShade { shLight, shDark, shNone };
enum class TPart { ptHead, ptBody, ptFoot };

}  // namespace

// The unnamed namespace is closed around these specializations because C++ accepts an explicit
// specialization only in a namespace that encloses the template. They also have to come before
// TGadget's table, which is the first code here to use both enums.
template <>
const EnumInfo& EnumInfoOf<TShade>() {
  // Names are listed in ordinal order, so position 1 is the text of shDark. An enumerator added or
  // moved in TShade needs the same change here.
  static const EnumInfo info{"shLight", "shDark", "shNone"};
  return info;
}
template <>
const EnumInfo& EnumInfoOf<TPart>() {
  static const EnumInfo info{"ptHead", "ptBody", "ptFoot"};
  return info;
}

namespace {

// Records every notification it hears.
class TListener : public TComponent {
 public:
  using TComponent::TComponent;
  // The function-local static is built on the first call, and asking for the parent's
  // StaticClass() inside it makes sure the parent's table exists first. Later calls return the
  // same object.
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TListener>("TListener", &TComponent::StaticClass()).Creator().Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  // The parentheses are needed because + binds tighter than ?:. The name is taken during the call,
  // while the component can still be asked for its class, and kept as text so that the record
  // outlives the component.
  void Notification(TComponent* component, Operation operation) override {
    heard.push_back((operation == Operation::Insert ? "+" : "-") + component->ClassName());
    TComponent::Notification(component, operation);
  }
  std::vector<std::string> heard;
};

// Offers one property of each kind the generic access has to handle: integer, boolean, string,
// enum, set, component reference, read-only, unstored and event.
class TGadget : public TComponent {
 public:
  using TComponent::TComponent;
  static const ClassInfo& StaticClass() {
    // The default given for Count has to agree with the initial value of count_, and likewise for
    // Enabled, or a fresh gadget would no longer count as holding its defaults. Secret reads and
    // writes the caption too, so it differs from Caption only in its name and its stored flag.
    static const ClassInfo info =
        ClassBuilder<TGadget>("TGadget", &TComponent::StaticClass())
            .Creator()
            .Property("Count", &TGadget::Count, &TGadget::SetCount, {.defaultValue = int64_t{3}})
            .Property("Enabled", &TGadget::Enabled, &TGadget::SetEnabled, {.defaultValue = true})
            .Property("Caption", &TGadget::Caption, &TGadget::SetCaption)
            .Property("Shade", &TGadget::Shade, &TGadget::SetShade)
            .Property("Parts", &TGadget::Parts, &TGadget::SetParts)
            .Property("Partner", &TGadget::Partner, &TGadget::SetPartner)
            .ReadOnly("Version", &TGadget::Version)
            .Property("Secret", &TGadget::Caption, &TGadget::SetCaption, {.stored = false})
            .EventProperty("OnPoke", &TGadget::OnPoke)
            .Method("wwwPoke", &TGadget::wwwPoke)
            .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }

  int Count() const { return count_; }
  void SetCount(int count) { count_ = count; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption) { caption_ = caption; }
  TShade Shade() const { return shade_; }
  void SetShade(TShade shade) { shade_ = shade; }
  SetOf<TPart> Parts() const { return parts_; }
  void SetParts(SetOf<TPart> parts) { parts_ = parts; }
  TGadget* Partner() const { return partner_; }
  void SetPartner(TGadget* partner) { partner_ = partner; }
  std::string Version() const { return "v1"; }
  // The counter is raised before the event fires, so the first poke passes 1.
  void wwwPoke() { OnPoke(this, ++pokes); }

  Event<TComponent*, int> OnPoke;
  int pokes = 0;

 private:
  int count_ = 3;
  bool enabled_ = true;
  std::string caption_;
  TShade shade_ = TShade::shLight;
  SetOf<TPart> parts_;
  // A ComponentRef rather than a plain pointer, so that Partner() reads as null after the partner
  // has been freed.
  ComponentRef<TGadget> partner_;
};

TEST(ComponentOwnership, OwnerKeepsOrderAndDeletesWhatItOwns) {
  auto root = MakeComponent<TListener>();
  TGadget& a = root->Create<TGadget>("A");
  TGadget& b = root->Create<TGadget>("B");
  TGadget& c = root->Create<TGadget>("C");
  EXPECT_EQ(root->ComponentCount(), 3);
  EXPECT_EQ(root->FindComponent("b"), &b) << "names ignore case";
  EXPECT_EQ(root->FindComponent(""), nullptr);

  // The order A, B, C becomes C, A, B, which leaves B at index 2.
  c.SetComponentIndex(0);  // "moved to the position just before"
  EXPECT_EQ(root->Components(0), &c);
  EXPECT_EQ(root->Components(1), &a);
  EXPECT_EQ(b.ComponentIndex(), 2);

  // Free also takes the component out of its owner's list, so root will not delete it a second
  // time. The reference a must not be used from here on.
  TComponent::Free(&a);
  EXPECT_EQ(root->ComponentCount(), 2);
  EXPECT_EQ(root->FindComponent("A"), nullptr);
}

TEST(ComponentOwnership, DuplicateNameIsRefusedAndNothingChanges) {
  auto root = MakeComponent<TComponent>();
  TGadget& a = root->Create<TGadget>("Grid1");
  TGadget& b = root->Create<TGadget>("Grid2");
  EXPECT_THROW(b.SetName("GRID1"), TWebException);
  EXPECT_EQ(b.Name(), "Grid2");
  // Here the clash shows up while the component is being created, so the count must fall back to
  // the two gadgets that were there before.
  EXPECT_THROW(root->Create<TGadget>("grid1"), TWebException);
  EXPECT_EQ(root->ComponentCount(), 2) << "the refused component is freed again";
  a.SetName("Grid1");  // its own name again is fine
  EXPECT_EQ(a.Name(), "Grid1");
}

TEST(ComponentNotifications, SiblingsHearInsertAndRemoveOfFinishedObjects) {
  auto root = MakeComponent<TComponent>();
  // The listener comes before the gadget so that it is already present for the gadget's insertion.
  // It hears its own insertion as well, which is the first entry expected below.
  TListener& listener = root->Create<TListener>("L");
  TGadget& gadget = root->Create<TGadget>("G");
  TComponent::Free(&gadget);
  // The class name is the finished class's, so listeners may test it.
  EXPECT_EQ(listener.heard, (std::vector<std::string>{"+TListener", "+TGadget", "-TGadget"}));
}

TEST(ComponentNotifications, FreeNotificationReachesComponentsOfOtherOwners) {
  auto left = MakeComponent<TComponent>();
  auto right = MakeComponent<TComponent>();
  TListener& listener = left->Create<TListener>("L");
  TGadget& gadget = right->Create<TGadget>("G");
  // Without this request the listener would hear nothing of the gadget, which belongs to another
  // owner. That is also why no "+TGadget" is expected.
  gadget.FreeNotification(&listener);
  right.reset();
  EXPECT_EQ(listener.heard, (std::vector<std::string>{"+TListener", "-TGadget"}));
}

TEST(ComponentReferences, ReadAsNullOnceTheTargetIsGone) {
  auto root = MakeComponent<TComponent>();
  TGadget& a = root->Create<TGadget>("A");
  TGadget* b = &root->Create<TGadget>("B");
  a.SetPartner(b);
  ComponentRef<TGadget> copy = a.Partner();
  EXPECT_EQ(copy.get(), b);
  TComponent::Free(b);
  EXPECT_EQ(a.Partner(), nullptr);
  EXPECT_EQ(copy.get(), nullptr);
}

TEST(ComponentStates, DestroyingIsVisibleToComponentsDuringTeardown) {
  // The destructor writes through ownerWasDestroying, so the pointer must be set before the owner
  // goes away. An owner already detached is accepted as well as one that reports it is being
  // destroyed.
  struct TWatcher : TComponent {
    using TComponent::TComponent;
    bool* ownerWasDestroying = nullptr;
    ~TWatcher() override { *ownerWasDestroying = Owner() == nullptr || Owner()->IsDestroying(); }
  };
  bool seen = false;
  {
    auto root = MakeComponent<TComponent>();
    NewComponent<TWatcher>(root.get())->ownerWasDestroying = &seen;
  }
  EXPECT_TRUE(seen);
}

TEST(PublishedProperties, TableChainsToTheParentFirst) {
  // TGadget declares neither Name nor Tag, so finding them in rows 0 and 1 shows that inherited
  // rows come before its own. The size is asserted first to keep both index accesses in range.
  const auto& rows = TGadget::StaticClass().Properties();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Name");
  EXPECT_EQ(rows[1].name, "Tag");
  EXPECT_TRUE(TGadget::StaticClass().InheritsFrom(TComponent::StaticClass()));
  EXPECT_FALSE(TComponent::StaticClass().InheritsFrom(TGadget::StaticClass()));
}

TEST(PublishedProperties, ReadAndWriteThroughTextForEveryKind) {
  auto root = MakeComponent<TComponent>();
  TGadget& gadget = root->Create<TGadget>("G");
  struct Case {
    const char* property;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"Count", "42", "42"},
      {"Enabled", "false", "False"},
      {"Caption", "Hello world", "Hello world"},
      {"Shade", "SHDARK", "shDark"},
      {"Parts", "[ptFoot, ptHead]", "[ptHead,ptFoot]"},
      {"Parts", "[]", "[]"},
      {"Tag", "-7", "-7"},
  };
  // Each row makes the full trip from text to Value, through the setter, and back through the
  // getter to text. The result is in normal form: "SHDARK" comes back with its declared spelling,
  // and the set comes back in ordinal order without the space. All rows share one gadget, so the
  // "[]" row also proves that a set filled by the row before can be emptied.
  for (const Case& c : cases) {
    const PropertyInfo* property = gadget.ClassType().FindProperty(c.property);
    ASSERT_NE(property, nullptr) << c.property;
    std::optional<Value> value = ParseValueText(*property, c.text);
    ASSERT_TRUE(value.has_value()) << c.property << " <- " << c.text;
    ASSERT_TRUE(WriteProperty(gadget, c.property, *value)) << c.property;
    EXPECT_EQ(ValueText(*property, property->read(gadget)), c.expected) << c.property;
  }
}

TEST(PublishedProperties, RejectedWritesLeaveTheObjectUntouched) {
  auto root = MakeComponent<TComponent>();
  TGadget& gadget = root->Create<TGadget>("G");
  // 5 differs from the default of 3, so a refused write that reset the property would be noticed
  // too.
  gadget.SetCount(5);
  EXPECT_FALSE(WriteProperty(gadget, "Count", Value{std::string("five")}));
  // 1 << 40 is 1,099,511,627,776, far above the 2,147,483,647 a 32-bit int can hold, so it must be
  // refused rather than cut down.
  EXPECT_FALSE(WriteProperty(gadget, "Count", Value{int64_t{1} << 40})) << "out of Integer range";
  EXPECT_FALSE(WriteProperty(gadget, "Shade", Value{int64_t{9}})) << "ordinal without a name";
  EXPECT_FALSE(WriteProperty(gadget, "Version", Value{std::string("v2")})) << "read only";
  EXPECT_FALSE(WriteProperty(gadget, "NoSuch", Value{int64_t{1}}));
  EXPECT_EQ(gadget.Count(), 5);
  EXPECT_EQ(gadget.Shade(), TShade::shLight);

  const PropertyInfo* shade = gadget.ClassType().FindProperty("Shade");
  EXPECT_FALSE(ParseValueText(*shade, "shPurple").has_value());
  // A set needs its brackets even for a single element, and a number must use up the whole text.
  EXPECT_FALSE(ParseValueText(*gadget.ClassType().FindProperty("Parts"), "ptHead").has_value());
  EXPECT_FALSE(ParseValueText(*gadget.ClassType().FindProperty("Count"), "12abc").has_value());
}

TEST(PublishedProperties, DefaultsAndStoredFlagsDecideWhatAStreamWrites) {
  auto root = MakeComponent<TComponent>();
  TGadget& gadget = root->Create<TGadget>("G");
  const ClassInfo& info = gadget.ClassType();
  // The gadget is fresh, so count_ is still 3 and matches the declared default. Setting 4 below
  // ends that.
  EXPECT_TRUE(info.FindProperty("Count")->HoldsDefault(gadget));
  gadget.SetCount(4);
  EXPECT_FALSE(info.FindProperty("Count")->HoldsDefault(gadget));
  EXPECT_FALSE(info.FindProperty("Caption")->HoldsDefault(gadget)) << "no default: always written";
  EXPECT_FALSE(info.FindProperty("Secret")->IsStored(gadget));
  EXPECT_TRUE(info.FindProperty("Enabled")->IsStored(gadget));
}

TEST(PublishedProperties, ObjectPropertiesAcceptOnlyTheirClass) {
  auto root = MakeComponent<TComponent>();
  TGadget& a = root->Create<TGadget>("A");
  TGadget& b = root->Create<TGadget>("B");
  TListener& other = root->Create<TListener>("L");
  // The Value carries only a TPersistent pointer, so the compiler cannot check the class and the
  // write has to do it at run time. An empty Value stands for null and clears the reference.
  EXPECT_TRUE(WriteProperty(a, "Partner", Value{static_cast<TPersistent*>(&b)}));
  EXPECT_EQ(ValueText(*a.ClassType().FindProperty("Partner"), *ReadProperty(a, "Partner")), "B");
  EXPECT_FALSE(WriteProperty(a, "Partner", Value{static_cast<TPersistent*>(&other)}));
  EXPECT_EQ(a.Partner(), &b);
  EXPECT_TRUE(WriteProperty(a, "Partner", Value{}));
  EXPECT_EQ(a.Partner(), nullptr);
}

TEST(PublishedMethods, AreCalledByExactNameAndFireEvents) {
  auto root = MakeComponent<TComponent>();
  TGadget& gadget = root->Create<TGadget>("G");
  int lastPoke = 0;
  gadget.OnPoke.Bind([&](TComponent*, int n) { lastPoke = n; }, "GPoke");
  EXPECT_TRUE(CallPublishedMethod(gadget, "wwwPoke"));
  EXPECT_FALSE(CallPublishedMethod(gadget, "WWWPOKE")) << "method names are exact";
  EXPECT_EQ(lastPoke, 1);
  EXPECT_EQ(ValueText(*gadget.ClassType().FindProperty("OnPoke"), *ReadProperty(gadget, "OnPoke")),
            "GPoke");

  TGadget& clone = root->Create<TGadget>("Clone");
  // Copies the handler together with its name, but not the pokes counter. The clone starts from 0
  // and passes 1, where a counter shared with gadget would have passed 2.
  gadget.ClassType().FindProperty("OnPoke")->copyEvent(gadget, clone);
  clone.wwwPoke();
  EXPECT_EQ(lastPoke, 1) << "clone's own counter";
  EXPECT_EQ(clone.OnPoke.HandlerName(), "GPoke");
}

TEST(ClassRegistryTest, CreatesRegisteredClassesByName) {
  ClassRegistry registry;
  registry.Register(TGadget::StaticClass());
  registry.Register(TGadget::StaticClass());  // the same class twice is harmless
  const ClassInfo* info = registry.Find("tgadget");
  ASSERT_NE(info, nullptr);
  auto root = MakeComponent<TListener>();
  // The new component belongs to root, which deletes it, so made is not freed here.
  TComponent* made = info->Create(root.get());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassName(), "TGadget");
  EXPECT_EQ(root->heard, (std::vector<std::string>{"+TGadget"}));
  EXPECT_EQ(registry.Find("TNothing"), nullptr);
}

TEST(DateTimeTextTest, DaysSince1899ReadAsDayMonthYearAndTime) {
  struct Case {
    double days;
    const char* text;
  };
  // The whole part counts days from 30.12.1899 and the fraction is the time of day: 2.5 is two
  // days on, at noon. For -1.25 the day is -1 and the time is still a quarter of a day, 06:00.
  // 45000.9999999 lies about 0.009 seconds before midnight, so rounding to seconds carries it from
  // 15.03.2023 into the 16th.
  const Case cases[] = {
      {0.0, "30.12.1899 00:00:00"},
      {2.5, "01.01.1900 12:00:00"},
      {46378.1282265278, "22.12.2026 03:04:39"},
      {45000.9999999, "16.03.2023 00:00:00"},  // rounding reaches the next day
      {-1.25, "29.12.1899 06:00:00"},          // before the epoch the fraction is still the time
  };
  for (const Case& c : cases) EXPECT_EQ(DateTimeText(DateTime{c.days}), c.text) << c.days;
  EXPECT_EQ(DateTimeText(DateTime{1e300}), "") << "no date that far";
}

TEST(WebException, NamesItsOriginator) {
  auto root = MakeComponent<TComponent>();
  TGadget& gadget = root->Create<TGadget>("Grid1");
  // The three forms differ in their line breaks as well as in the originator: only the form with a
  // component starts directly with the name and has no break at the end.
  EXPECT_STREQ(TWebException("bad").what(), "\r\nbad!\r\n");
  EXPECT_STREQ(TWebException(&gadget, "bad").what(), "Grid1(TGadget):\r\nbad!");
  EXPECT_STREQ(TWebException::ForObject("TWebList", "bad").what(), "\r\nTWebList:bad!\r\n");
}

}  // namespace
}  // namespace tralvo
