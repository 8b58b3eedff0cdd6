/*
 * Drives TWebMenu on real component trees and reads the result back as captions. The fixture holds
 * two modules: one owns the menu, the other owns the pages and applications that tests pass to
 * Add. Entries are found again by position, by caption or by the component bound to them. Click
 * stands in for the user: opening the pages menu refreshes and sorts it, and clicking a verb entry
 * runs that verb. Freeing a component is expected to take its entry out of the menu.
 */
#include "components/webmenu.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/TDataModule.h"
#include "components/weblink.h"
#include "core/WebBase.h"
#include "platform/TApplication.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

using Captions = std::vector<std::string>;

Captions CaptionsOf(const TWebMenuItem& menu) {
  Captions captions;
  for (int i = 0; i < menu.Count(); ++i) captions.push_back(menu.Item(i).Caption());
  return captions;
}

// A page as the menu sees it: the class name of the page chain and the
// published PageID and PageDesc. Updating it gives it its page id.
class TMenuTestPage : public TWebAction {
 public:
  using TWebAction::TWebAction;
  static const ClassInfo& StaticClass() {
    using C = TMenuTestPage;
    // Built once, on the first call, and shared by every page of this class; ClassType hands out
    // the same object.
    static const ClassInfo info =
        ClassBuilder<C>("TWebBasicPage", &TWebAction::StaticClass())
            .Property<const std::string&, const std::string&>("PageID", &C::PageID, &C::SetPageID)
            .ReadOnly<const std::string&>("PageDesc", &C::PageDesc)
            .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  // Fills the id only while it is empty, so an id set earlier survives the update. The result is
  // true even when idOnUpdate is empty and the page stays without an id.
  bool DoUpdate() override {
    if (pageId_.empty()) pageId_ = idOnUpdate;
    return true;
  }

  const std::string& PageID() const { return pageId_; }
  void SetPageID(const std::string& id) { pageId_ = id; }
  const std::string& PageDesc() const { return description; }

  std::string idOnUpdate;
  std::string description;

 private:
  std::string pageId_;
};

// A component that counts the verbs run on it.
class TVerbCounter : public TComponentExtended {
 public:
  using TComponentExtended::TComponentExtended;
  int VerbCount() const override { return 2; }
  // Verb 0 carries extra fields behind bars. The menu is expected to show only the part before the
  // first bar, so "Edit|3|_E" appears as "Edit".
  std::string VerbText(int index) const override { return index == 0 ? "Edit|3|_E" : "Show"; }
  // Keeps the index and not just a tally, so a test can tell which verb ran as well as how often.
  void RunVerb(int index) override { ran.push_back(index); }
  std::vector<int> ran;
};

class WebMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TApplication::Instance().BindMainThread();
    window_ = MakeComponent<TDataModule>();
    window_->SetName("fmMain");
    // Pages get an owner of their own because components owned by the menu's window are filed
    // without being added, as Counter1 is in the last test.
    pages_ = MakeComponent<TDataModule>();
    pages_->SetName("dmPages");
  }

  // The running number keeps component names distinct even for equal or empty ids: a first call
  // with an empty id gives "P_1", a second one "P_2".
  TMenuTestPage& NewPage(const std::string& id, const std::string& description = {}) {
    TMenuTestPage& page = pages_->Create<TMenuTestPage>("P_" + id + std::to_string(++made_));
    page.SetPageID(id);
    page.description = description;
    return page;
  }

  test::TempTree tree_;
  // Members are destroyed in reverse order, so pages_ goes before window_, and bound pages
  // disappear while the menu that shows them still exists.
  ComponentPtr<TDataModule> window_;
  ComponentPtr<TDataModule> pages_;
  int made_ = 0;
};

TEST_F(WebMenuTest, RunTimeMenuHasStandardMenusWithThePagesMenuAtPositionTwo) {
  TWebMenu& menu = window_->Create<TWebMenu>("WebMenu1");
  EXPECT_EQ(CaptionsOf(menu.Items()),
            (Captions{"&File", "&Components", "&Pages", "&Window", "&Help"}));
  ASSERT_NE(menu.PagesMenu(), nullptr);
  EXPECT_EQ(menu.PagesMenu()->Name(), "WebPages");
  EXPECT_EQ(menu.PagesMenu()->Hint(), "Access Page Editors");
  EXPECT_EQ(menu.SubMenuRows(), 23);
  EXPECT_TRUE(menu.HotKeys());
}

TEST_F(WebMenuTest, LoadedMenuHasAPagesMenuOnlyWhenPageMenuItemNamesOne) {
  // Three ways to name the pages menu: an empty name gives none, the name of an existing item
  // takes that item with its own caption "&Site", and an unknown name makes a new item with
  // "Pages2" as both name and caption.
  struct Case {
    const char* pageMenuItem;
    bool existing;
    const char* expectedPagesMenu;  // nullptr: none
  } cases[] = {{"", false, nullptr}, {"mnuSite", true, "&Site"}, {"Pages2", false, "Pages2"}};
  for (const Case& c : cases) {
    ComponentPtr<TDataModule> window = MakeComponent<TDataModule>();
    // Must come before the menu is created: a menu made while its owner is loading starts empty,
    // where one made at run time gets the five standard menus.
    window->BeginLoading();
    TWebMenu& menu = window->Create<TWebMenu>("WebMenu1");
    EXPECT_EQ(menu.Items().Count(), 0) << "a loaded menu's items come from its description";
    menu.Items().Add("&Components", "mnuComponents");
    if (c.existing) menu.Items().Add("&Site", "mnuSite");
    menu.SetPageMenuItem(c.pageMenuItem);
    menu.Loaded();
    window->Loaded();
    if (c.expectedPagesMenu == nullptr) {
      EXPECT_EQ(menu.PagesMenu(), nullptr);
      TMenuTestPage& page = NewPage("NEWS");
      menu.Add(&page);
      EXPECT_NE(menu.ComponentsMenu()->FindBound(&page), nullptr)
          << "without a pages menu pages are components";
    } else {
      ASSERT_NE(menu.PagesMenu(), nullptr) << c.pageMenuItem;
      EXPECT_EQ(menu.PagesMenu()->Caption(), c.expectedPagesMenu);
      EXPECT_EQ(menu.PagesMenu()->Name(), c.pageMenuItem);
    }
  }
}

TEST_F(WebMenuTest, PagesMenuSortsOnClickWhenNewPagesArrived) {
  TWebMenu& menu = window_->Create<TWebMenu>("WebMenu1");
  TWebMenuItem& pagesMenu = *menu.PagesMenu();
  menu.Add(&NewPage("SHOP", "Shop"));
  menu.Add(&NewPage("&ABOUT"));
  // Add only appends and raises the flag. The captions therefore still stand in order of arrival
  // here, and the order changes with the click below.
  EXPECT_TRUE(menu.PagesNeedSorting());
  EXPECT_EQ(CaptionsOf(pagesMenu), (Captions{"SHOP", "&ABOUT"}));

  menu.Click(pagesMenu);
  EXPECT_EQ(CaptionsOf(pagesMenu), (Captions{"&ABOUT", "SHOP"})) << "sorted without '&'";
  EXPECT_FALSE(menu.PagesNeedSorting());
  EXPECT_EQ(pagesMenu.Item(1).Hint(), "Shop");

  menu.Add(&NewPage("HOME"));
  EXPECT_TRUE(menu.PagesNeedSorting()) << "a new page after sorting flags it again";
  menu.Click(pagesMenu);
  EXPECT_EQ(CaptionsOf(pagesMenu), (Captions{"&ABOUT", "HOME", "SHOP"}));
}

TEST_F(WebMenuTest, ClickRefreshesPagesWithoutPageIdAndShowsTheirIds) {
  TWebMenu& menu = window_->Create<TWebMenu>("WebMenu1");
  // The page starts without an id. The click updates it, DoUpdate turns the empty id into "LATE",
  // and the caption follows. Unlike in the sorting test, the flag is still up after the click.
  TMenuTestPage& page = NewPage("");
  page.idOnUpdate = "LATE";
  menu.Add(&page);
  TWebMenuItem& pagesMenu = *menu.PagesMenu();
  menu.Click(pagesMenu);
  EXPECT_EQ(pagesMenu.Item(0).Caption(), "LATE");
  EXPECT_TRUE(menu.PagesNeedSorting()) << "a refreshed page may need a new place";
}

TEST_F(WebMenuTest, ApplicationGetsItsOwnEntryOrBindsAMatchingTopLevelItem) {
  TWebMenu& menu = window_->Create<TWebMenu>("WebMenu1");
  TWebBasicApp& app = pages_->Create<TWebBasicApp>("WebApp");
  menu.Add(&app);
  TWebMenuItem* entry = menu.Items().FindBound(&app);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(menu.Items().IndexOf(*entry) + 1, menu.Items().IndexOf(*menu.ComponentsMenu()))
      << "just before the components menu";
  EXPECT_FALSE(CaptionsOf(*entry).empty()) << "the application's verbs";

  TComponent::Free(&app);
  EXPECT_EQ(CaptionsOf(menu.Items()),
            (Captions{"&File", "&Components", "&Pages", "&Window", "&Help"}));

  // The item says "Ostrel0417" and the application "ostrel0417", so the match ignores case. The
  // count of 6 below is the five standard menus plus this item, which shows that no second entry
  // was made.
  menu.Items().Add("Ostrel0417");
  TWebBasicApp& second = pages_->Create<TWebBasicApp>("WebApp2");
  second.SetTheAppID("ostrel0417");
  menu.Add(&second);
  EXPECT_EQ(menu.Items().FindBound(&second), menu.Items().FindByCaption("Ostrel0417"));
  EXPECT_EQ(menu.Items().Count(), 6);
  TComponent::Free(&second);
  EXPECT_EQ(menu.Items().FindByCaption("Ostrel0417"), nullptr) << "the bound item goes too";
}

TEST_F(WebMenuTest, OtherComponentsGoToTheComponentsMenuWithTheirVerbs) {
  TWebMenu& menu = window_->Create<TWebMenu>("WebMenu1");
  TVerbCounter& counter = window_->Create<TVerbCounter>("Counter1");
  TWebAction& hidden = pages_->Create<TWebAction>("Hidden1");
  // The option outweighs the explicit Add: only Counter1 is listed below, although it was never
  // passed to Add itself.
  hidden.SetOption(TqkOption::qkHideFromMenu, true);
  menu.Add(&hidden);
  TWebMenuItem& components = *menu.ComponentsMenu();

  ASSERT_EQ(CaptionsOf(components), (Captions{"Counter1"})) << "owner's components are filed";
  TWebMenuItem& entry = components.Item(0);
  EXPECT_EQ(CaptionsOf(entry), (Captions{"Edit", "Show"}));
  // The position of the entry is the verb index: clicking item 1, "Show", must reach RunVerb as 1.
  menu.Click(entry.Item(1));
  EXPECT_EQ(counter.ran, (std::vector<int>{1}));

  TComponent::Free(&counter);
  EXPECT_EQ(components.Count(), 0);
}

}  // namespace
}  // namespace tralvo
