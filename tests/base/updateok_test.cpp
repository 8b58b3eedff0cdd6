// The update life cycle: Update, end of loading, qkUpdated, Refresh, the
// worker thread, the trace lines, and the failure rules of TWebCommand.
#include "base/updateok.h"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "BaseTestHelpers.h"
#include "base/TDataModule.h"
#include "base/TraceFile.h"
#include "base/webinifl.h"
#include "shell/StatusDisplay.h"

namespace tralvo {
namespace {

using test::Probe;

// The thread running the test is bound as the main thread, which the worker tests need to tell the
// two apart. tree_ stands before owner_ so that it outlives the components.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { TApplication::Instance().BindMainThread(); }
  test::TempTree tree_;
  ComponentPtr<TComponent> owner_ = MakeComponent<TComponent>();
};

TEST_F(UpdateTest, NewComponentsStartWithTheOptionsOfTheirOwner) {
  auto module = MakeComponent<TDataModule>();
  auto& inModule = module->Create<TQkComponent>("A");
  auto& onWindow = owner_->Create<TQkComponent>("B");
  auto& link = owner_->Create<TWebIniFileLink>("C");
  using O = TqkOption;
  // An owner that is a data module gives no status panel option, while a plain component as owner
  // does. The file link goes without it under either kind shown here.
  EXPECT_EQ(inModule.qkOptions(), (TqkOptions{O::qkUpdateOnLoad, O::qkUpdateOnGet}));
  EXPECT_EQ(onWindow.qkOptions(),
            (TqkOptions{O::qkUpdateOnLoad, O::qkUpdateOnGet, O::qkStatusPanel}));
  EXPECT_EQ(link.qkOptions(), (TqkOptions{O::qkUpdateOnLoad, O::qkUpdateOnGet}));
}

TEST_F(UpdateTest, UpdateRunsTheStepOnceAndRemembersSuccess) {
  auto& probe = owner_->Create<Probe<TQkComponent>>("P");
  int fired = 0;
  probe.OnUpdate.Bind([&](TComponent*) { ++fired; });
  EXPECT_TRUE(probe.Update());
  // Answered from the remembered success: neither the step nor OnUpdate runs a second time.
  EXPECT_TRUE(probe.Update());
  EXPECT_EQ(probe.steps, 1);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(probe.IsUpdated());
}

TEST_F(UpdateTest, FailedStepLeavesItNotUpdatedAndStillFiresOnUpdate) {
  auto& probe = owner_->Create<Probe<TQkComponent>>("P");
  probe.step = [] { return false; };
  int fired = 0;
  probe.OnUpdate.Bind([&](TComponent*) { ++fired; });
  // OnUpdate reports that the step has ended, not that it succeeded, so a handler has to ask
  // IsUpdated for the outcome.
  EXPECT_FALSE(probe.Update());
  EXPECT_FALSE(probe.IsUpdated());
  EXPECT_EQ(fired, 1);
  // A failure sets no denial on a plain component, so each Update runs the step again. TWebCommand
  // differs here.
  EXPECT_FALSE(probe.Update()) << "a plain component tries again";
  EXPECT_EQ(probe.steps, 2);
}

TEST_F(UpdateTest, RaisingStepClearsUpdatingAndSkipsOnUpdate) {
  auto& probe = owner_->Create<Probe<TQkComponent>>("P");
  probe.step = []() -> bool { throw std::runtime_error("broken"); };
  int fired = 0;
  probe.OnUpdate.Bind([&](TComponent*) { ++fired; });
  // The updating mark has to be cleared on the way out of an exception. Left set, every later
  // Update would look like a reentry and answer true without running the step.
  EXPECT_THROW(probe.Update(), std::runtime_error);
  EXPECT_FALSE(probe.IsUpdating());
  EXPECT_FALSE(probe.IsUpdated());
  EXPECT_EQ(fired, 0);
}

TEST_F(UpdateTest, PlatformUpdateMarkAndReentryAnswerTrueWithoutTheStep) {
  auto& probe = owner_->Create<Probe<TQkComponent>>("P");
  // While this mark is set, Update, Refresh and reading qkUpdated all answer true without doing
  // any work.
  probe.SetBeingUpdated(true);
  EXPECT_TRUE(probe.Update());
  EXPECT_TRUE(probe.qkUpdated());
  EXPECT_TRUE(probe.Refresh());
  EXPECT_EQ(probe.steps, 0);
  probe.SetBeingUpdated(false);

  // Both start as the opposite of what is expected, so the checks fail if the step never assigns
  // them.
  bool inner = false;
  bool refreshInside = true;
  probe.step = [&] {
    // A nested Update answers true although the outer one has not finished, so true does not prove
    // that the component is ready. A nested Refresh answers false, and neither runs the step
    // again.
    inner = probe.Update();
    refreshInside = probe.Refresh();
    return true;
  };
  EXPECT_TRUE(probe.Update());
  EXPECT_TRUE(inner) << "updating answers true";
  EXPECT_FALSE(refreshInside) << "Refresh while updating answers false";
  EXPECT_EQ(probe.steps, 1);
}

TEST_F(UpdateTest, EndOfLoadingUpdatesWithTheLoadingFlag) {
  auto& probe = owner_->Create<Probe<TQkComponent>>("P");
  bool flagDuringStep = false;
  probe.step = [&] {
    flagDuringStep = probe.IsLoadingUpdate();
    return true;
  };
  // Set beforehand to show that Loaded clears a denial before it tries the update, rather than
  // being stopped by it.
  probe.SetOption(TqkOption::qkUpdateDenied, true);
  probe.BeginLoading();
  probe.Loaded();
  EXPECT_TRUE(flagDuringStep);
  EXPECT_FALSE(probe.IsLoadingUpdate());
  EXPECT_TRUE(probe.IsUpdated());
  EXPECT_FALSE(probe.HasOption(TqkOption::qkUpdateDenied)) << "loading clears the denial";
}

TEST_F(UpdateTest, EndOfLoadingSkipsTheUpdateWhenItMayNot) {
  struct Case {
    const char* why;
    std::function<void(TQkComponent&)> arrange;
  };
  // Each arrangement is enough by itself to keep Loaded from running the step.
  const Case cases[] = {
      {"without qkUpdateOnLoad",
       [](TQkComponent& c) { c.SetOption(TqkOption::qkUpdateOnLoad, false); }},
      {"in design mode", [](TQkComponent& c) { c.SetDesigning(true); }},
      {"while the platform updates it", [](TQkComponent& c) { c.SetBeingUpdated(true); }},
  };
  for (const Case& c : cases) {
    // A new component for each row, since options and marks set by one arrangement would otherwise
    // also silence the next.
    auto probe = MakeComponent<Probe<TQkComponent>>();
    c.arrange(*probe);
    probe->BeginLoading();
    probe->Loaded();
    EXPECT_EQ(probe->steps, 0) << c.why;
  }
}

TEST_F(UpdateTest, LoadingFlagIsClearedWhenTheStepRaises) {
  auto& probe = owner_->Create<Probe<TQkComponent>>("P");
  probe.step = []() -> bool { throw std::runtime_error("broken"); };
  probe.BeginLoading();
  // Loaded lets the exception through but must still drop the loading mark, or later updates would
  // pass for loading ones.
  EXPECT_THROW(probe.Loaded(), std::runtime_error);
  EXPECT_FALSE(probe.IsLoadingUpdate());
}

TEST_F(UpdateTest, ReadingAndWritingqkUpdated) {
  auto& probe = owner_->Create<Probe<TQkComponent>>("P");
  probe.SetOption(TqkOption::qkUpdateOnGet, false);
  EXPECT_FALSE(probe.qkUpdated()) << "without qkUpdateOnGet reading does not update";
  EXPECT_EQ(probe.steps, 0);
  probe.SetOption(TqkOption::qkUpdateOnGet, true);
  // With qkUpdateOnGet, reading the property is not passive: it runs the update and gives its
  // result.
  EXPECT_TRUE(probe.qkUpdated());
  EXPECT_EQ(probe.steps, 1);

  int unUpdates = 0;
  probe.OnUnUpdate.Bind([&](TComponent*) { ++unUpdates; });
  // Writing false forgets the success and fires OnUnUpdate; the step does not run.
  ASSERT_TRUE(WriteProperty(probe, "qkUpdated", Value{false}));
  EXPECT_FALSE(probe.IsUpdated());
  EXPECT_EQ(unUpdates, 1);
  ASSERT_TRUE(WriteProperty(probe, "qkUpdated", Value{true}));
  EXPECT_TRUE(probe.IsUpdated());
  // The step has run twice by now, once for the read and once for the first write of true. This
  // write finds the component updated and adds nothing.
  ASSERT_TRUE(WriteProperty(probe, "qkUpdated", Value{true}));
  EXPECT_EQ(probe.steps, 2) << "writing True to an updated component does nothing";
  EXPECT_FALSE(probe.ClassType().FindProperty("qkUpdated")->IsStored(probe));
}

TEST_F(UpdateTest, RefreshRunsTheStepAgain) {
  auto& probe = owner_->Create<Probe<TQkComponent>>("P");
  probe.Update();
  EXPECT_TRUE(probe.Refresh());
  EXPECT_EQ(probe.steps, 2);
}

TEST_F(UpdateTest, IsUpdatedOrUpdatingClearsTheDenialOnlyWhenTrue) {
  auto& probe = owner_->Create<Probe<TQkComponent>>("P");
  probe.SetOption(TqkOption::qkUpdateDenied, true);
  // Asking has a side effect: a true answer also clears qkUpdateDenied. A false one leaves it in
  // place.
  EXPECT_FALSE(probe.IsUpdatedOrUpdating());
  EXPECT_TRUE(probe.HasOption(TqkOption::qkUpdateDenied));
  probe.Update();
  EXPECT_TRUE(probe.IsUpdatedOrUpdating());
  EXPECT_FALSE(probe.HasOption(TqkOption::qkUpdateDenied));
}

TEST_F(UpdateTest, ComponentsBeingDestroyedCountAsUpdated) {
  // Owned by the test and not by the fixture, so that it can be freed before the flags are
  // checked.
  auto* owner = NewComponent<TComponent>(nullptr);
  auto& probe = owner->Create<Probe<TQkComponent>>("P");
  bool updatedWhileGoing = false;
  bool refreshWhileGoing = false;
  probe.OnUnUpdate.Bind([&](TComponent*) {});
  // Looks at the probe while their common owner is being destroyed. The three pointers must be set
  // before the owner is freed, since BeforeDestruction uses them unchecked.
  struct Watcher : TComponent {
    using TComponent::TComponent;
    Probe<TQkComponent>* watched = nullptr;
    bool* updated = nullptr;
    bool* refreshed = nullptr;
    void BeforeDestruction() override {
      TComponent::BeforeDestruction();
      *updated = watched->qkUpdated();
      *refreshed = watched->Refresh();
    }
  };
  auto& watcher = owner->Create<Watcher>("W");
  watcher.watched = &probe;
  watcher.updated = &updatedWhileGoing;
  watcher.refreshed = &refreshWhileGoing;
  // The probe was never updated, and now reading cannot update it either, so a true answer can
  // come only from the rule for components being destroyed.
  probe.SetOption(TqkOption::qkUpdateOnGet, false);
  TComponent::Free(owner);
  EXPECT_TRUE(updatedWhileGoing);
  EXPECT_TRUE(refreshWhileGoing);
}

TEST_F(UpdateTest, WorkerThreadRunsTheUpdateOffTheMainThread) {
  auto& probe = owner_->Create<Probe<TqkAction>>("P");
  auto& bar = owner_->Create<TStatusBar>("Bar");
  probe.SetStatusBar(&bar);
  probe.SetOption(TqkOption::qkUpdateByThread, true);
  // A default id belongs to no thread, so the inequality below would hold even if the step never
  // ran; IsUpdated and the step count prove that it did.
  std::thread::id stepThread;
  probe.step = [&] {
    stepThread = std::this_thread::get_id();
    return true;
  };
  // False here means not yet, not failed. The caller has to wait for IsUpdated.
  EXPECT_FALSE(probe.Update()) << "handed to the worker";
  EXPECT_TRUE(test::PumpUntil([&] { return probe.IsUpdated(); }));
  EXPECT_NE(stepThread, std::this_thread::get_id());
  // Once the worker is done, Update answers from the remembered success and starts no second run.
  EXPECT_TRUE(probe.Update());
  EXPECT_EQ(probe.steps, 1);
  // The text travels separately from the updated mark and may arrive later, so it needs a wait of
  // its own.
  EXPECT_TRUE(test::PumpUntil([&] { return bar.SimpleText() == "Updated"; }))
      << "status texts of the worker reach the bar on the main thread: " << bar.SimpleText();
}

TEST_F(UpdateTest, CommandOnAWorkerIsNotDeniedForHandingTheWorkOver) {
  auto& command = owner_->Create<Probe<TWebCommand>>("Cmd");
  command.SetOption(TqkOption::qkUpdateByThread, true);
  // The same false as after a failing step, but it must not count as a failure: a denial set here
  // would block the command although its worker may still succeed.
  EXPECT_FALSE(command.Update());
  EXPECT_FALSE(command.HasOption(TqkOption::qkUpdateDenied));
  EXPECT_TRUE(test::PumpUntil([&] { return command.IsUpdated(); }));
  EXPECT_TRUE(command.HasOption(TqkOption::qkUpdateOnGet));
}

TEST_F(UpdateTest, FreeingAComponentWaitsForItsWorker) {
  auto* probe = NewComponent<Probe<TQkComponent>>(owner_.get());
  probe->SetOption(TqkOption::qkUpdateByThread, true);
  // Atomic because the worker writes them while the test thread reads. The step holds them by
  // reference, so the worker must end before this function returns.
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  probe->step = [&] {
    started = true;
    // Keeps the worker inside the step while Free is called; a Free that did not wait would find
    // finished still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
    return true;
  };
  // The loop after this call waits until the step has begun, so that Free meets a running worker
  // and not one still to start.
  probe->Update();
  while (!started) std::this_thread::yield();
  TComponent::Free(probe);
  EXPECT_TRUE(finished.load()) << "the worker had ended before the object went";
}

TEST_F(UpdateTest, TraceLinesOfCreationLoadingAndDestruction) {
  ResetTraceFile();
  owner_->SetName("Module");
  auto* probe = NewComponent<TQkComponent>(owner_.get());
  // Named only after creation, so the Create line can give just the owner and the class. The name
  // appears in the Loaded and Destroy lines.
  probe->SetName("Probe");
  probe->SetOption(TqkOption::qkUpdateOnLoad, false);
  probe->BeginLoading();
  probe->Loaded();
  TComponent::Free(probe);
  // Without owner or name the fields are empty but their tabs stay, which keeps the columns in
  // place.
  auto root = MakeComponent<TQkComponent>();
  root->SetOption(TqkOption::qkUpdateOnLoad, false);
  root->BeginLoading();
  root->Loaded();
  // Freed before the file is read, as the Destroy line is written at that point.
  root.reset();
  EXPECT_EQ(test::TempTree::read(TraceFileName()),
            "Create\tModule\tTQkComponent\r\n"
            "Loaded\tModule\tTQkComponent\tProbe\r\n"
            "Destroy\tTQkComponent\tProbe\r\n"
            "Create\t\tTQkComponent\r\n"
            "Loaded\t\tTQkComponent\t\r\n"
            "Destroy\tTQkComponent\t\r\n");
}

// --- TWebCommand

class WebCommandTest : public UpdateTest {};

TEST_F(WebCommandTest, FailedLoadingUpdateDeniesUntilRefresh) {
  auto& command = owner_->Create<Probe<TWebCommand>>("Cmd");
  command.step = [] { return false; };
  int fired = 0;
  command.OnUpdate.Bind([&](TComponent*) { ++fired; });
  command.BeginLoading();
  // The failed step still fires OnUpdate. The command then sets qkUpdateDenied and clears
  // qkUpdateOnGet, so that neither reading nor Update repeats the failure.
  command.Loaded();
  EXPECT_FALSE(command.IsUpdated());
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(command.HasOption(TqkOption::qkUpdateDenied));
  EXPECT_FALSE(command.HasOption(TqkOption::qkUpdateOnGet));

  EXPECT_FALSE(command.qkUpdated());
  EXPECT_FALSE(command.Update());
  EXPECT_EQ(command.steps, 1) << "denied: no more tries";

  command.step = [] { return true; };
  // Refresh gets past the denial, runs the step and, on success, restores both options to their
  // state before the failure.
  EXPECT_TRUE(command.Refresh());
  EXPECT_EQ(command.steps, 2);
  EXPECT_FALSE(command.HasOption(TqkOption::qkUpdateDenied));
  EXPECT_TRUE(command.HasOption(TqkOption::qkUpdateOnGet));
  EXPECT_TRUE(command.qkUpdated());
}

TEST_F(WebCommandTest, ExecuteClearsTheDenial) {
  auto& command = owner_->Create<Probe<TWebCommand>>("Cmd");
  command.step = [] { return false; };
  command.Update();
  ASSERT_TRUE(command.HasOption(TqkOption::qkUpdateDenied));
  // Execute lifts the denial even though the step would fail again.
  command.Execute();
  EXPECT_FALSE(command.HasOption(TqkOption::qkUpdateDenied));
}

TEST_F(WebCommandTest, RaisingStepBecomesFalseAndAnInfoLogLine) {
  auto& command = owner_->Create<Probe<TWebCommand>>("Cmd");
  command.step = []() -> bool { throw std::runtime_error("disk on fire"); };
  // Unlike a plain component, a command turns the exception into false and writes its text to the
  // information log. The line names the class TWebCommand although the object is a Probe of it.
  EXPECT_FALSE(command.Update());
  EXPECT_TRUE(command.HasOption(TqkOption::qkUpdateDenied));
  EXPECT_NE(test::InfoLogText().find(
                "\tCould not update component of class TWebCommand named Cmd.\r\ndisk on fire\r\n"),
            std::string::npos)
      << test::InfoLogText();
}

TEST_F(WebCommandTest, BlankIniFileBecomesTheAppIdHint) {
  auto& command = owner_->Create<Probe<TWebCommand>>("WebApp");
  // The one exception shown here that a command does not turn into false: it is replaced by
  // another whose text names the component and hints at the APPID.
  command.step = []() -> bool { throw EIniFileBlank("WebIni: Specified a blank file-name"); };
  try {
    command.Update();
    FAIL() << "no exception";
  } catch (const EIniFileBlank&) {
    FAIL() << "the blank-file exception must not pass unchanged";
  } catch (const Exception& e) {
    // The operating system's last error text follows; its wording is the system's.
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Ini file for WebApp not specified.\r\nYou may need to set your APPID.\r\n", 0),
              0u)
        << e.what();
  }
  // The denial is set even though Update left by an exception.
  EXPECT_TRUE(command.HasOption(TqkOption::qkUpdateDenied));
}

TEST_F(WebCommandTest, UpdateRegistersWithTheHubInformationAndFreeUnregisters) {
  // Has to exist before Update, which registers the command, and until Free, which takes it out
  // again.
  test::RecordingRegistry registry;
  auto* command = NewComponent<TWebCommand>(owner_.get());
  command->SetName("Reader");
  command->Update();
  EXPECT_EQ(registry.calls, (std::vector<std::string>{"+Reader=yes"}));
  // Freed by hand because owner_ would do so only after the test body, when the local registry is
  // already gone.
  TComponent::Free(command);
  EXPECT_EQ(registry.calls, (std::vector<std::string>{"+Reader=yes", "-Reader"}));
}

TEST_F(WebCommandTest, SetUpStepIsShownOnTheStatusDisplay) {
  ResetStatusDisplay();
  auto& command = owner_->Create<TWebCommand>("Writer");
  command.Update();
  // Texts of earlier tests may still be on their way; ours come in order.
  const auto shownThenClosed = [] {
    // Read anew on each poll. The search for the empty, closing message starts at the shown one,
    // so an empty message from before it does not count.
    const std::string log = test::InfoLogText();
    const size_t shown = log.find("WebMessage\tUpdating Writer\r\n");
    return shown != std::string::npos && log.find("WebMessage\t\r\n", shown) != std::string::npos;
  };
  EXPECT_TRUE(test::PumpUntil(shownThenClosed)) << test::InfoLogText();
  ResetStatusDisplay();
}

TEST_F(WebCommandTest, VersionIsPublishedReadOnlyAndNotStored) {
  auto& command = owner_->Create<TWebCommand>("Cmd");
  const PropertyInfo* version = command.ClassType().FindProperty("Version");
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(version->IsReadOnly());
  EXPECT_FALSE(version->IsStored(command));
  EXPECT_EQ(ReadProperty(command, "Version"), Value{std::string("Tralvo32v2.017")});
  EXPECT_EQ(command.CommandPrefix(), "www");
}

}  // namespace
}  // namespace tralvo
