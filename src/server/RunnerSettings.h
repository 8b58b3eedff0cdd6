// The runner settings block: a small named shared memory block that the
// runners, the hub and every application process of the installation share
// (request time-out, administrator's address, the pages shown when the hub
// is slow or absent, the default AppID, ...). 18 slots of 256 bytes, each a
// length byte (0 to 255) followed by that many characters; readers take the
// named mutex "KWRUNNERSM" for at most 100 ms. Layout:
// docs/formats/response.md.
//
// Any thread. The process maps the block on first use and keeps it mapped
// until CloseRunnerSettings (the end of the process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tralvo {

inline constexpr const char* kRunnerSettingsBlockName = "KWRUNNERS";
inline constexpr const char* kRunnerSettingsMutexName = "KWRUNNERSM";
inline constexpr int kRunnerSettingsSlotCount = 18;
inline constexpr size_t kRunnerSettingsSlotSize = 256;
inline constexpr size_t kRunnerSettingsBlockSize = 4608;  // 18 * 256
inline constexpr uint32_t kRunnerSettingsWaitMs = 100;

// The slots that have a meaning; the others (7, 11, 13 to 17) are reserved.
enum TRunnerSlot : int {
  kRunnerTimeout = 0,          // request time-out in seconds
  kRunnerOptions = 1,          // runner options, a number
  kRunnerAdministrator = 2,    // administrator's mail address
  kRunnerTimeoutMsg = 3,       // page shown when the hub times out
  kRunnerNoHubMsg = 4,         // page shown when no hub answers
  kRunnerLoadingMsg = 5,       // page shown while the hub loads
  kRunnerDisableEchoPage = 6,  // "1", "T" or "Y" first: no echo page in the runner
  kRunnerHubMachine = 8,       // the hub machine, "." for this one
  kRunnerComputerName = 9,     // this machine's name
  kRunnerDefaultAppId = 10,    // AppID of requests that name none
  kRunnerTempDirectory = 12,   // the system's temporary directory
};

// The registry key under which the runner values lie (value names such as
// "Runner\Timeout" add their part before the last "\" to it).
inline constexpr std::string_view kRunnerRegistryKey = "Software\\Vorn Tools\\Tralvo";

// What a slot reads when it cannot be read or is empty. Empty for a slot
// number out of range.
std::string RunnerSettingDefault(int slot);

// The slot's text, or its default when the mutex was not obtained within
// 100 ms, no block exists or the slot is empty. Never throws.
std::string ReadRunnerSetting(int slot);

// The slot read as a number: the request time-out in milliseconds (slot 0
// with the fallback 45 seconds) and the options (slot 1, fallback 0).
uint32_t RunnerTimeoutMs();
int RunnerOptions();

// Start of the process, before any component exists: opens the block (or
// creates it) and fills it from the registry store. Writes without the
// mutex, as the other programs expect. False when the block could not be
// made (every read then answers its default); the reason goes to the info
// log.
bool FillRunnerSettings();

// Start of the process: makes sure the mutex exists for the process's
// lifetime (taken and released once, waiting at most 100 ms).
void CreateRunnerSettingsMutex();

// End of the process (and between test trees): unmaps the block and closes
// the mutex. The block itself stays for the other processes.
void CloseRunnerSettings();

// Writes one slot (cut to 255 characters) under the mutex, for programs
// that keep the block up to date. False when the mutex was not obtained
// within 100 ms, no block could be mapped or the slot is out of range.
bool WriteRunnerSetting(int slot, std::string_view text);

}  // namespace tralvo
