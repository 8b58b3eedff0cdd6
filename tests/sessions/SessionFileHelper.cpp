// A second process for the session file tests:
//   hold FILE shared|exclusive MS   takes the lock, says "locked", holds it MS ms
//   save-loop FILE                  saves variants 0, 1, 2, ... until killed;
//                                   says "saving" after the first save
//   alternate FILE ID COUNT         COUNT rounds of load, check, save
//   write-corpus DIR                writes the seed files of the session fuzz target
// Exit code 0, or 1 with the reason on standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/Paths.h"
#include "sessions/SessionFile.h"
#include "sessions/StreamTestClasses.h"

using namespace tralvo;
using namespace tralvo::test;

namespace {

// Any mode other than "shared" takes the exclusive lock. The lock is held for the sleep and is
// gone once the process ends, even when it is killed early.
int Hold(const std::string& path, const std::string& mode, int ms) {
  LockedFile file = LockedFile::Open(
      NativePath(path), mode == "shared" ? FileAccess::ReadDenyWrite : FileAccess::WriteExclusive);
  if (!file.IsOpen()) {
    std::fprintf(stderr, "cannot lock %s\n", path.c_str());
    return 1;
  }
  std::printf("locked\n");
  // Standard output is block-buffered on a pipe, so without the flush a parent waiting for the
  // line would get it only at exit, when the lock is already gone.
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 0;
}

// There is no successful return: the loop ends by a signal or, with 1, at the first failed save.
int SaveLoop(const std::string& path) {
  const SessionFile file(path);
  for (int variant = 0;; ++variant) {
    auto session = MakeComponent<TTestSession>();
    FillVariantSession(*session, variant);
    const SessionFileResult result = file.SaveToFile(*session);
    if (!result.Ok()) {
      std::fprintf(stderr, "%s\n", result.message.c_str());
      return 1;
    }
    // Reported after the save, not before, so a parent that has read the line can count on a
    // complete session being at the path.
    if (variant == 0) {
      std::printf("saving\n");
      std::fflush(stdout);
    }
  }
}

// Two of these run on one path with different ids. A load may find the session of either process,
// so the check asks only whether it is consistent in itself, not which variant it is.
int Alternate(const std::string& path, int id, int count) {
  const SessionFile file(path);
  for (int round = 0; round < count; ++round) {
    auto session = MakeComponent<TTestSession>();
    const SessionFileResult loaded = file.LoadFromFile(*session);
    if (loaded.Ok()) {
      const std::string error = VariantSessionError(*session);
      if (!error.empty()) {
        std::fprintf(stderr, "round %d: read back wrong: %s\n", round, error.c_str());
        return 1;
      }
    } else if (loaded.code != SessionFileCode::NotFound) {
      // A missing file is accepted, as nobody may have saved yet. Any other failed load, an empty
      // or busy file included, ends the run.
      std::fprintf(stderr, "round %d: %s\n", round, loaded.message.c_str());
      return 1;
    }
    auto mine = MakeComponent<TTestSession>();
    // Keeps the variants of the processes apart for counts up to 100000: id 1 in round 399 saves
    // 100399, id 2 saves 200399.
    FillVariantSession(*mine, id * 100000 + round);
    const SessionFileResult saved = file.SaveToFile(*mine);
    if (!saved.Ok()) {
      std::fprintf(stderr, "round %d: %s\n", round, saved.message.c_str());
      return 1;
    }
  }
  return 0;
}

// The directory must exist, since fopen creates only the file; seeds of the same names are
// overwritten.
int WriteCorpus(const std::string& dir) {
  auto empty = MakeComponent<TTestSession>();
  auto like = MakeComponent<TTestSession>();
  FillSessionLike(*like, 1);
  auto large = MakeComponent<TTestSession>();
  FillVariantSession(*large, 3);
  auto every = MakeComponent<TTestSession>();
  every->SetName("x9");
  every->SetTag(9);
  // Needs more than 32 bits.
  every->SetBig(int64_t{1} << 40);
  every->SetFlag(true);
  every->SetEnabled(false);
  // Longer than the 255 characters a one-byte length can count.
  every->SetTitle(std::string(300, 't'));
  every->SetMode(TMode::mdSafe);
  every->SetModes({TMode::mdFast, TMode::mdLoud});
  every->SetAnswer(TAnswer::True);
  every->SetRatio(-0.125);
  every->SetCreated(DateTime{45123.5});
  every->Vars()->SetColour("teal");
  every->OnSave.Bind([](TComponent*) {}, "AppSave");
  every->Literals()->Add("a=1");
  every->TextAreas()->Add("Memo").List().Add("line");
  auto& child = every->Create<TTestChild>("Child1");
  child.SetCaption("c");
  child.SetPartner(every.get());
  // Together with the child's partner this makes a cycle, so the record holds references in both
  // directions.
  every->SetPartner(&child);
  const std::pair<const char*, const TTestSession*> seeds[] = {{"empty.var", empty.get()},
                                                               {"session-like.var", like.get()},
                                                               {"large.var", large.get()},
                                                               {"every-kind.var", every.get()}};
  for (const auto& [name, session] : seeds) {
    const std::string record = BuildSessionRecord(*session);
    FILE* out = std::fopen((dir + "/" + name).c_str(), "wb");
    if (out == nullptr || std::fwrite(record.data(), 1, record.size(), out) != record.size())
      return 1;
    std::fclose(out);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterStreamTestClasses();
  const std::string command = argc > 1 ? argv[1] : "";
  // argc includes the program name, so three arguments make 5. Text that is no number becomes 0,
  // which means no wait here and no rounds for alternate.
  if (command == "hold" && argc == 5) return Hold(argv[2], argv[3], std::atoi(argv[4]));
  if (command == "save-loop" && argc == 3) return SaveLoop(argv[2]);
  if (command == "write-corpus" && argc == 3) return WriteCorpus(argv[2]);
  if (command == "alternate" && argc == 5)
    return Alternate(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  // A known command with the wrong number of arguments also ends here; 2 sets this apart from a
  // command that ran and failed.
  std::fprintf(stderr, "usage: %s hold|save-loop|alternate ...\n", argv[0]);
  return 2;
}
