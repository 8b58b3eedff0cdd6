// The partner lookup: where a partner is found, when one is made, and how
// the order of the owner's components changes.
#include "base/LinkComponent.h"

#include <gtest/gtest.h>

#include "BaseTestHelpers.h"
#include "base/MainWindow.h"
#include "base/TWebException.h"
#include "base/webinifl.h"

namespace tralvo {
namespace {

using test::Probe;

class LinkComponentTest : public ::testing::Test {
 protected:
  void SetUp() override { TApplication::Instance().BindMainThread(); }
  // A test may have set a window that is local to its body, so the global pointer is cleared
  // before the next test.
  void TearDown() override { SetDesktopMainWindow(nullptr); }

  // Lists the component names by index, so a test can compare the whole order at once.
  static std::vector<std::string> Order(const TComponent& owner) {
    std::vector<std::string> names;
    for (int i = 0; i < owner.ComponentCount(); ++i) names.push_back(owner.Components(i)->Name());
    return names;
  }

  test::TempTree tree_;
  ComponentPtr<TComponent> owner_ = MakeComponent<TComponent>();
};

TEST_F(LinkComponentTest, FindsTheOwnersPartnerUpdatesItAndMovesItFirst) {
  auto& reader = owner_->Create<TWebIniLink>("Reader");
  auto& other = owner_->Create<TComponent>("Other");
  auto& link = owner_->Create<Probe<TWebIniFileLink>>("IniLink");
  ComponentRef<TWebIniFileLink> reference;
  EXPECT_TRUE(LinkComponent(reader, reference));
  EXPECT_EQ(reference.get(), &link);
  // Probe counts the runs of the set-up step: linking updates the partner it finds exactly once.
  EXPECT_EQ(link.steps, 1);
  // The partner moves from the last place to index 0, ahead of its reader; the others keep their
  // relative order.
  EXPECT_EQ(Order(*owner_), (std::vector<std::string>{"IniLink", "Reader", "Other"}));
  (void)other;
}

TEST_F(LinkComponentTest, CreatesANamedLoadedPartnerWhenThereIsNone) {
  auto& first = owner_->Create<TComponent>("First");
  auto& reader = owner_->Create<TWebIniLink>("Reader");
  ComponentRef<TWebIniFileLink> reference;
  EXPECT_TRUE(LinkComponent(reader, reference));
  ASSERT_TRUE(reference);
  // The new component is named after its class without the leading T.
  EXPECT_EQ(reference->Name(), "WebIniFileLink");
  EXPECT_EQ(reference->Owner(), owner_.get());
  EXPECT_FALSE(reference->IsLoading());
  EXPECT_TRUE(reference->IsUpdated()) << "loaded with qkUpdateOnLoad";
  // A created partner is placed directly before its reader, not at the front: First keeps index 0.
  EXPECT_EQ(Order(*owner_), (std::vector<std::string>{"First", "WebIniFileLink", "Reader"}));
  (void)first;
}

TEST_F(LinkComponentTest, SearchesTheMainWindowThenTheHubInformationsModule) {
  auto window = MakeComponent<TComponent>();
  auto module = MakeComponent<TComponent>();
  test::RecordingRegistry registry;
  // The registry hands out this module as the last place to search. No main window is set yet and
  // the owner holds only the reader, so the search gets that far.
  registry.module = module.get();
  auto& inModule = module->Create<TWebIniFileLink>("ModuleLink");
  auto& reader = owner_->Create<TWebIniLink>("Reader");

  ComponentRef<TWebIniFileLink> reference;
  LinkComponent(reader, reference);
  EXPECT_EQ(reference.get(), &inModule);
  EXPECT_EQ(inModule.Owner(), module.get()) << "a partner elsewhere is not moved";

  // Now window and module both offer a partner, and the window wins because it is searched first.
  auto& inWindow = window->Create<TWebIniFileLink>("WindowLink");
  SetDesktopMainWindow(window.get());
  ComponentRef<TWebIniFileLink> second;
  LinkComponent(reader, second);
  EXPECT_EQ(second.get(), &inWindow);
  EXPECT_EQ(owner_->ComponentCount(), 1) << "nothing created";
}

TEST_F(LinkComponentTest, ASetReferenceStaysAndADeniedPartnerIsRefreshed) {
  auto& reader = owner_->Create<TWebIniLink>("Reader");
  auto& command = owner_->Create<Probe<TWebCommand>>("Partner");
  // A step that returns false leaves the component with qkUpdateDenied, the state that the second
  // step below has to clear.
  command.step = [] { return false; };
  command.Update();
  ASSERT_TRUE(command.HasOption(TqkOption::qkUpdateDenied));
  command.step = [] { return true; };
  ComponentRef<TWebCommand> reference = &command;
  // The result is false because the reference was already set, although the denied partner is
  // updated again on the way.
  EXPECT_FALSE(LinkComponent(reader, reference));
  EXPECT_EQ(reference.get(), &command);
  EXPECT_TRUE(command.IsUpdated());
  EXPECT_EQ(owner_->Components(1), &command) << "a set reference is not moved";
}

TEST_F(LinkComponentTest, ReferenceClearsWhenThePartnerGoes) {
  auto& reader = owner_->Create<TWebIniLink>("Reader");
  ASSERT_TRUE(reader.Update());
  ASSERT_NE(reader.WebIni(), nullptr) << "the set-up step links WebIni";
  // Freeing the partner directly must clear the reader's reference, or WebIni would return a
  // dangling pointer.
  TComponent::Free(reader.WebIni());
  EXPECT_EQ(reader.WebIni(), nullptr);
}

TEST_F(LinkComponentTest, AnAbstractClassCannotBeCreated) {
  auto& reader = owner_->Create<TWebIniLink>("Reader");
  // There is no partner to find and TqkUpdate cannot be instantiated, so the lookup throws and
  // leaves both the reference and the owner's component list as they were.
  ComponentRef<TqkUpdate> reference;
  EXPECT_THROW(LinkComponent(reader, reference), TWebException);
  EXPECT_FALSE(reference);
  EXPECT_EQ(owner_->ComponentCount(), 1);
}

}  // namespace
}  // namespace tralvo
