/*
 * Keeps a tree of menu entries bound to components and files each arriving component by kind:
 * application objects at the top level, pages in the pages menu, others in the components menu
 * unless they ask to be hidden. An entry carries one child per verb of its component, and clicking
 * such a child runs that verb. Arrivals and removals come in through Notification; arrivals during
 * loading are left to Loaded, which sweeps the owner's components once the menus exist. The pages
 * and components menus are looked up again on each use instead of being held by pointer.
 */
#include "components/webmenu.h"

#include <algorithm>

#include "base/TextUtil.h"
#include "core/WebBase.h"
#include "hubinfo/WebInfoU.h"
#include "platform/TApplication.h"

namespace tralvo {
namespace {

std::string PropertyString(const TComponent& component, std::string_view name) {
  const std::optional<Value> value = ReadProperty(component, name);
  // A property that is missing and one that is not a string both come back as an empty string,
  // which the callers treat as not set.
  const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
  return text != nullptr ? *text : std::string();
}

bool IsPage(const TComponent& component) {
  return ClassChainHas(component.ClassType(), "TWebBasicPage");
}

// A page's entry shows its page id (its name until it has one) and its
// description as hint.
void ShowPageOnEntry(TWebMenuItem& entry, const TComponent& page) {
  const std::string pageId = PropertyString(page, "PageID");
  entry.SetCaption(pageId.empty() ? page.Name() : pageId);
  entry.SetHint(PropertyString(page, "PageDesc"));
}

}  // namespace

// ---- TWebMenuItem ------------------------------------------------------------

TWebMenuItem::TWebMenuItem(std::string caption, std::string name)
    : caption_(std::move(caption)), name_(std::move(name)) {}

std::string TWebMenuItem::Caption() const {
  // Worked out on each call, so a renamed component shows its new name. Verb entries are left out,
  // or a verb with an empty text would show the component's name.
  if (caption_.empty() && component_ && verb_ < 0) return component_->Name();
  return caption_;
}

std::string TWebMenuItem::PlainCaption() const {
  std::string plain;
  // Every ampersand goes, doubled ones too: "&File" gives "File" and "A&&B" gives "AB".
  for (char c : Caption())
    if (c != '&') plain += c;
  return plain;
}

TWebMenuItem& TWebMenuItem::Insert(int index, std::unique_ptr<TWebMenuItem> item) {
  // With three items, index -1 inserts at 0 and index 9 at 3. The returned reference is to the
  // heap object, so it survives later insertions and sorting until the item is deleted.
  const int at = std::clamp(index, 0, Count());
  return **items_.insert(items_.begin() + at, std::move(item));
}

TWebMenuItem& TWebMenuItem::Add(std::unique_ptr<TWebMenuItem> item) {
  return Insert(Count(), std::move(item));
}

TWebMenuItem& TWebMenuItem::Add(std::string caption, std::string name) {
  return Add(std::make_unique<TWebMenuItem>(std::move(caption), std::move(name)));
}

void TWebMenuItem::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
}

int TWebMenuItem::IndexOf(const TWebMenuItem& item) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<size_t>(i)].get() == &item) return i;
  return -1;
}

TWebMenuItem* TWebMenuItem::FindByName(std::string_view name) const {
  // Verb entries are created without a name, so an empty search would otherwise hit an unnamed
  // item. It also lets an unset menu name simply find nothing.
  if (name.empty()) return nullptr;
  for (const auto& item : items_)
    if (SameText(item->name_, name)) return item.get();
  return nullptr;
}

TWebMenuItem* TWebMenuItem::FindByCaption(std::string_view text) const {
  // Ampersands are dropped from the items but not from the text searched for: "Components" finds
  // "&Components", while a search text containing an ampersand matches nothing.
  for (const auto& item : items_)
    if (SameText(item->PlainCaption(), text)) return item.get();
  return nullptr;
}

TWebMenuItem* TWebMenuItem::FindBound(const TComponent* component) const {
  if (component == nullptr) return nullptr;
  // Verb children are bound to the same component as their parent, so the verb test is what
  // singles out the component's own entry.
  for (const auto& item : items_)
    if (item->Component() == component && item->verb_ < 0) return item.get();
  return nullptr;
}

void TWebMenuItem::SortByCaption() {
  // The comparison is by character code, so "Zoo" sorts before "apple"; items with equal captions
  // keep their order.
  std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
    return a->PlainCaption() < b->PlainCaption();
  });
}

std::vector<std::string> VerbCaptionsOf(const TComponent& component) {
  std::vector<std::string> captions;
  const auto* extended = dynamic_cast<const TComponentExtended*>(&component);
  if (extended == nullptr) return captions;
  for (int i = 0; i < extended->VerbCount(); ++i) {
    const std::string text = extended->VerbText(i);
    // "Edit|more" gives "Edit"; without a bar, find returns npos and the whole text is kept. Empty
    // captions are kept as well, because EntryFor uses the position in this list as the verb
    // index.
    captions.push_back(text.substr(0, text.find('|')));
  }
  return captions;
}

// ---- TWebMenu ----------------------------------------------------------------

TWebMenu::TWebMenu(TComponent* owner) : TComponentExtended(owner), items_("") {}

TWebMenu::~TWebMenu() = default;

const ClassInfo& TWebMenu::StaticClass() {
  using C = TWebMenu;
  static const ClassInfo info =
      ClassBuilder<C>("TWebMenu", &TComponentExtended::StaticClass())
          .Creator()
          .Property<const std::string&, const std::string&>("ActionMenuItem", &C::ActionMenuItem,
                                                            &C::SetActionMenuItem)
          .Property("SubMenuRows", &C::SubMenuRows, &C::SetSubMenuRows, {.defaultValue = 23})
          .Property("HotKeys", &C::HotKeys, &C::SetHotKeys, {.defaultValue = true})
          .Property("ExitApp", &C::ExitApp, &C::SetExitApp, {.defaultValue = true})
          .Property<const std::string&, const std::string&>("PageMenuItem", &C::PageMenuItem,
                                                            &C::SetPageMenuItem)
          .Build();
  return info;
}

void TWebMenu::AfterConstruction() {
  TComponentExtended::AfterConstruction();
  if (Owner() != nullptr && Owner()->IsLoading()) return;
  // Must run before the pages menu is inserted, since that goes to a fixed position among these
  // items.
  BuildStandardMenus();
  InsertPagesMenu(kPagesMenuCaption, kPagesMenuName, kPagesMenuHint);
}

void TWebMenu::BuildStandardMenus() {
  TWebMenuItem& file = items_.Add("&File", "FileMenu");
  if (exitApp_) file.Add(kExitCaption, "FileExit");
  items_.Add(kComponentsCaption, "ComponentsMenu");
  items_.Add("&Window", "WindowMenu");
  items_.Add("&Help", "HelpMenu");
}

void TWebMenu::InsertPagesMenu(const std::string& caption, const std::string& name,
                               const std::string& hint) {
  auto pages = std::make_unique<TWebMenuItem>(caption, name);
  pages->SetHint(hint);
  // Index 2 turns File, Components, Window, Help into File, Components, Pages, Window, Help; with
  // fewer than two items Insert clamps it to the end.
  items_.Insert(2, std::move(pages));
  pagesMenuName_ = name;
}

void TWebMenu::Loaded() {
  TComponentExtended::Loaded();
  if (!pageMenuItem_.empty() && PagesMenu() == nullptr) {
    // An existing item of that name is adopted as the pages menu; otherwise one is made with the
    // name as its caption too.
    if (items_.FindByName(pageMenuItem_) != nullptr)
      pagesMenuName_ = pageMenuItem_;
    else
      InsertPagesMenu(pageMenuItem_, pageMenuItem_, kPagesMenuHint);
  }
  // The window's components joined while the menu had no items yet.
  AddComponentsOf(Owner());
}

TWebMenuItem* TWebMenu::PagesMenu() const {
  return items_.FindByName(pagesMenuName_);
}

TWebMenuItem* TWebMenu::ComponentsMenu() const {
  if (TWebMenuItem* named = items_.FindByName(actionMenuItem_)) return named;
  return items_.FindByCaption("Components");
}

std::unique_ptr<TWebMenuItem> TWebMenu::EntryFor(TComponent& component) const {
  auto entry = std::make_unique<TWebMenuItem>("", component.Name());
  entry->Bind(&component);
  const std::vector<std::string> verbs = VerbCaptionsOf(component);
  for (size_t i = 0; i < verbs.size(); ++i) {
    TWebMenuItem& verb = entry->Add(verbs[i]);
    verb.Bind(&component);
    verb.SetVerb(static_cast<int>(i));
  }
  return entry;
}

bool TWebMenu::IsListed(const TComponent* component) const {
  if (items_.FindBound(component) != nullptr) return true;
  // The top level was checked above because application entries live there. Together the checks
  // let the sweep in Loaded meet components that are already filed without doubling them.
  for (const TWebMenuItem* menu : {PagesMenu(), ComponentsMenu()})
    if (menu != nullptr && menu->FindBound(component) != nullptr) return true;
  return false;
}

void TWebMenu::Add(TComponent* component) {
  if (component == nullptr || component == this || component->IsDestroying()) return;
  if (IsListed(component)) return;
  // Components of other owners tell the menu when they go.
  if (component->Owner() != Owner()) component->FreeNotification(this);
  if (Cast<TWebBasicApp>(component) != nullptr) {
    AddApplication(*component);
    return;
  }
  // Without a pages menu a page is treated like any other component and lands in the components
  // menu.
  TWebMenuItem* pagesMenu = IsPage(*component) ? PagesMenu() : nullptr;
  if (pagesMenu != nullptr) {
    TWebMenuItem& entry = pagesMenu->Add(EntryFor(*component));
    ShowPageOnEntry(entry, *component);
    pagesNeedSorting_ = true;
    return;
  }
  // Tested after the application and page branches, so the hide option has no effect on those
  // entries.
  const auto* update = dynamic_cast<const TqkUpdate*>(component);
  if (update != nullptr && update->HasOption(TqkOption::qkHideFromMenu)) return;
  if (TWebMenuItem* components = ComponentsMenu()) components->Add(EntryFor(*component));
}

void TWebMenu::AddApplication(TComponent& app) {
  // Valid only because Add has already checked the class with Cast.
  const auto& web = static_cast<const TWebBasicApp&>(app);
  for (int i = 0; i < items_.Count(); ++i) {
    TWebMenuItem& item = items_.Item(i);
    // A bound item is passed over, so a second application cannot take the entry of the first.
    if (item.Component() != nullptr) continue;
    const std::string caption = item.PlainCaption();
    // The test for an empty id keeps an application without one from claiming an item whose
    // caption is empty.
    if (SameText(caption, app.ClassName()) ||
        (!web.TheAppID().empty() && SameText(caption, web.TheAppID()))) {
      item.Bind(&app);
      return;
    }
  }
  std::unique_ptr<TWebMenuItem> entry = EntryFor(app);
  if (!web.MenuCaption().empty()) entry->SetCaption(web.MenuCaption());
  const TWebMenuItem* components = ComponentsMenu();
  const int at = components != nullptr ? items_.IndexOf(*components) : items_.Count();
  items_.Insert(at, std::move(entry));
}

void TWebMenu::AddComponentsOf(TComponent* module) {
  if (module == nullptr) return;
  for (int i = 0; i < module->ComponentCount(); ++i) Add(module->Components(i));
}

void TWebMenu::Remove(TComponent* component) {
  if (component == nullptr) return;
  auto removeFrom = [component](TWebMenuItem& menu) {
    // Runs backwards because each deletion shifts the later items down by one.
    for (int i = menu.Count() - 1; i >= 0; --i)
      if (menu.Item(i).IsBoundTo(component) && menu.Item(i).Verb() < 0) menu.Delete(i);
  };
  removeFrom(items_);
  // Looked up after the top level was cleaned, so neither pointer can refer to an item just
  // deleted there.
  for (TWebMenuItem* menu : {PagesMenu(), ComponentsMenu()})
    if (menu != nullptr) removeFrom(*menu);
}

void TWebMenu::Click(TWebMenuItem& item) {
  if (&item == PagesMenu()) {
    ClickPagesMenu(item);
    return;
  }
  if (item.Verb() >= 0) {
    if (auto* target = dynamic_cast<TComponentExtended*>(item.Component()))
      target->RunVerb(item.Verb());
    // Returns even when there was no component to run, so a verb entry never reaches the exit
    // test.
    return;
  }
  if (exitApp_ && item.Name() == "FileExit") TApplication::Instance().Terminate();
}

void TWebMenu::ClickPagesMenu(TWebMenuItem& pagesMenu) {
  // Sorting happens before the captions are refreshed below. A page that gets its id in this pass
  // changes its caption afterwards, so the flag is set again and the next click sorts by the new
  // text.
  if (pagesNeedSorting_) {
    pagesMenu.SortByCaption();
    pagesNeedSorting_ = false;
  }
  for (int i = 0; i < pagesMenu.Count(); ++i) {
    TWebMenuItem& entry = pagesMenu.Item(i);
    TComponent* page = entry.Component();
    if (page == nullptr || !IsPage(*page)) continue;
    // A page whose refresh yields no id is tried again on each click and shows its name meanwhile.
    if (PropertyString(*page, "PageID").empty()) {
      if (auto* update = dynamic_cast<TqkUpdate*>(page)) update->Refresh();
      pagesNeedSorting_ = true;
    }
    ShowPageOnEntry(entry, *page);
  }
}

void TWebMenu::Notification(TComponent* component, Operation operation) {
  TComponentExtended::Notification(component, operation);
  if (component == nullptr || component == this) return;
  // Removal is handled in every loading state, unlike filing, so no entry outlives its component.
  if (operation == Operation::Remove) {
    Remove(component);
    return;
  }
  // While the window loads, its components are filed once the menu is loaded.
  if (component->Owner() == Owner() && !IsLoading() && !Owner()->IsLoading()) Add(component);
}

void RegisterMenuClasses() {
  ComponentClasses().Register(TWebMenu::StaticClass());
}

}  // namespace tralvo
