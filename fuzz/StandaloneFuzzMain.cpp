// Runs a fuzz target (LLVMFuzzerTestOneInput) without libFuzzer: over every
// file of a corpus directory, then over a number of deterministic mutations
// of those files. CTest runs each target this way under g++, and the
// sanitizer build turns every fault into a failed test. A single file can
// be replayed too (a crash input from a report).
//
//   fuzz_target CORPUS_DIR_OR_FILE [--mutations N] [--seed S]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdlib.h>
#include <string>
#include <vector>

#include "shell/StatusDisplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Byte sequences that parsers of this system care about.
const char* const kTokens[] = {"\r\n", "\n", "[",  "]", "=",  "%", "%=", "=%",     "|",  "||",  "+",
                               ";",    ":",  "\\", "/", "\"", "@", "~",  "%0D%0A", "\0", "\xff"};

void Mutate(Bytes& bytes, const std::vector<Bytes>& corpus, std::mt19937& random) {
  auto pick = [&](size_t bound) { return bound == 0 ? 0 : random() % bound; };
  const int steps = 1 + static_cast<int>(pick(8));
  for (int step = 0; step < steps; ++step) {
    switch (pick(7)) {
      case 0:  // flip a byte
        if (!bytes.empty()) bytes[pick(bytes.size())] ^= static_cast<uint8_t>(1u << pick(8));
        break;
      case 1:  // random byte in
        bytes.insert(bytes.begin() + static_cast<long>(pick(bytes.size() + 1)),
                     static_cast<uint8_t>(random()));
        break;
      case 2: {  // cut a range
        if (bytes.empty()) break;
        const size_t from = pick(bytes.size());
        const size_t length = 1 + pick(std::min<size_t>(64, bytes.size() - from));
        bytes.erase(bytes.begin() + static_cast<long>(from),
                    bytes.begin() + static_cast<long>(from + length));
        break;
      }
      case 3: {  // repeat a range
        if (bytes.empty()) break;
        const size_t from = pick(bytes.size());
        const size_t length = 1 + pick(std::min<size_t>(256, bytes.size() - from));
        Bytes copy(bytes.begin() + static_cast<long>(from),
                   bytes.begin() + static_cast<long>(from + length));
        bytes.insert(bytes.begin() + static_cast<long>(pick(bytes.size() + 1)), copy.begin(),
                     copy.end());
        break;
      }
      case 4: {  // a token in
        const char* token = kTokens[pick(std::size(kTokens))];
        const size_t length = std::max<size_t>(1, std::strlen(token));
        bytes.insert(bytes.begin() + static_cast<long>(pick(bytes.size() + 1)), token,
                     token + length);
        break;
      }
      case 5: {  // splice with another input
        const Bytes& other = corpus[pick(corpus.size())];
        if (other.empty()) break;
        const size_t from = pick(other.size());
        bytes.resize(pick(bytes.size() + 1));
        bytes.insert(bytes.end(), other.begin() + static_cast<long>(from), other.end());
        break;
      }
      default:  // truncate
        bytes.resize(pick(bytes.size() + 1));
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR_OR_FILE [--mutations N] [--seed S]\n", argv[0]);
    return 2;
  }
  long mutations = 0;
  unsigned seed = 1;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mutations") == 0) mutations = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(std::atol(argv[i + 1]));
  }

  std::vector<std::filesystem::path> files;
  const std::filesystem::path input = argv[1];
  if (std::filesystem::is_directory(input)) {
    for (const auto& entry : std::filesystem::directory_iterator(input))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(input);
  }

  // Logs and traces of the components under test stay in a sandbox.
  std::string sandbox = (std::filesystem::temp_directory_path() / "tralvo-fuzz-XXXXXX").string();
  if (::mkdtemp(sandbox.data()) == nullptr) return 1;
  ::setenv("TRALVO_LOG_DIR", sandbox.c_str(), 1);
  ::setenv("TRALVO_TRACE", (sandbox + "/trace.txt").c_str(), 1);

  std::vector<Bytes> corpus;
  for (const auto& file : files) {
    corpus.push_back(ReadFile(file));
    LLVMFuzzerTestOneInput(corpus.back().data(), corpus.back().size());
  }
  if (corpus.empty()) corpus.emplace_back();

  std::mt19937 random(seed);
  for (long i = 0; i < mutations; ++i) {
    Bytes bytes = corpus[random() % corpus.size()];
    Mutate(bytes, corpus, random);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("%zu corpus inputs and %ld mutations ran without a fault\n", files.size(), mutations);
  tralvo::StopStatusDisplay();
  std::error_code ignored;
  std::filesystem::remove_all(sandbox, ignored);
  return 0;
}
