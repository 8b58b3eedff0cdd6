// TWebMenu: the main menu of the desktop window as a model of menu items,
// which the desktop backend draws. It lists the application's pages in a
// pages menu, gives each application object an entry in the menu bar, and
// puts every other component it hears of in the "&Components" menu, each
// entry with a submenu of the component's verbs. It emits no HTML.
//
// A menu made at run time builds the standard menus "&File", "&Components",
// "&Window" and "&Help" and inserts the pages menu "&Pages" (WebPages) at
// position 2 of the menu bar. A menu loaded with its window keeps the items
// the window's description gave it and has a pages menu only when
// PageMenuItem names one.
//
// Components are told to the menu by Add (the shell does it for each data
// module through AddComponentsOf); components of the menu's own owner are
// filed when they are inserted. An entry goes when its component goes.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/updateok.h"

namespace tralvo {

class TWebMenu;

// One menu item. An item bound to a component is that component's entry;
// an item with a verb index runs that verb of its component when clicked.
class TWebMenuItem {
 public:
  TWebMenuItem(std::string caption, std::string name = {});
  TWebMenuItem(const TWebMenuItem&) = delete;
  TWebMenuItem& operator=(const TWebMenuItem&) = delete;

  // An entry without a caption of its own shows its component's name.
  std::string Caption() const;
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  // The caption without "&" (how items are compared and sorted).
  std::string PlainCaption() const;
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string hint) { hint_ = std::move(hint); }

  // The component the item stands for; nullptr once it has gone.
  TComponent* Component() const { return component_.get(); }
  void Bind(TComponent* component) {
    component_ = component;
    bound_ = component != nullptr;
  }
  // True when the item was bound and its component has gone (or is going:
  // references are cleared before the owner hears of the removal).
  bool IsBoundTo(const TComponent* component) const {
    return bound_ && (component_.get() == component || component_.get() == nullptr);
  }
  // The verb the item runs, -1 for none.
  int Verb() const { return verb_; }
  void SetVerb(int verb) { verb_ = verb; }

  int Count() const { return static_cast<int>(items_.size()); }
  TWebMenuItem& Item(int index) const { return *items_.at(static_cast<size_t>(index)); }
  // Inserts at index (clamped to the list); returns the item.
  TWebMenuItem& Insert(int index, std::unique_ptr<TWebMenuItem> item);
  TWebMenuItem& Add(std::unique_ptr<TWebMenuItem> item);
  TWebMenuItem& Add(std::string caption, std::string name = {});
  // Removes and frees the item at index.
  void Delete(int index);
  int IndexOf(const TWebMenuItem& item) const;
  // An item of this level by name (ignoring case); nullptr when none.
  TWebMenuItem* FindByName(std::string_view name) const;
  // An item of this level whose caption without "&" equals text (ignoring
  // case); nullptr when none.
  TWebMenuItem* FindByCaption(std::string_view text) const;
  // The item of this level bound to component; nullptr when none.
  TWebMenuItem* FindBound(const TComponent* component) const;
  // Sorts the items by caption without "&", ascending, byte order.
  void SortByCaption();

 private:
  friend class TWebMenu;
  std::string caption_;
  std::string name_;
  std::string hint_;
  ComponentRef<TComponent> component_;
  int verb_ = -1;
  bool bound_ = false;
  std::vector<std::unique_ptr<TWebMenuItem>> items_;
};

class TWebMenu : public TComponentExtended {
 public:
  static constexpr const char* kPagesMenuName = "WebPages";
  static constexpr const char* kPagesMenuCaption = "&Pages";
  static constexpr const char* kPagesMenuHint = "Access Page Editors";
  static constexpr const char* kComponentsCaption = "&Components";
  static constexpr const char* kExitCaption = "E&xit";

  explicit TWebMenu(TComponent* owner);
  ~TWebMenu() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Builds the standard menus and the pages menu unless the owner is being
  // loaded (then the window's description gives the items).
  void AfterConstruction() override;
  // A loaded menu gets its pages menu from PageMenuItem.
  void Loaded() override;

  // The menu bar.
  TWebMenuItem& Items() { return items_; }
  const TWebMenuItem& Items() const { return items_; }
  // The pages menu and the components menu; nullptr when there is none.
  TWebMenuItem* PagesMenu() const;
  TWebMenuItem* ComponentsMenu() const;
  // True when the pages menu must be sorted before it is shown.
  bool PagesNeedSorting() const { return pagesNeedSorting_; }

  // Published.
  const std::string& PageMenuItem() const { return pageMenuItem_; }
  void SetPageMenuItem(const std::string& name) { pageMenuItem_ = name; }
  // The name of the item that holds the components menu of a loaded menu;
  // empty: the item captioned "&Components".
  const std::string& ActionMenuItem() const { return actionMenuItem_; }
  void SetActionMenuItem(const std::string& name) { actionMenuItem_ = name; }
  // Rows of a submenu before the backend starts a new column.
  int SubMenuRows() const { return subMenuRows_; }
  void SetSubMenuRows(int rows) { subMenuRows_ = rows; }
  // Whether the backend gives items keyboard accelerators.
  bool HotKeys() const { return hotKeys_; }
  void SetHotKeys(bool on) { hotKeys_ = on; }
  // The File menu's Exit item ends the application.
  bool ExitApp() const { return exitApp_; }
  void SetExitApp(bool on) { exitApp_ = on; }

  // Tells the menu of a component: a page goes to the pages menu (or the
  // components menu when there is none), an application object to the menu
  // bar, anything else to the components menu. Components hidden from the
  // menu (qkHideFromMenu) and the menu itself are skipped; a component is
  // listed once.
  void Add(TComponent* component);
  // Add for every component of module.
  void AddComponentsOf(TComponent* module);
  // Removes (and frees) every item bound to the component.
  void Remove(TComponent* component);

  // A click on an item: the pages menu sorts (when flagged) and refreshes
  // its entries; a verb item runs its verb; Exit ends the application.
  void Click(TWebMenuItem& item);

  void Notification(TComponent* component, Operation operation) override;

 private:
  void BuildStandardMenus();
  void InsertPagesMenu(const std::string& caption, const std::string& name,
                       const std::string& hint);
  std::unique_ptr<TWebMenuItem> EntryFor(TComponent& component) const;
  void AddApplication(TComponent& app);
  void ClickPagesMenu(TWebMenuItem& pagesMenu);
  bool IsListed(const TComponent* component) const;

  TWebMenuItem items_;
  std::string pagesMenuName_;  // the pages menu's item name; empty: none
  std::string pageMenuItem_;
  std::string actionMenuItem_;
  int subMenuRows_ = 23;
  bool hotKeys_ = true;
  bool exitApp_ = true;
  bool pagesNeedSorting_ = false;
};

// The verb captions of a component (the part of each verb text before "|").
std::vector<std::string> VerbCaptionsOf(const TComponent& component);

// Registers TWebMenu with ComponentClasses(); safe to call more than once.
void RegisterMenuClasses();

}  // namespace tralvo
