/*
 * TWebInfo keeps lists of open pages, actions with and without state, sessions and applications,
 * and these tests check which list a component enters and how its entry lives on. A sibling in the
 * same module is filed as soon as it is created, while a component of another module comes in
 * through its own update or an explicit call. Entries follow renames and vanish when their
 * component is destroyed, whichever module owned it. The small classes at the top supply the class
 * chains by which the filing is decided.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubInfoFixture.h"

namespace tralvo::test {
namespace {

// Stand-ins for the classes the registries file, with their real class
// chains: TWebAction derives from TWebActionNoSaveState, both are command
// components that register after their update.
template <class Parent>
class Named : public Parent {
 public:
  using Parent::Parent;
};

// ClassType is what lets an instance report its own class through a base reference. Without the
// override the page would pass for a TWebIniLink, and its chain would not contain the name
// TWebBasicPage.
class TWebBasicPage : public TWebIniLink {
 public:
  using TWebIniLink::TWebIniLink;
  static const ClassInfo& StaticClass() {
    // A function-local static is built on first use, so the parent's ClassInfo exists before it is
    // referred to here, whatever the order in which the classes are first touched.
    static const ClassInfo info =
        ClassBuilder<TWebBasicPage>("TWebBasicPage", &TWebIniLink::StaticClass()).Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
};

class TWebActionNoSaveState : public TWebIniLink {
 public:
  using TWebIniLink::TWebIniLink;
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TWebActionNoSaveState>("TWebActionNoSaveState", &TWebIniLink::StaticClass())
            .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
};

// The chain of this class also contains TWebActionNoSaveState, so the filing has to stop at the
// nearest match. Otherwise the component would appear in both action lists.
class TWebAction : public TWebActionNoSaveState {
 public:
  using TWebActionNoSaveState::TWebActionNoSaveState;
  static const ClassInfo& StaticClass() {
    // SaveState is published as a property because TWebInfo does not know this test class and can
    // reach the state only through its ClassInfo.
    static const ClassInfo info =
        ClassBuilder<TWebAction>("TWebAction", &TWebActionNoSaveState::StaticClass())
            .Property("SaveState", &TWebAction::SaveState, &TWebAction::SetSaveState,
                      {.stored = false})
            .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  std::string SaveState() const { return state_; }
  void SetSaveState(std::string state) { state_ = std::move(state); }

 private:
  std::string state_;
};

// Sessions and applications derive straight from TComponent, so unlike pages and actions they have
// no hub link whose update could register them.
class TKwSession : public TComponent {
 public:
  using TComponent::TComponent;
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TKwSession>("TKwSession", &TComponent::StaticClass()).Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
};

class TWebApp : public TComponent {
 public:
  using TComponent::TComponent;
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TWebApp>("TWebApp", &TComponent::StaticClass()).Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
};

// A class of its own below Parent, for components whose chain only a
// parent's name makes a registry class.
template <class Parent, const char* kName>
class Below : public Parent {
 public:
  using Parent::Parent;
  static const ClassInfo& StaticClass() {
    // Each pair of parent and name is a type of its own and therefore has its own static
    // ClassInfo.
    static const ClassInfo info = ClassBuilder<Below>(kName, &Parent::StaticClass()).Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
};
// These are named arrays because a string literal cannot be a template argument itself. None of
// the names is that of a filed class, so a component built with them is recognised only by
// climbing to its parent.
constexpr char kGridName[] = "TWebGrid";
constexpr char kShopSessionName[] = "TShopSession";
constexpr char kCatalogueName[] = "TCatalogue";
constexpr char kShopAppName[] = "TShopApp";
constexpr char kHelperName[] = "TWebHelper";

class RegistryTest : public HubInfoTest {
 protected:
  // The hub file is written in the constructor, before any test body runs, so MakeInfo can update
  // at once.
  RegistryTest() { WriteHub("[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\n"); }
};

TEST_F(RegistryTest, SiblingsAreFiledByClassAndForgottenWhenDestroyed) {
  TWebInfo& info = MakeInfo();
  auto& page = module_->Create<TWebBasicPage>("home");
  auto& plain = module_->Create<TWebActionNoSaveState>("counter");
  auto& stateful = module_->Create<TWebAction>("grid");
  auto& session = module_->Create<TKwSession>("Session42");
  auto& app = module_->Create<TWebApp>("WebApp");
  module_->Create<TComponent>("other");

  EXPECT_EQ(info.WebOpenPages()->Text(), "home\r\n");
  EXPECT_EQ(info.WebOpenActionsNoSaveState()->Text(), "counter\r\n");
  EXPECT_EQ(info.OpenActions()->Text(), "grid\r\n") << "an action with state is filed once";
  EXPECT_EQ(info.WebOpenSessions()->Text(), "Session42\r\n");
  EXPECT_EQ(info.WebOpenApps()->Text(), "WebApp\r\n");
  EXPECT_EQ(info.FindActionComponent("COUNTER"), &plain);
  EXPECT_EQ(info.FindActionComponent("grid"), &stateful);
  // "home" is filed, but as a page, and the lookup covers only the two action lists.
  EXPECT_EQ(info.FindActionComponent("home"), nullptr);

  stateful.SetName("grid2");
  EXPECT_EQ(info.FindActionComponent("grid2"), &stateful) << "entries follow renames";
  EXPECT_EQ(info.FindActionComponent("grid2"), &stateful);
  // Two components are renamed with no lookup in between, each in a different list. The next read
  // has to bring both entries up to date, not just the one asked for.
  plain.SetName("counter2");  // a rename after the lists were followed once
  stateful.SetName("grid3");
  EXPECT_EQ(info.FindActionComponent("counter2"), &plain);
  EXPECT_EQ(info.OpenActions()->Text(), "grid3\r\n");
  EXPECT_EQ(info.FindActionComponent("grid2"), nullptr);

  // The element type is spelled out because the five pointers have different types, from which no
  // common one would be deduced.
  for (TComponent* c : std::initializer_list<TComponent*>{&page, &plain, &stateful, &session, &app})
    TComponent::Free(c);
  EXPECT_EQ(info.WebOpenPages()->Count() + info.WebOpenActionsNoSaveState()->Count() +
                info.OpenActions()->Count() + info.WebOpenSessions()->Count() +
                info.WebOpenApps()->Count(),
            0);
}

// Each class is filed by its own chain, whatever classes were filed before
// it and however often.
TEST_F(RegistryTest, EachClassIsFiledByItsOwnChainInAnyOrder) {
  TWebInfo& info = MakeInfo();
  // The list accessor serves two purposes: it fetches the list, and its address identifies which
  // list is expected. The lambdas below capture nothing, so they convert to plain function
  // pointers that can be compared.
  struct Case {
    std::function<TComponent&(TComponent& module, const std::string& name)> make;
    const TStringList* (*list)(TWebInfo&);  // nullptr: filed nowhere
  };
  const auto sessions = [](TWebInfo& i) -> const TStringList* { return i.WebOpenSessions(); };
  const auto pages = [](TWebInfo& i) -> const TStringList* { return i.WebOpenPages(); };
  const auto actions = [](TWebInfo& i) -> const TStringList* { return i.OpenActions(); };
  const auto plainActions = [](TWebInfo& i) -> const TStringList* {
    return i.WebOpenActionsNoSaveState();
  };
  const auto apps = [](TWebInfo& i) -> const TStringList* { return i.WebOpenApps(); };
  // Neighbouring cases belong to different lists, so an answer carried over from the class filed
  // just before would show up as a wrong entry.
  const std::vector<Case> cases = {
      {[](TComponent& m, const std::string& n) -> TComponent& {
         return m.Create<Below<TWebAction, kGridName>>(n);
       },
       actions},
      {[](TComponent& m, const std::string& n) -> TComponent& {
         return m.Create<Below<TKwSession, kShopSessionName>>(n);
       },
       sessions},
      {[](TComponent& m, const std::string& n) -> TComponent& { return m.Create<TComponent>(n); },
       nullptr},
      {[](TComponent& m, const std::string& n) -> TComponent& {
         return m.Create<Below<TWebBasicPage, kCatalogueName>>(n);
       },
       pages},
      {[](TComponent& m, const std::string& n) -> TComponent& {
         return m.Create<Below<TWebApp, kShopAppName>>(n);
       },
       apps},
      {[](TComponent& m, const std::string& n) -> TComponent& {
         return m.Create<Below<TWebActionNoSaveState, kHelperName>>(n);
       },
       plainActions},
      {[](TComponent& m, const std::string& n) -> TComponent& { return m.Create<TWebAction>(n); },
       actions},
  };
  const std::vector<const TStringList* (*)(TWebInfo&)> lists = {sessions, pages, actions,
                                                                plainActions, apps};
  // The second round meets classes that have been filed already, so an answer remembered for a
  // class has to be as right as the first one. Names tell round and case apart: c1x3 is the fourth
  // case of the second round.
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < cases.size(); ++i) {
      const std::string name = "c" + std::to_string(round) + "x" + std::to_string(i);
      TComponent& made = cases[i].make(*module_, name);
      for (const auto list : lists) {
        const int index = list(info)->IndexOf(name);
        // The name must be in exactly the expected list and absent from the other four. A plain
        // TComponent, whose accessor is nullptr, must be in none.
        const bool expected = list == cases[i].list;
        EXPECT_EQ(index >= 0, expected) << name << " of " << made.ClassName();
      }
    }
}

// A component filed before it had a name, or after its name was taken
// away, is found under the name it is given later.
TEST_F(RegistryTest, EntriesFiledWithoutANameFollowTheFirstName) {
  TWebInfo& info = MakeInfo();
  auto& fresh = module_->Create<TKwSession>();
  // A single line end is one entry with empty text, not an empty list.
  EXPECT_EQ(info.WebOpenSessions()->Text(), "\r\n") << "filed under no name";
  fresh.SetName("Session7");
  EXPECT_EQ(info.WebOpenSessions()->Text(), "Session7\r\n");

  auto& action = module_->Create<TWebAction>("grid");
  EXPECT_EQ(info.FindActionComponent("grid"), &action);
  // Taking the name away must not cut the link between entry and component, or the next name could
  // no longer be matched to it.
  action.SetName({});
  EXPECT_EQ(info.OpenActions()->Text(), "\r\n") << "followed while it has no name";
  action.SetName("grid9");
  EXPECT_EQ(info.FindActionComponent("grid9"), &action);

  auto& quiet = module_->Create<TWebAction>();  // named before any list is read
  quiet.SetName("grid10");
  EXPECT_EQ(info.FindActionComponent("grid10"), &quiet);
  TComponent::Free(&fresh);
  TComponent::Free(&action);
  TComponent::Free(&quiet);
}

TEST_F(RegistryTest, CommandsOfOtherModulesRegisterAfterTheirUpdate) {
  TWebInfo& info = MakeInfo();
  // While it lives, the TWebInfo is the registry to which components of other modules report.
  EXPECT_EQ(OpenComponentRegistry(), &info);
  auto appModule = MakeComponent<TDataModule>();
  appModule->SetName("dmApp");
  auto& action = appModule->Create<TWebActionNoSaveState>("search");
  EXPECT_EQ(info.FindActionComponent("search"), nullptr) << "not a sibling: not heard";
  ASSERT_TRUE(action.Update());
  EXPECT_EQ(info.WebOpenActionsNoSaveState()->Text(), "search=yes\r\n");
  EXPECT_EQ(info.FindActionComponent("search"), &action);

  // False means that no entry was added, but the value of the existing one is still replaced:
  // "yes" becomes "again".
  EXPECT_FALSE(info.RegisterOpenEntry(&action, "search", "again")) << "listed already";
  EXPECT_EQ(info.WebOpenActionsNoSaveState()->Text(), "search=again\r\n");
  auto& app = appModule->Create<TWebApp>("WebApp");
  EXPECT_FALSE(info.RegisterOpenEntry(&app, "WebApp", "yes")) << "only pages and actions";
  // AddOpenComponent files by class, as for a sibling, so it takes the application that
  // RegisterOpenEntry refused. The entry has only a name and no value.
  EXPECT_TRUE(info.AddOpenComponent(&app));
  EXPECT_EQ(info.WebOpenApps()->Text(), "WebApp\r\n");

  // The module's components are not siblings of the TWebInfo, so it has to learn of their
  // destruction in another way than through its own module.
  appModule.reset();  // destroyed elsewhere: still forgotten
  EXPECT_EQ(info.WebOpenActionsNoSaveState()->Count(), 0);
  EXPECT_EQ(info.WebOpenApps()->Count(), 0);
  module_.reset();
  EXPECT_EQ(OpenComponentRegistry(), nullptr);
}

TEST_F(RegistryTest, OpenPageEntries) {
  TWebInfo& info = MakeInfo();
  auto& page = module_->Create<TWebBasicPage>("home");
  // The given text replaces the page's whole entry, name included. The entry is found by the
  // component, and one that is not listed is ignored.
  info.SetOpenPageEntry(&page, "home=Welcome,index.htm");
  EXPECT_EQ(info.WebOpenPages()->Text(), "home=Welcome,index.htm\r\n");
  auto outsider = MakeComponent<TWebBasicPage>();
  info.SetOpenPageEntry(outsider.get(), "x=y");
  EXPECT_EQ(info.WebOpenPages()->Count(), 1) << "an unlisted page is not added";
  // The page is still alive here, so this checks removal on request and not removal by
  // destruction.
  info.UnregisterOpenComponent(&page);
  EXPECT_EQ(info.WebOpenPages()->Count(), 0);
}

TEST_F(RegistryTest, SavedStatesOfActions) {
  TWebInfo& info = MakeInfo();
  auto& first = module_->Create<TWebAction>("first");
  auto& second = module_->Create<TWebAction>("second");
  first.SetSaveState("page=2|");
  second.SetSaveState("");
  // Each line is the action's name, "=" and its state. A state may itself contain "=", as in
  // first=page=2|, so only the first one separates. An empty state still gets a line and is
  // counted in the status.
  EXPECT_EQ(info.WebOpenActions()->Text(), "first=page=2|\r\nsecond=\r\n");
  EXPECT_EQ(info.Status(), "Getting 2 saved States");

  info.SetEnableSaveState(false);
  EXPECT_EQ(info.WebOpenActions()->Count(), 0);
  EXPECT_EQ(info.FindActionComponent("first"), &first) << "the registry itself stays";
  info.SetEnableSaveState(true);
  // Saving is switched on again first, so the empty list can come only from design mode.
  info.SetDesigning(true);
  EXPECT_EQ(info.WebOpenActions()->Count(), 0);
}

}  // namespace
}  // namespace tralvo::test
