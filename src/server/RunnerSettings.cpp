/*
 * Shares the runners' settings between processes through a named memory block of fixed-size slots.
 * FillRunnerSettings copies registry values into the slots, and ReadRunnerSetting reads one back
 * or falls to RunnerSettingDefault when it gets no text. Each process has one RunnerBlock with its
 * mapping and its named mutex, both made on first use. Where both locks are taken, guard comes
 * first and the named mutex second.
 */
#include "server/RunnerSettings.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

#include "base/InfoLog.h"
#include "platform/Directories.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "platform/SharedMemory.h"

namespace tralvo {
namespace {

// The first byte of a slot holds the length of its text, so one byte less is left for the text.
// The length must also fit in that byte, which limits the slot size to 256.
constexpr size_t kLongestSlotText = kRunnerSettingsSlotSize - 1;

// The process's view of the block. The std::mutex keeps this process's
// threads apart; the named mutex keeps the processes apart.
struct RunnerBlock {
  std::mutex guard;
  std::unique_ptr<SharedMemory> memory;
  std::unique_ptr<NamedMutex> mutex;

  // Call this and Map with guard held, as two threads could otherwise both find the pointer null
  // and create the object twice.
  NamedMutex& Mutex() {
    if (!mutex) mutex = std::make_unique<NamedMutex>(kRunnerSettingsMutexName);
    return *mutex;
  }
  // Maps the block when it is not mapped yet; false when that fails.
  bool Map() {
    if (memory) return true;
    try {
      // On failure memory stays null, so the next call tries the mapping again.
      memory =
          SharedMemory::OpenOrCreate(kRunnerSettingsBlockName, kRunnerSettingsBlockSize, nullptr);
    } catch (const std::exception& failure) {
      WriteInfoLog(std::string("Runner settings: ") + failure.what());
      return false;
    }
    return true;
  }
  // Needs a block that Map has mapped and a slot number in range.
  unsigned char* Slot(int slot) {
    return static_cast<unsigned char*>(memory->Data()) +
           static_cast<size_t>(slot) * kRunnerSettingsSlotSize;
  }
  std::string ReadSlot(int slot) {
    const unsigned char* bytes = Slot(slot);
    return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
  }
  void WriteSlot(int slot, std::string_view text) {
    // Longer text is cut to the slot. Bytes of an earlier, longer text may remain behind the new
    // one, but the length byte keeps ReadSlot from returning them.
    const size_t length = std::min(text.size(), kLongestSlotText);
    unsigned char* bytes = Slot(slot);
    std::memcpy(bytes + 1, text.data(), length);
    bytes[0] = static_cast<unsigned char>(length);
  }
};

RunnerBlock& Block() {
  static RunnerBlock block;
  return block;
}

bool ValidSlot(int slot) {
  return slot >= 0 && slot < kRunnerSettingsSlotCount;
}

// A value name "Runner\Timeout" lies under the key kRunnerRegistryKey +
// "\Runner" as "Timeout".
std::string ReadRunnerRegistryValue(std::string_view valueName) {
  std::string key(kRunnerRegistryKey);
  std::string_view name = valueName;
  if (const size_t cut = valueName.rfind('\\'); cut != std::string_view::npos) {
    key += '\\';
    key.append(valueName.substr(0, cut));
    name = valueName.substr(cut + 1);
  }
  // A missing value becomes an empty text; written to a slot, it makes ReadRunnerSetting return
  // the default.
  return RegistryReadString(key, name).value_or(std::string());
}

std::string ComputerName() {
  std::optional<std::string> name = RegistryReadString(
      "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName");
  if (name && !name->empty()) return *name;
  // The zeroed array and the size less one keep a terminating zero at the end, even if the host
  // name is cut.
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) == 0) return host;
  return ".";
}

// Reads a number the way the runners do: the whole text as a decimal
// integer, else the fallback.
int SettingAsInteger(const std::string& text, int fallback) {
  // "-5" gives -5, while "", "+" and "45s" give the fallback.
  if (text.empty()) return fallback;
  size_t pos = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    pos = 1;
  }
  if (pos == text.size()) return fallback;
  long long value = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return fallback;
    value = value * 10 + (text[pos] - '0');
    // Testing after each digit keeps value far below the limit of long long, however long the text
    // is.
    if (value > INT_MAX) return fallback;
  }
  return static_cast<int>(negative ? -value : value);
}

struct FilledSlot {
  int slot;
  const char* registryValue;
};
constexpr std::array<FilledSlot, 7> kFilledSlots = {{
    {kRunnerTimeout, "Runner\\Timeout"},
    {kRunnerOptions, "Runner\\Options"},
    {kRunnerAdministrator, "Runner\\Administrator"},
    {kRunnerTimeoutMsg, "Runner\\TimeoutMsg"},
    {kRunnerNoHubMsg, "Runner\\NoHubMsg"},
    {kRunnerDisableEchoPage, "Runner\\DisableEchoPage"},
    {kRunnerHubMachine, "Runner\\Tralvo"},
}};

}  // namespace

std::string RunnerSettingDefault(int slot) {
  switch (slot) {
    case kRunnerTimeout:
      return "Timeout";
    case kRunnerOptions:
      return "Options";
    case kRunnerAdministrator:
      return "Administrator";
    case kRunnerTimeoutMsg:
      return "/znsysmsg/HubTime.htm";
    case kRunnerNoHubMsg:
      return "/znsysmsg/HubNone.htm";
    case kRunnerLoadingMsg:
      return "/znsysmsg/HubLoad.htm";
    case kRunnerDisableEchoPage:
      return "0";
    case kRunnerDefaultAppId:
      return "";
    case kRunnerTempDirectory:
      return TemporaryDirectory();
    default:
      // Valid slots without a case of their own default to "."; numbers out of range give an empty
      // text.
      return ValidSlot(slot) ? "." : "";
  }
}

std::string ReadRunnerSetting(int slot) {
  if (!ValidSlot(slot)) return {};
  std::string text;
  RunnerBlock& block = Block();
  {
    std::lock_guard<std::mutex> lock(block.guard);
    NamedMutex& mutex = block.Mutex();
    // A wait that times out or a block that cannot be mapped leaves the text empty, so the caller
    // gets the default just as for an empty slot. The mutex is released only when the wait
    // succeeded.
    if (mutex.WaitFor(kRunnerSettingsWaitMs)) {
      if (block.Map()) text = block.ReadSlot(slot);
      mutex.Release();
    }
  }
  return text.empty() ? RunnerSettingDefault(slot) : text;
}

uint32_t RunnerTimeoutMs() {
  // An empty slot yields the default text "Timeout", which is no number, so 45 seconds apply.
  const int seconds = SettingAsInteger(ReadRunnerSetting(kRunnerTimeout), 45);
  // Zero and negative settings give 0. The multiplication is done unsigned and has room for up to
  // 4294967 seconds.
  return seconds <= 0 ? 0u : static_cast<uint32_t>(seconds) * 1000u;
}

int RunnerOptions() {
  // The default text "Options" is no number either and gives 0.
  return SettingAsInteger(ReadRunnerSetting(kRunnerOptions), 0);
}

bool FillRunnerSettings() {
  RunnerBlock& block = Block();
  std::lock_guard<std::mutex> lock(block.guard);
  if (!block.Map()) return false;
  for (const FilledSlot& filled : kFilledSlots)
    block.WriteSlot(filled.slot, ReadRunnerRegistryValue(filled.registryValue));
  // Emptied so that text left from an earlier fill does not hide the defaults of these slots.
  block.WriteSlot(7, "");
  block.WriteSlot(11, "");
  block.WriteSlot(kRunnerComputerName, ".");
  // The hub slot must be filled before this test. Only "." there keeps "." as the computer name;
  // an empty hub slot also leads to the real name.
  if (block.ReadSlot(kRunnerHubMachine) != ".")
    block.WriteSlot(kRunnerComputerName, ComputerName());
  block.WriteSlot(kRunnerTempDirectory, TemporaryDirectory());
  return true;
}

void CreateRunnerSettingsMutex() {
  RunnerBlock& block = Block();
  std::lock_guard<std::mutex> lock(block.guard);
  NamedMutex& mutex = block.Mutex();
  // Ownership is given back at once, while the mutex object stays in the block for later calls.
  if (mutex.WaitFor(kRunnerSettingsWaitMs)) mutex.Release();
}

void CloseRunnerSettings() {
  RunnerBlock& block = Block();
  std::lock_guard<std::mutex> lock(block.guard);
  // Both pointers become null, so the next use maps the block and makes the mutex again.
  block.memory.reset();
  block.mutex.reset();
}

bool WriteRunnerSetting(int slot, std::string_view text) {
  if (!ValidSlot(slot)) return false;
  RunnerBlock& block = Block();
  std::lock_guard<std::mutex> lock(block.guard);
  NamedMutex& mutex = block.Mutex();
  if (!mutex.WaitFor(kRunnerSettingsWaitMs)) return false;
  // The result is kept until after Release, so a failed mapping still gives the mutex back.
  const bool mapped = block.Map();
  if (mapped) block.WriteSlot(slot, text);
  mutex.Release();
  return mapped;
}

}  // namespace tralvo
