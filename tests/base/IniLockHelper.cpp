// A second process for the lock tests: opens a configuration file through a
// link, says "locked" on standard output, and then either
//   hold-then-write  waits a little, writes [Lock] holder=done, closes, ends
//   hold-forever     keeps the lock until it is killed.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/IniLink.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE hold-then-write|hold-forever\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[2];
  try {
    auto link = tralvo::MakeComponent<tralvo::TIniFileLinkFile>();
    link->SetIniFileName(argv[1]);
    link->SetSection("Lock");
    link->SetLeaveOpen(true);
    link->Open();
    std::printf("locked\n");
    std::fflush(stdout);
    if (mode == "hold-forever")
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    link->WriteString("holder", "done");
    link->Close();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
