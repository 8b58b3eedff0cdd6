// The second process of the session tests: serves one request of a session
// in the installation the environment names (the parent's temporary tree),
// counting it in the literal "count" and the variable Visits, and prints
// "count=<n> visits=<n> new=<0|1>" after the session was saved.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/TApplication.h"
#include "sessions/SessionInstall.h"

int main(int argc, char** argv) {
  using namespace tralvo;
  if (argc != 2) return 2;
  TApplication::Instance().BindMainThread();
  test::SessionInstallation installation;
  test::TShopSession& session = installation.Request(std::atoll(argv[1]));
  const bool isNew = installation.App().NewSession();
  const int count = std::atoi(session.Literals()->ValueOf("count").c_str()) + 1;
  session.Literals()->SetValue("count", std::to_string(count));
  session.Shop().SetVisits(session.Shop().Visits() + 1);
  const int visits = session.Shop().Visits();
  installation.App().EndSession();
  std::printf("count=%d visits=%d new=%d\n", count, visits, isNew ? 1 : 0);
  return 0;
}
