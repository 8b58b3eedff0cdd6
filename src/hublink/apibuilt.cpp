/*
 * Parses a hub command line, applies it to the switches, the four lists or the statistics, and
 * answers a query with a status message. An incoming message goes through RunnerCommand, which
 * does nothing until a listener has been set. Queries and direct callers meet in SendStatus, where
 * the statistics lock guards the time of the last status, so that threads share one limit. The
 * bouncer list has its own path, because its line count and current position are kept beside it as
 * atomics. BuiltInWordName reads the defaults list on each call, so a replaced list takes effect
 * at once.
 */
#include "hublink/apibuilt.h"

#include <mutex>
#include <random>
#include <unistd.h>

#include "base/TextUtil.h"
#include "hublink/apicall.h"
#include "platform/Directories.h"
#include "platform/Paths.h"
#include "platform/ProcessId.h"

namespace tralvo {

template <>
const EnumInfo& EnumInfoOf<tWebRunnerCommands>() {
  // The order must match the enum, because BuiltInWordName uses the ordinal both to find the name
  // here and to index the random names: isaBrand is 4 in both.
  static const EnumInfo info{"isaReset",  "isaStatus", "isaLists", "isaEcho",     "isaBrand",
                             "isaExpand", "isaBounce", "isaRoute", "isaBrandDir", "isaSessionsDir"};
  return info;
}

namespace {

constexpr std::string_view kDefaultsText = "Brand=brand\nExpand=expand\nBounce=bounce";
constexpr std::string_view kLineBreak = "\r\n";

// Two random numbers below 65535 written one after the other.
std::string RandomWordName(std::mt19937& random) {
  // Both bounds are inclusive, so 65534 is the largest draw. The result has 2 to 10 digits: 12 and
  // 345 give "12345".
  std::uniform_int_distribution<uint32_t> below65535(0, 65534);
  const uint32_t first = below65535(random);
  return std::to_string(first) + std::to_string(below65535(random));
}

std::unique_ptr<TWebList> MakeList(TComponent* owner, const char* name) {
  return std::make_unique<TWebList>(owner, name);
}

}  // namespace

// The start stamp is copied once from the base class's statistics, so a later RESET command leaves
// it as it was.
TWebRunnerBuiltIns::TWebRunnerBuiltIns(TComponent* owner)
    : TWebRunnerCallStatistics(owner),
      bouncerList_(MakeList(this, "BouncerList")),
      expanderList_(MakeList(this, "ExpanderList")),
      redirectorList_(MakeList(this, "RedirectorList")),
      defaultsList_(MakeList(this, "DefaultsList")),
      startStamp_(std::to_string(Statistics().resetTime)) {
  defaultsList_->SetText(kDefaultsText);
  std::mt19937 random(std::random_device{}());
  for (std::string& name : randomWordNames_) name = RandomWordName(random);
}

TWebRunnerBuiltIns::~TWebRunnerBuiltIns() = default;

const ClassInfo& TWebRunnerBuiltIns::StaticClass() {
  using C = TWebRunnerBuiltIns;
  static const ClassInfo info =
      ClassBuilder<C>("TWebRunnerBuiltIns", &TWebRunnerCallStatistics::StaticClass())
          .Creator()
          .Property("BouncerList", &C::BouncerList, &C::SetBouncerList, {.stored = false})
          .Property("ExpanderList", &C::ExpanderList, &C::SetExpanderList, {.stored = false})
          .Property("RedirectorList", &C::RedirectorList, &C::SetRedirectorList, {.stored = false})
          .Property("DefaultsList", &C::DefaultsList, &C::SetDefaultsList, {.stored = false})
          .Build();
  return info;
}

void TWebRunnerBuiltIns::BeforeDestruction() {
  // Released here rather than by the member's destructor, so the listener is gone before the base
  // class's teardown and before the lists are destroyed.
  listener_.reset();
  TWebRunnerCallStatistics::BeforeDestruction();
}

void TWebRunnerBuiltIns::SetListener(std::unique_ptr<TMailBoxListenerThread> listener) {
  // A listener that was already held is destroyed by this assignment; passing null turns
  // RunnerCommand off.
  listener_ = std::move(listener);
}

void TWebRunnerBuiltIns::SetBouncerList(TWebList* list) {
  if (list != nullptr && list != bouncerList_.get()) AssignBouncerLines(*list);
}

void TWebRunnerBuiltIns::AssignBouncerLines(const TStringList& lines) {
  if (&lines != bouncerList_.get()) bouncerList_->Assign(lines);
  // The position is set back to -1 along with the new count, since an index into the old lines may
  // lie past the end of a shorter list.
  bounceCount_.exchange(bouncerList_->Count());
  bounceIndex_.exchange(-1);
}

void TWebRunnerBuiltIns::SetExpanderList(TWebList* list) {
  if (list != nullptr && list != expanderList_.get()) expanderList_->Assign(*list);
}

void TWebRunnerBuiltIns::SetRedirectorList(TWebList* list) {
  if (list != nullptr && list != redirectorList_.get()) redirectorList_->Assign(*list);
}

void TWebRunnerBuiltIns::SetDefaultsList(TWebList* list) {
  if (list != nullptr && list != defaultsList_.get()) defaultsList_->Assign(*list);
}

bool TWebRunnerBuiltIns::RunnerCommand(std::string_view message) {
  if (!listener_) return false;
  const size_t lineEnd = message.find(kLineBreak);
  // Only the first line is upper-cased; the body keeps its case for the lists. Without a line
  // break the whole message is the first line and the body is empty.
  const std::string firstLine = UpperCase(message.substr(0, lineEnd));
  const std::string_view body =
      lineEnd == std::string_view::npos ? std::string_view() : message.substr(lineEnd + 2);

  const std::string_view line = firstLine;
  const size_t firstBar = line.find('|');
  if (line.substr(0, firstBar).starts_with("MAIL")) return false;
  if (firstBar == std::string_view::npos) return false;
  const std::string_view rest = line.substr(firstBar + 1);
  const size_t secondBar = rest.find('|');
  std::string_view word = rest.substr(0, secondBar);
  // Everything after the second bar belongs to the argument, further bars included.
  const std::string_view argument =
      secondBar == std::string_view::npos ? std::string_view() : rest.substr(secondBar + 1);
  // "X|/BOUNCE" gives the word BOUNCE with on false. Words that are not switches lose the slash
  // too and ignore it.
  const bool on = !word.starts_with('/');
  if (!on) word.remove_prefix(1);

  if (word == "DEBUG") {
    SetDebug(on);
  } else if (word == "BOUNCE") {
    bounceFlag_ = on;
  } else if (word == "PREFIX") {
    prefixFlag_ = on;
  } else if (word == "QUERY") {
    QueryReply(argument);
  } else if (word == "RESET") {
    ResetStatistics();
  } else if (word == "DEFAULTSLIST") {
    defaultsList_->SetText(body);
  } else if (word == "EXPANDERLIST") {
    expanderList_->SetText(body);
  } else if (word == "REDIRECTORLIST") {
    redirectorList_->SetText(body);
  } else if (word == "BOUNCERLIST") {
    // Goes through a temporary list so that AssignBouncerLines also renews the count and the
    // position, which the other three lists do not have.
    TWebList lines;
    lines.SetText(body);
    AssignBouncerLines(lines);
  } else {
    return false;
  }
  return true;
}

bool TWebRunnerBuiltIns::QueryReply(std::string_view target) {
  const std::string extra =
      "QUERYINFO\r\n" + StatisticsReport() + "\r\nBounce=" + (bounceFlag_ ? "TRUE" : "FALSE");
  // The empty target is replaced here because SendStatus would send it to the hub instead.
  return SendStatus(target.empty() ? std::string_view(kAdminMailslot) : target, extra);
}

const std::string& TWebRunnerBuiltIns::ProgramTag() {
  static const std::string tag = UpperCase(ChangeFileExt(ExtractFileName(ProgramPath()), ""));
  return tag;
}

std::string TWebRunnerBuiltIns::WindowHandleText() {
  return std::to_string(CurrentProcessId());
}

std::string TWebRunnerBuiltIns::StatusMessage(std::string_view extra) const {
  std::string text = "CMD|" + ProgramTag() + "|" + WindowHandleText() + "|" + StatusAppId() + "|" +
                     StatisticsSummary() + "\r\n";
  text.append(extra);
  return text;
}

uint32_t TWebRunnerBuiltIns::NextStatusTime() const {
  std::lock_guard lock(StatisticsLock());
  // Before the first status the answer is the current time, meaning that one may go out at once.
  return statusSent_ ? lastStatusTime_ + IdleInterval() : Now();
}

bool TWebRunnerBuiltIns::SendStatus(std::string_view target, std::string_view extra) {
  std::string text;
  {
    std::lock_guard lock(StatisticsLock());
    // Unsigned subtraction stays right across the wrap: last 4294967000 and now 704 give 1000
    // elapsed.
    const uint32_t now = Now();
    // Elapsed time rather than "now < next", so a wrap of the counter does
    // not hold the status back.
    if (statusSent_ && now - lastStatusTime_ < IdleInterval()) return false;
    // The interval is claimed before the write, so a second thread is held back meanwhile, and a
    // failed write uses the interval up as well.
    statusSent_ = true;
    lastStatusTime_ = now;
    text = StatusMessage(extra);
  }
  // Written outside the lock: a missing reader costs retries, and a call
  // must not wait for them.
  return WriteSlotOrHub(target, text);
}

std::string TWebRunnerBuiltIns::BuiltInWordName(tWebRunnerCommands word) const {
  if (word == tWebRunnerCommands::isaBrandDir) return {};
  const int ordinal = static_cast<int>(word);
  // Cutting three characters drops "isa", so each name in the enum table must begin with it.
  const std::string name = EnumInfoOf<tWebRunnerCommands>().NameOf(ordinal).substr(3);
  std::string value = defaultsList_->ValueOf(name);
  return value.empty() ? randomWordNames_[ordinal] : value;
}

}  // namespace tralvo
