// tralvo-app: the application process that serves AppID Ostrel0417.
#include "TralvoApp.h"

int main(int argc, char** argv) {
  return tralvo::RunTralvoApp(argc, argv);
}
