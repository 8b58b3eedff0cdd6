/*
 * Builds the class records of the hub information's lists and looks up comma-separated fields in
 * the setup and server lines. TWebServerList's lookups meet in ServerField, which picks the line
 * and lets CommaField cut out one field. The URL methods join those fields as they stand, so the
 * slashes must already be in the values.
 */
#include "hubinfo/WebCList.h"

#include "hubinfo/WebInfoU.h"

namespace tralvo {

// Cuts one field off the front per step, so field 1 of "a,b,c" first leaves "b,c" and then gives
// "b". Quotes have no meaning here, and a missing field looks the same as an empty one.
std::string CommaField(std::string_view value, int field) {
  for (int i = 0; i < field; ++i) {
    const size_t comma = value.find(',');
    if (comma == std::string_view::npos) return std::string();
    value.remove_prefix(comma + 1);
  }
  return std::string(value.substr(0, value.find(',')));
}

TWebDefaultsList::TWebDefaultsList(TComponent* owner, std::string listName)
    : TWebIniList(owner, std::move(listName)) {
  SetSorted(true);
}

const ClassInfo& TWebDefaultsList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebDefaultsList>("TWebDefaultsList", &TWebIniList::StaticClass()).Build();
  return info;
}

const ClassInfo& TWebSetupList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebSetupList>("TWebSetupList", &TWebValueList::StaticClass()).Build();
  return info;
}

std::string TWebSetupList::SetupClassOf(std::string_view key) const {
  const int index = IndexOfName(key);
  return index < 0 ? std::string() : CommaField(ValueAt(index), 3);
}

const ClassInfo& TWebServerList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebServerList>("TWebServerList", &TWebValueList::StaticClass()).Build();
  return info;
}

std::string TWebServerList::ServerField(std::string_view serverId, int field) const {
  // With setup "TEST" and server "main", "main.TEST" is tried first, then "main". The line is
  // chosen whole: a field empty in the setup's line is not filled from the plain one.
  int index = -1;
  TWebBasicInfo* hub = HubInfo();
  if (hub != nullptr && (hub->IsUpdated() || hub->IsUpdating()) && !hub->SetupId().empty())
    index = IndexOfName(std::string(serverId) + "." + hub->SetupId());
  if (index < 0) index = IndexOfName(serverId);
  return index < 0 ? std::string() : CommaField(ValueAt(index), field);
}

std::string TWebServerList::ServerCgiUrl(std::string_view serverId) const {
  return ServerField(serverId, 0) + ServerField(serverId, 1);
}

std::string TWebServerList::ServerRunnerUrl(std::string_view serverId) {
  const std::string runner = ServerField(serverId, 2);
  // The flags keep only the latest answer, so read them before asking about another server.
  runnerNamed_ = !runner.empty();
  usesFilter_ = TextIsTrue(ServerField(serverId, 3));
  return ServerCgiUrl(serverId) + runner;
}

bool TWebServerList::ServerUsesFilter(std::string_view serverId) {
  usesFilter_ = TextIsTrue(ServerField(serverId, 3));
  return usesFilter_;
}

const ClassInfo& TWebOpenAppsList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebOpenAppsList>("TWebOpenAppsList", &TWebInfoOpenList::StaticClass()).Build();
  return info;
}

const ClassInfo& TWebOpenPagesList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebOpenPagesList>("TWebOpenPagesList", &TWebInfoOpenList::StaticClass())
          .Build();
  return info;
}

const ClassInfo& TWebOpenSessionsList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebOpenSessionsList>("TWebOpenSessionsList", &TWebInfoOpenList::StaticClass())
          .Build();
  return info;
}

}  // namespace tralvo
