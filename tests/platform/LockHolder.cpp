// Helper program for the named mutex tests: takes the mutex named by its
// argument, says "locked", holds it until its standard input ends, then
// releases it and says "released".
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/NamedMutex.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MUTEX-NAME\n", argv[0]);
    return 2;
  }
  tralvo::NamedMutex mutex(argv[1]);
  if (!mutex.WaitFor(tralvo::NamedMutex::kInfinite)) {
    std::fprintf(stderr, "cannot take %s: %s\n", argv[1], mutex.LastError().c_str());
    return 1;
  }
  std::cout << "locked" << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  mutex.Release();
  std::cout << "released" << std::endl;
  return 0;
}
