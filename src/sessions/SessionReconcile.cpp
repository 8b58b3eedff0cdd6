// The merge of a session object with the request: the session update.
#include <cmath>
#include <string>
#include <unordered_set>

#include "base/TextUtil.h"
#include "components/weblink.h"
#include "hubinfo/WebInfoU.h"
#include "server/cgiserv.h"
#include "sessions/SessionClock.h"
#include "sessions/websess.h"
#include "sessions/webvars.h"

namespace tralvo {

namespace {

// Removes every item equal to word (ignoring case) from a comma list;
// true when there was one.
bool RemoveCommandWord(std::string& list, std::string_view word) {
  std::string kept = WithoutCommaElement(list, word);
  if (kept.size() == list.size()) return false;
  list = std::move(kept);
  return true;
}

// Whether the lines of list have the names of names, in order. A name
// holds no "=", so a line that begins with one and then "=" has it.
bool HasNames(const TWebStringList& list, const std::vector<std::string>& names) {
  const std::vector<TStringEntry>& lines = list.Entries();
  if (lines.size() != names.size()) return false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i].text;
    const std::string& name = names[i];
    if (!line.starts_with(name) || (line.size() != name.size() && line[name.size()] != '='))
      return false;
  }
  return true;
}

// The names of the lines of a list (each up to its first "="), and whether
// no two are the same (ignoring case).
struct LineNames {
  std::vector<std::string> names;
  bool distinct = false;
};

// The names of list's lines. A list takes a new version with every change,
// so they are kept for the list and version they were found for. The
// registry they are asked of takes a new version whenever a state changes,
// its names mostly stay: they also stand while every line still has them.
const LineNames& NamesOfLines(const TWebStringList& list) {
  thread_local const TWebStringList* knownList = nullptr;
  thread_local uint64_t knownVersion = 0;
  thread_local bool answered = false;
  thread_local LineNames known;
  if (knownList == &list && knownVersion == list.Version()) return known;
  if (!answered || !HasNames(list, known.names)) {
    answered = false;
    known.names.clear();
    std::unordered_set<std::string> seen;
    bool distinct = true;
    for (int i = 0; i < list.Count(); ++i) {
      const std::string_view name = list.NameAt(i);
      known.names.emplace_back(name);
      if (!distinct) continue;
      std::string folded(name);
      for (char& c : folded) c = UpCase(c);
      distinct = seen.insert(std::move(folded)).second;
    }
    known.distinct = distinct;
    answered = true;
  }
  knownList = &list;
  knownVersion = list.Version();
  return known;
}

// ValueOf(name) on states for the entries of actions, taken in order.
// States are filed from the same registry, so they mostly stand in step
// with it: while every line so far has the name of the registry's line at
// its position and the registry's names are distinct, the line at the
// current position is the first of its name, which is what ValueOf finds.
class StatesInStep {
 public:
  StatesInStep(const TWebStateList& actions, const TWebStateList& states)
      : actionNames_(NamesOfLines(actions)),
        states_(states),
        inStep_(!states.Sorted() && !states.StoreHashValue() && actionNames_.distinct) {}

  // The state for the entry at position (visited in increasing order): a
  // view of the state's line, or of *found when it had to be looked up.
  std::string_view ValueFor(int position, std::string_view name, std::string& found) {
    const std::vector<TStringEntry>& stateLines = states_.Entries();
    for (; inStep_ && next_ <= position; ++next_) {
      inStep_ = static_cast<size_t>(next_) < stateLines.size();
      if (!inStep_) break;
      stateLine_ = stateLines[static_cast<size_t>(next_)].text;
      actionName_ = actionNames_.names[static_cast<size_t>(next_)];
      // The lines were mostly collected from the registry: a line that
      // begins with the registry's name and "=" has that name, with no
      // search for the "=" and no folding of case.
      const size_t length = actionName_.size();
      if (stateLine_.starts_with(actionName_) &&
          (stateLine_.size() == length || stateLine_[length] == '=')) {
        stateName_ = stateLine_.substr(0, length);
        continue;
      }
      stateName_ = NameOfLine(stateLine_);
      inStep_ = SameText(stateName_, actionName_);
    }
    // In step, the state's name stands for the registry's at this position
    // (which is the action's own name, unless the registry lags a rename).
    if (inStep_ && position == next_ - 1 &&
        (actionName_ == name ||
         (name.find('=') == std::string_view::npos && SameText(stateName_, name)))) {
      if (stateLine_.size() == stateName_.size()) return {};
      return stateLine_.substr(stateName_.size() + 1);
    }
    found = states_.ValueOf(name);
    return found;
  }

 private:
  // Of the registry's lines, which nothing changes meanwhile.
  const LineNames& actionNames_;
  const TWebStateList& states_;
  bool inStep_;
  int next_ = 0;
  // Of the lines at next_ - 1.
  std::string_view stateLine_;
  std::string_view stateName_;
  std::string_view actionName_;
};

// The page component with saved state filed as a registry entry's object.
TWebAction* ActionOf(intptr_t object) {
  return ClassCast<TWebAction>(reinterpret_cast<TComponent*>(object));
}

}  // namespace

bool TWebBasicSession::DoUpdate() {
  TWebSessionApp* app = SessionApp();
  if (app == nullptr || SessionNumber() == 0 || IsStreaming()) return true;
  if (!app->IsUpdated() || app->BypassReconcileSession() || app->SessionMergeDeferred())
    return true;
  ReconcileWithRequest(*app);
  return true;
}

void TWebBasicSession::MergeTextAreas(const TWebListCollection& posted) {
  for (int i = 0; i < posted.Count(); ++i) {
    const TWebListCollectionItem& area = posted.Items(i);
    const int index = textAreas_->IndexOfName(area.Name());
    TWebListCollectionItem& item =
        index >= 0 ? textAreas_->Items(index) : textAreas_->Add(area.Name());
    item.List().Assign(area.List());
  }
}

void TWebBasicSession::MergeCheckBoxes(TWebSessionApp& app, TWebStoreList& formLiterals) {
  std::string command = app.RequestCommand();
  bool process = RemoveCommandWord(command, "CKB");
  process = RemoveCommandWord(command, ".CKB") || process;
  bool keep = RemoveCommandWord(command, "KEEPCKB");
  keep = RemoveCommandWord(command, ".KEEPCKB") || keep;
  app.SetRequestCommand(command);
  // A form posted with CKB settles its boxes; any other request drops the
  // boxes of the last page, unless KEEPCKB carries them over.
  bool clearPending = !keep;
  app.ProcessCheckBoxesHook(process, clearPending);
  if (process) {
    pending_->ResolveCheckboxes(formLiterals);
    checked_->MergeValues(*pending_);
    checked_->RemoveUnchecked(*literals_);
    pending_->RemoveUnchecked(*literals_);
  }
  if (clearPending) pending_->Clear();
}

void TWebBasicSession::ApplySavedStates(TWebSessionApp& app) {
  const TWebBasicSession* source = this;
  if (savedStates_->Empty()) {
    if (TKwSession* templateSession = app.TemplateSession()) {
      if (templateSession->SavedStates()->Empty()) templateSession->TakeInitialSavedStates();
      source = templateSession;
    }
  }
  auto* info = ClassCast<TWebInfo>(HubInfo());
  if (info == nullptr) return;
  const TWebStateList* actions = info->OpenActions();
  StatesInStep states(*actions, *source->SavedStates());
  const std::vector<TStringEntry>& entries = actions->Entries();
  std::string found;
  for (size_t i = 0; i < entries.size(); ++i)
    if (TWebAction* action = ActionOf(entries[i].object))
      action->AssignSaveState(states.ValueFor(static_cast<int>(i), action->Name(), found));
}

// Folds posted groups base_1, base_2 ... into base. Only the group
// members among the pending lines take part: a plain box's pending line
// names a literal of its own name when it was posted, and settling it here
// would keep the box from ever being checked.
void TWebBasicSession::MergeNumberedBoxes() {
  TWebValueList members;
  for (int i = 0; i < pending_->Count(); ++i)
    if (pending_->NameAt(i).find('_') != std::string_view::npos) members.Add((*pending_)[i]);
  literals_->MergeNumberedValues(members);
  for (int i = pending_->Count() - 1; i >= 0; --i) {
    const std::string_view name = pending_->NameAt(i);
    if (name.find('_') != std::string_view::npos && members.IndexOfName(name) < 0)
      pending_->Delete(i);
  }
}

void TWebBasicSession::ReconcileWithRequest(TWebSessionApp& app) {
  if (TWebServerCustom* server = app.CurrentServer()) {
    MergeTextAreas(*server->TextAreas());
    TWebIniList& formLiterals = *server->FormLiterals();
    formLiterals.MergeDuplicateNames();
    server->dbFields()->MoveMarkedEntries(formLiterals, '@');
    literals_->MergeValues(formLiterals);
    MergeNumberedBoxes();
    MergeCheckBoxes(app, formLiterals);
  }
  ApplySavedStates(app);
}

void TKwSession::ReconcileWithRequest(TWebSessionApp& app) {
  TWebBasicSession::ReconcileWithRequest(app);
  const DateTime now = SessionNow();
  double intervalDays = lastActivated_.days != 0 ? now.days - lastActivated_.days : 0;
  if (intervalDays >= 1.0 || intervalDays < 0) intervalDays = 0;
  const double intervalMs = std::floor(intervalDays * kMillisecondsPerDay + 0.5);
  app.SetSessionInactive(static_cast<int>(intervalMs));
  if (intervalMs > 0) averageInterval_ = 0.28 * intervalMs + 0.72 * averageInterval_;
  lastActivated_ = now;
  // A new input name leaves the reader to be updated on first use; asking
  // qkUpdated brings it up to date, so the first request's address is kept.
  if (pageCount_ == 0)
    if (TWebServerCustom* server = app.CurrentServer(); server != nullptr && server->qkUpdated()) {
      sessionReferer_ = server->CGIReferer();
      sessionRemoteAddress_ = server->CGIRemoteAddress();
    }
}

}  // namespace tralvo
