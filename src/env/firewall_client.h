#pragma once
// Registers one program as an authorized application with the firewall.
#include <memory>
#include <string>

#include "env/firewall_objects.h"

namespace kestrin {

// Result of every firewall operation.
enum class FW_ERROR_CODE : int {
  FW_NOERROR = 0,                 // also: already authorized and enabled
  FW_ERR_PROFILE_STATE = 1,       // initialize with a profile held, else none held
  FW_ERR_CREATE_MANAGER = 2,
  FW_ERR_LOCAL_POLICY = 3,
  FW_ERR_CURRENT_PROFILE = 4,
  FW_ERR_NO_PATH = 7,
  FW_ERR_AUTH_APPLICATIONS = 8,   // reading the list of authorized applications
  FW_ERR_APP_ENABLED = 9,         // reading a listed application's enabled state
  FW_ERR_CREATE_APPLICATION = 10,
  FW_ERR_SYSTEM_STRING = 11,      // a text became an empty system string
  FW_ERR_PUT_IMAGE_NAME = 12,
  FW_ERR_PUT_NAME = 13,
  FW_ERR_ADD_APPLICATION = 14,    // the firewall refused the new entry
};

// The name of the entry this program adds.
inline constexpr const wchar_t* kFirewallRuleName = L"Ulvo Game Installer";

class FirewallClient {
 public:
  explicit FirewallClient(FirewallFactory& firewall) : firewall_(firewall) {}
  ~FirewallClient() { release(); }
  FirewallClient(const FirewallClient&) = delete;
  FirewallClient& operator=(const FirewallClient&) = delete;

  // Takes hold of the current profile.
  FW_ERROR_CODE initialize();
  // `enabled` becomes true only when the path is listed and its entry is enabled.
  FW_ERROR_CODE isAppEnabled(const wchar_t* path, bool& enabled);
  // Adds a new entry named kFirewallRuleName unless the path is listed and enabled.
  // A listed but disabled entry is left as it is and a new one is added.
  FW_ERROR_CODE addApp(const wchar_t* path);
  // Lets go of the profile; nothing when none is held.
  void release();

 private:
  FirewallFactory& firewall_;
  std::shared_ptr<FirewallProfile> profile_;
};

// The firewall of this machine.
FirewallFactory& systemFirewall();

// The running program's full path, read from /proc/self/exe; empty on failure.
std::wstring programPath();

// The start-up sequence against the given firewall: the program's path, initialize,
// isAppEnabled, addApp when not enabled, release. Every result is ignored.
void addFirewallException(FirewallFactory& firewall);

}  // namespace kestrin
