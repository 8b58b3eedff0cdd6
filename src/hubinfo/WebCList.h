// The hub information's lists: the TRALVO section (WebDefaults), the setups
// and servers of the setups file, and the open applications, pages and
// sessions of this process. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "core/WebList.h"
#include "core/webilist.h"

namespace tralvo {

// The TRALVO section of the hub file, sorted; saved back to the file it
// was read from.
class TWebDefaultsList : public TWebIniList {
 public:
  TWebDefaultsList(TComponent* owner, std::string listName);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  std::string ColumnHeader() const override { return "Key=Value"; }
};

// "AppID[.SetupId]=AppDir,AppIni,AppRun,AppClass,AppInst,AppPath\AppExe AppParam".
class TWebSetupList : public TWebValueList {
 public:
  using TWebValueList::TWebValueList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  static constexpr std::string_view kHint =
      "AppID.SetupId=AppDir,AppIni,AppRun,AppClass,AppInst,AppPath\\AppExe AppParam";
  int ColumnCount() const override { return 7; }
  std::string ColumnHeader() const override { return std::string(kHint); }

  // The AppClass field (the fourth) of the line named key; empty without one.
  std::string SetupClassOf(std::string_view key) const;
};

// "ServerId[.SetupId]=Http://IP[:port]/,cgi-path/,tralvo-runner.exe,Uses Filter".
// Every lookup tries ServerId.SetupId first while the hub information is
// updated (or updating) with a setup active, then ServerId.
class TWebServerList : public TWebValueList {
 public:
  using TWebValueList::TWebValueList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  static constexpr std::string_view kHint =
      "ServerId=Http://IP[:port]/,cgi-path/,tralvo-runner.exe,Uses Filter";
  int ColumnCount() const override { return 5; }
  std::string ColumnHeader() const override { return std::string(kHint); }

  // Base URL followed by the cgi path.
  std::string ServerCgiUrl(std::string_view serverId) const;
  // Base URL, cgi path and runner joined; sets RunnerNamed and UsesFilter.
  std::string ServerRunnerUrl(std::string_view serverId);
  // The filter flag; also sets UsesFilter.
  bool ServerUsesFilter(std::string_view serverId);

  bool RunnerNamed() const { return runnerNamed_; }
  bool UsesFilter() const { return usesFilter_; }

 private:
  std::string ServerField(std::string_view serverId, int field) const;
  bool runnerNamed_ = false;
  bool usesFilter_ = false;
};

class TWebOpenAppsList : public TWebInfoOpenList {
 public:
  using TWebInfoOpenList::TWebInfoOpenList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
};

class TWebOpenPagesList : public TWebInfoOpenList {
 public:
  using TWebInfoOpenList::TWebInfoOpenList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
};

class TWebOpenSessionsList : public TWebInfoOpenList {
 public:
  using TWebInfoOpenList::TWebInfoOpenList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
};

// Field index (0 = first) of a comma-separated value; empty when missing.
std::string CommaField(std::string_view value, int field);

}  // namespace tralvo
