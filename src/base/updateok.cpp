/*
 * Traces the life of components and runs their updates, either on the calling thread or on one
 * worker thread per component. RunUpdate decides between answering, handing over and working; the
 * work itself is DoUpdate, bracketed by RunUpdateSteps. The atomics updating_, updated_ and
 * loadingUpdate_ carry the state between threads, while updaterMutex_ guards the worker pointer
 * and stopping_. Destruction first invalidates calls queued for the main thread and then joins the
 * worker, so neither reaches a component that is gone.
 */
#include "base/updateok.h"

#include <array>

#include "base/ClassCast.h"
#include "base/DesktopServices.h"
#include "base/InfoLog.h"
#include "base/TDataModule.h"
#include "base/TextUtil.h"
#include "base/TraceFile.h"
#include "platform/TApplication.h"

namespace tralvo {

template <>
const EnumInfo& EnumInfoOf<TqkOption>() {
  // The order must follow the enumerators, since a name's position is its ordinal and its bit in
  // the option set.
  static const EnumInfo info{"qkUpdateOnLoad",   "qkUpdateOnGet", "qkUpdateDenied",
                             "qkYieldTime",      "qkStatusPanel", "qkQuiet",
                             "qkUpdateByThread", "qkHideFromMenu"};
  return info;
}

namespace {

// "Update|4|_UPDATE" gives "Update"; a text without "|" is returned whole.
std::string_view VerbCaption(std::string_view verb) {
  return verb.substr(0, verb.find('|'));
}

std::string OwnerName(const TComponent& component) {
  return component.Owner() != nullptr ? component.Owner()->Name() : std::string();
}

constexpr std::array<std::string_view, 2> kExtendedVerbs = {"Help|0|_HELP",
                                                            "Properties|1|_PROPERTIES"};
constexpr std::array<std::string_view, 2> kQkVerbs = {"Update|4|_UPDATE", "Refresh|2|_REFRESH"};

}  // namespace

// --- TComponentExtended

TComponentExtended::TComponentExtended(TComponent* owner) : TComponent(owner) {}

TComponentExtended::~TComponentExtended() {
  // A component that was never freed through Free (a member, a stack object).
  WriteDestroyLine();
}

const ClassInfo& TComponentExtended::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TComponentExtended>("TComponentExtended", &TComponent::StaticClass()).Build();
  return info;
}

void TComponentExtended::AfterConstruction() {
  TComponent::AfterConstruction();
  // Kept for the destructor, where the virtual ClassType no longer reaches the derived class.
  tracedClass_ = &ClassType();
  WriteTraceLine("Create\t" + OwnerName(*this) + "\t" + ClassName());
}

void TComponentExtended::BeforeDestruction() {
  TComponent::BeforeDestruction();
  WriteDestroyLine();
}

void TComponentExtended::WriteDestroyLine() {
  // Writes at most one line per component, whether BeforeDestruction or the destructor comes
  // first. Without AfterConstruction there was no Create line, and then no Destroy line follows
  // either.
  if (destroyTraced_ || tracedClass_ == nullptr) return;
  destroyTraced_ = true;
  WriteTraceLine("Destroy\t" + tracedClass_->Name() + "\t" + Name());
}

void TComponentExtended::Loaded() {
  // Put together in one allocation: every session load traces this line.
  static const std::string noOwner;
  const std::string& owner = Owner() != nullptr ? Owner()->Name() : noOwner;
  constexpr std::string_view kPrefix = "Loaded\t";
  std::string line;
  // The 2 stands for the two tabs between owner, class and name; the prefix brings its own.
  line.reserve(kPrefix.size() + owner.size() + ClassName().size() + Name().size() + 2);
  line.append(kPrefix).append(owner).append(1, '\t').append(ClassName()).append(1, '\t');
  line.append(Name());
  WriteTraceLine(line);
  TComponent::Loaded();
}

int TComponentExtended::VerbCount() const {
  return static_cast<int>(kExtendedVerbs.size());
}

std::string TComponentExtended::VerbText(int index) const {
  if (index < 0 || index >= VerbCount()) return {};
  return std::string(kExtendedVerbs[index]);
}

void TComponentExtended::RunVerb(int index) {
  if (index == 0) Help();
  if (index == 1) ShowProperties();
}

// Asks the virtual VerbCount and VerbText, so verbs of derived classes are found too, and before
// inherited ones of the same caption. On a TqkAction "help" gives 3, after Test, Update and
// Refresh.
int TComponentExtended::FindVerb(std::string_view caption) const {
  const int count = VerbCount();
  for (int i = 0; i < count; ++i)
    if (SameText(VerbCaption(VerbText(i)), caption)) return i;
  return -1;
}

// Returns the index that ran, or -1 when no verb has that caption and nothing was done.
int TComponentExtended::RunVerbByName(std::string_view caption) {
  const int index = FindVerb(caption);
  if (index >= 0) RunVerb(index);
  return index;
}

void TComponentExtended::Help() {
  TDesktopServices& desktop = DesktopServices();
  if (!desktop.HelpFile().empty()) desktop.ShowHelpTopic(ClassName() + " Class");
}

void TComponentExtended::ShowProperties() {
  DesktopServices().ShowPropertyInspector(*this);
}

// --- TqkUpdate

namespace {
TqkOptions DefaultOptions(const TComponent* owner) {
  TqkOptions options{TqkOption::qkUpdateOnLoad, TqkOption::qkUpdateOnGet};
  if (ClassCast<const TDataModule>(owner) == nullptr) options.Include(TqkOption::qkStatusPanel);
  return options;
}
}  // namespace

TqkUpdate::TqkUpdate(TComponent* owner)
    : TComponentExtended(owner), options_(DefaultOptions(owner).Bits()) {}

// For a component destroyed without BeforeDestruction; after an earlier call both steps find
// nothing left to do.
TqkUpdate::~TqkUpdate() {
  alive_->store(false);
  JoinUpdater();
}

const ClassInfo& TqkUpdate::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TqkUpdate>("TqkUpdate", &TComponentExtended::StaticClass()).Build();
  return info;
}

// Options may change on several threads at once. A failed exchange reloads bits, and the change is
// applied again to the fresh value, so no other thread's change is lost.
void TqkUpdate::SetOption(TqkOption option, bool on) {
  uint64_t bits = options_.load();
  while (!options_.compare_exchange_weak(bits, TqkOptions::FromBits(bits).Set(option, on).Bits())) {
  }
}

bool TqkUpdate::IsGoing() const {
  return IsDestroying() || (Owner() != nullptr && Owner()->IsDestroying());
}

void TqkUpdate::YieldTime() {
  if (!HasOption(TqkOption::qkYieldTime)) return;
  TApplication& application = TApplication::Instance();
  if (application.IsMainThread()) application.ProcessMessages();
}

// Runs fn at once on the main thread; from any other thread it is queued and the caller does not
// wait, so fn must own the data it uses. The closure shares the alive_ flag, which outlives the
// component, and drops the call once that is false.
void TqkUpdate::RunOnMainThread(std::function<void()> fn) {
  TApplication& application = TApplication::Instance();
  if (application.IsMainThread()) {
    fn();
    return;
  }
  application.Queue([alive = alive_, fn = std::move(fn)] {
    if (alive->load()) fn();
  });
}

bool TqkUpdate::IsUpdatePending() const {
  // Held so that the worker cannot be replaced or taken away between the null test and the
  // question to it.
  std::lock_guard lock(const_cast<std::mutex&>(updaterMutex_));
  return updater_ != nullptr && !updater_->Finished();
}

// True only for the worker's own first pass, which then does the update. Any other caller gets
// false, having started a worker if there was none or the last one had finished.
bool TqkUpdate::ClaimUpdateThread() {
  std::unique_ptr<TQkUpdater> finished;  // joined outside the lock
  std::lock_guard lock(updaterMutex_);
  if (updater_ != nullptr && updater_->Finished()) finished = std::move(updater_);
  if (updater_ == nullptr) {
    if (stopping_ || IsGoing()) return false;
    TApplication::Instance();  // the main thread is bound before any worker runs
    // The new thread may ask for its claim at once, but waits for the mutex until updater_ is
    // assigned.
    updater_ = std::make_unique<TQkUpdater>(*this);
    return false;
  }
  // Only the worker itself goes on; every other caller leaves it the work.
  if (updater_->Running() || !updater_->IsWorkerThread()) return false;
  // From now on a nested claim by the worker gets false as well, so it does not start the work
  // twice.
  updater_->MarkRunning();
  return true;
}

void TqkUpdate::JoinUpdater() {
  std::unique_ptr<TQkUpdater> updater;
  {
    std::lock_guard lock(updaterMutex_);
    stopping_ = true;  // no new worker for a component that goes
    updater = std::move(updater_);
  }
  // Joined after the lock is released: the worker may be waiting for the same mutex in
  // ClaimUpdateThread, and holding it here would block both for good.
  if (updater != nullptr) updater->Join();
}

// An update that is done or under way is only answered, without running the steps or firing
// OnUpdate. HandedOver says nothing about success, which is not yet known. After the steps the
// event fires for a failed result too, but not when DoUpdate throws.
TqkUpdate::UpdateResult TqkUpdate::RunUpdate() {
  if (IsBeingUpdated() || updating_.load() || updated_.load())
    return AnswerUpdated() ? UpdateResult::Succeeded : UpdateResult::Failed;
  if (HasOption(TqkOption::qkUpdateByThread) && !ClaimUpdateThread())
    return UpdateResult::HandedOver;
  const bool result = RunUpdateSteps();
  FireOnUpdate();
  return result ? UpdateResult::Succeeded : UpdateResult::Failed;
}

bool TqkUpdate::RunUpdateSteps() {
  TApplication& application = TApplication::Instance();
  // The busy pointer is shown only for work that holds up the main thread; a worker leaves it
  // alone.
  const bool onMainThread = application.IsMainThread();
  // Restores pointer and state on every way out.
  struct Busy {
    TqkUpdate& self;
    bool pointer;
    Busy(TqkUpdate& s, bool p) : self(s), pointer(p) {
      self.updating_.store(true);
      if (pointer) DesktopServices().SetBusyPointer(true);
    }
    ~Busy() {
      if (pointer) DesktopServices().SetBusyPointer(false);
      self.updating_.store(false);
    }
  };
  bool result = false;
  {
    Busy busy(*this, onMainThread);
    result = DoUpdate();
  }
  // Not reached when DoUpdate throws, so the component stays not updated and a later call can try
  // again.
  if (result) updated_.store(true);
  return result;
}

void TqkUpdate::UnUpdate() {
  updated_.store(false);
  FireOnUnUpdate();
}

// Clears the finished mark so that RunUpdate works again instead of just answering. A component on
// its way out, or being updated, counts as done; a running update gives false and is left to
// finish.
bool TqkUpdate::Refresh() {
  if (IsGoing()) return true;
  if (updating_.load()) return false;
  if (IsBeingUpdated()) return true;
  updating_.store(false);
  updated_.store(false);
  loadingUpdate_.store(false);
  return Update();
}

bool TqkUpdate::qkUpdated() {
  if (IsGoing() || IsBeingUpdated()) return true;
  YieldTime();
  if (HasOption(TqkOption::qkUpdateOnGet)) Update();
  // Read anew rather than taken from Update: when the work went to a worker, this can still be
  // false.
  return updated_.load();
}

void TqkUpdate::SetqkUpdated(bool updated) {
  if (!updated) {
    UnUpdate();
    return;
  }
  if (!updating_.load() && !updated_.load()) Update();
}

// More than a question: a yes also lifts qkUpdateDenied.
bool TqkUpdate::IsUpdatedOrUpdating() {
  if (!updated_.load() && !updating_.load()) return false;
  SetOption(TqkOption::qkUpdateDenied, false);
  return true;
}

void TqkUpdate::Loaded() {
  SetOption(TqkOption::qkUpdateDenied, false);
  TComponentExtended::Loaded();
  if (IsBeingUpdated() || IsDesigning() || !HasOption(TqkOption::qkUpdateOnLoad)) return;
  // Clears the flag on every way out, also when Update throws.
  struct LoadingUpdate {
    std::atomic<bool>& flag;
    explicit LoadingUpdate(std::atomic<bool>& f) : flag(f) { flag.store(true); }
    ~LoadingUpdate() { flag.store(false); }
  } loading(loadingUpdate_);
  Update();
}

// Joins while the derived parts still exist, since the worker may be inside their DoUpdate. The
// flag goes down first, so calls already queued for the main thread are dropped.
void TqkUpdate::BeforeDestruction() {
  TComponentExtended::BeforeDestruction();
  alive_->store(false);
  JoinUpdater();
}

// --- TQkUpdater

TQkUpdater::TQkUpdater(TqkUpdate& component) : component_(component), thread_([this] { Run(); }) {}

TQkUpdater::~TQkUpdater() {
  Join();
}

void TQkUpdater::Join() {
  // A thread cannot join itself, so the worker passes through. After the first join the thread is
  // no longer joinable, which makes repeated calls harmless.
  if (thread_.joinable() && !IsWorkerThread()) thread_.join();
}

void TQkUpdater::Run() {
  // An exception leaving a thread's function would end the process, so it goes to the log instead.
  try {
    component_.Update();
  } catch (const std::exception& e) {
    WriteInfoLog("Update of " + component_.Name() + " on its thread failed: " + e.what());
  } catch (...) {
    WriteInfoLog("Update of " + component_.Name() + " on its thread failed");
  }
  running_.store(false);
  // Set last: from here on ClaimUpdateThread may take this object out and destroy it, which still
  // waits for the thread to end.
  finished_.store(true);
}

// --- TQkComponent

const ClassInfo& TQkComponent::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TQkComponent>("TQkComponent", &TqkUpdate::StaticClass())
          .Creator()
          .Property<bool, bool>("qkUpdated", &TQkComponent::PublishedUpdated,
                                &TQkComponent::SetqkUpdated, {.stored = false})
          .EventProperty("OnUpdate", &TQkComponent::OnUpdate)
          .EventProperty("OnUnUpdate", &TQkComponent::OnUnUpdate)
          .Build();
  return info;
}

int TQkComponent::VerbCount() const {
  return static_cast<int>(kQkVerbs.size()) + TqkUpdate::VerbCount();
}

// Own verbs come first: index 2 becomes 0 of the inherited list, "Help". RunVerb uses the same
// shift.
std::string TQkComponent::VerbText(int index) const {
  const int own = static_cast<int>(kQkVerbs.size());
  if (index >= 0 && index < own) return std::string(kQkVerbs[index]);
  return TqkUpdate::VerbText(index - own);
}

void TQkComponent::RunVerb(int index) {
  const int own = static_cast<int>(kQkVerbs.size());
  if (index == 0)
    Update();
  else if (index == 1)
    Refresh();
  else
    TqkUpdate::RunVerb(index - own);
}

}  // namespace tralvo
