// The first layers of every framework component:
//   TComponentExtended  trace lines of creation, loading and destruction;
//                       the "Help" and "Properties" verbs
//   TqkUpdate           the update life cycle (Update, UnUpdate, Refresh,
//                       qkUpdated) and the options qkOptions
//   TQkComponent        the published update state and events; the
//                       "Update" and "Refresh" verbs
// Main thread only, except that a component with qkUpdateByThread runs its
// update on its own worker thread (TQkUpdater). Such a component is freed
// through TComponent::Free (or its owner), which waits for the worker while
// the object is whole; its DoUpdate must not wait for the main thread
// (Synchronize), since the main thread may be the one waiting for it.
//
// Verbs. Each class puts its own verbs in front of its parent's: a class
// overrides VerbCount/VerbText/RunVerb, answers indexes below its own count
// itself and hands the rest, less its own count, to its parent.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/Event.h"
#include "base/TComponent.h"
#include "base/Value.h"

namespace tralvo {

enum class TqkOption {
  qkUpdateOnLoad,    // update when loading has finished
  qkUpdateOnGet,     // update when the updated state is read
  qkUpdateDenied,    // a failed update stops automatic updates until Refresh
  qkYieldTime,       // process pending desktop messages before answering
  qkStatusPanel,     // link the owner's first status bar automatically
  qkQuiet,           // show no status texts
  qkUpdateByThread,  // run the update on a worker thread
  qkHideFromMenu,    // not listed in the "&Components" menu
};
using TqkOptions = SetOf<TqkOption>;

template <>
const EnumInfo& EnumInfoOf<TqkOption>();

class TComponentExtended : public TComponent {
 public:
  explicit TComponentExtended(TComponent* owner);
  ~TComponentExtended() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  void AfterConstruction() override;  // "Create" trace line
  void BeforeDestruction() override;  // "Destroy" trace line
  void Loaded() override;             // "Loaded" trace line

  // Verbs: "caption|picture|help keyword".
  virtual int VerbCount() const;
  virtual std::string VerbText(int index) const;
  // Out-of-range indexes do nothing.
  virtual void RunVerb(int index);
  // The first verb whose caption equals `caption` ignoring case, else -1.
  int FindVerb(std::string_view caption) const;
  // Runs FindVerb's verb when there is one; returns its index or -1.
  int RunVerbByName(std::string_view caption);

  // Help by class name: opens the topic class name + " Class" when the
  // application has a help file.
  virtual void Help();
  void ShowProperties();

 private:
  void WriteDestroyLine();
  const ClassInfo* tracedClass_ = nullptr;  // the complete class, for the destroy line
  bool destroyTraced_ = false;
};

class TQkUpdater;

class TqkUpdate : public TComponentExtended {
 public:
  // Starts with [qkUpdateOnLoad, qkUpdateOnGet], plus qkStatusPanel unless
  // the owner is a data module.
  explicit TqkUpdate(TComponent* owner);
  ~TqkUpdate() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Runs the set-up step DoUpdate once and remembers whether it succeeded:
  //  1. true at once when the platform marks the component as being updated,
  //     or it is updating or updated (classes may show a text first);
  //  2. with qkUpdateByThread, false while the work is handed to the worker;
  //  3..6. updating, busy pointer, DoUpdate, restore (also when it raises:
  //     the exception then propagates), updated on success;
  //  7. OnUpdate, also after a failure; 8. DoUpdate's result.
  virtual bool Update() { return RunUpdate() == UpdateResult::Succeeded; }
  // The class's set-up step; the base succeeds.
  virtual bool DoUpdate() { return true; }
  // Clears the updated state, then fires OnUnUpdate.
  virtual void UnUpdate();
  // True while this component or its owner is destroyed or the platform
  // updates it; false while updating; else clears the update state and Updates.
  virtual bool Refresh();

  // Reading may update (qkUpdateOnGet) and yield (qkYieldTime).
  bool qkUpdated();
  // False: UnUpdate. True: Update unless updating or updated.
  void SetqkUpdated(bool updated);
  // True when updated or updating; then also clears qkUpdateDenied.
  bool IsUpdatedOrUpdating();

  TqkOptions qkOptions() const { return TqkOptions::FromBits(options_.load()); }
  void SetqkOptions(TqkOptions options) { options_.store(options.Bits()); }
  bool HasOption(TqkOption option) const { return qkOptions().Has(option); }
  void SetOption(TqkOption option, bool on);

  bool IsUpdated() const { return updated_.load(); }
  bool IsUpdating() const { return updating_.load(); }
  // True while the update started by the end of loading runs.
  bool IsLoadingUpdate() const { return loadingUpdate_.load(); }
  // True while a worker thread has the update in hand.
  bool IsUpdatePending() const;

  // End of loading: trace line, clears qkUpdateDenied, then Update with the
  // loading-update flag when qkUpdateOnLoad is set (not while the platform
  // updates the component, not in design mode).
  void Loaded() override;
  // Waits for a running worker while the object is whole.
  void BeforeDestruction() override;

 protected:
  enum class UpdateResult { Failed, Succeeded, HandedOver };
  // The whole of Update; HandedOver when step 2 left the work to the worker
  // (or the component goes), which is no failure.
  UpdateResult RunUpdate();
  // Steps 3 to 6 of Update. Classes wrap it with their texts.
  virtual bool RunUpdateSteps();
  // Step 1's answer for a component that is already updated.
  virtual bool AnswerUpdated() { return true; }
  virtual void FireOnUpdate() {}
  virtual void FireOnUnUpdate() {}
  // True while this component or its owner is being destroyed.
  bool IsGoing() const;
  // Processes pending desktop messages with qkYieldTime (main thread only).
  void YieldTime();
  // Runs fn on the main thread: now when called there, else queued; a queued
  // call is dropped when the component has gone by then.
  void RunOnMainThread(std::function<void()> fn);

 private:
  friend class TQkUpdater;
  // Step 2: true when this thread may go on with the update.
  bool ClaimUpdateThread();
  void JoinUpdater();

  std::atomic<uint64_t> options_;
  std::atomic<bool> updating_{false};
  std::atomic<bool> updated_{false};
  std::atomic<bool> loadingUpdate_{false};
  std::mutex updaterMutex_;  // guards updater_ and stopping_
  std::unique_ptr<TQkUpdater> updater_;
  bool stopping_ = false;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// The worker thread of a component with qkUpdateByThread: its run step calls
// the component's Update; when it ends it no longer counts as the
// component's worker. Exceptions end at the thread's edge (info log).
class TQkUpdater {
 public:
  explicit TQkUpdater(TqkUpdate& component);
  ~TQkUpdater();  // joins
  TQkUpdater(const TQkUpdater&) = delete;
  TQkUpdater& operator=(const TQkUpdater&) = delete;

  bool Finished() const { return finished_.load(); }
  bool Running() const { return running_.load(); }
  void MarkRunning() { running_.store(true); }
  bool IsWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  void Join();

 private:
  void Run();
  TqkUpdate& component_;
  std::atomic<bool> running_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

class TQkComponent : public TqkUpdate {
 public:
  using TqkUpdate::TqkUpdate;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  Event<TComponent*> OnUpdate;
  Event<TComponent*> OnUnUpdate;

  int VerbCount() const override;
  std::string VerbText(int index) const override;
  void RunVerb(int index) override;

 protected:
  void FireOnUpdate() override { OnUpdate(this); }
  void FireOnUnUpdate() override { OnUnUpdate(this); }

 private:
  // The published getter: reading the property may run the update.
  bool PublishedUpdated() const { return const_cast<TQkComponent*>(this)->qkUpdated(); }
};

}  // namespace tralvo
