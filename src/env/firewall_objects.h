#pragma once
// The firewall's objects as the exception code sees them: a manager, its local policy,
// the policy's current profile, the profile's list of authorized applications and the
// application entries. Every call returns a status; a negative status is a failure.
#include <cstdint>
#include <memory>
#include <string>

namespace kestrin {

using FirewallStatus = std::int32_t;
inline constexpr FirewallStatus kFirewallOk = 0;
inline constexpr FirewallStatus kFirewallFailed = -1;

// The automation booleans of an application's enabled state.
using FirewallBool = std::int16_t;
inline constexpr FirewallBool kFirewallTrue = -1;
inline constexpr FirewallBool kFirewallFalse = 0;

class FirewallApplication {
 public:
  virtual ~FirewallApplication() = default;
  virtual FirewallStatus getEnabled(FirewallBool& enabled) = 0;
  virtual FirewallStatus putProcessImageFileName(const std::wstring& path) = 0;
  virtual FirewallStatus putName(const std::wstring& name) = 0;
};

class FirewallApplicationList {
 public:
  virtual ~FirewallApplicationList() = default;
  // The entry listed for a process image file name.
  virtual FirewallStatus item(const std::wstring& path,
                              std::shared_ptr<FirewallApplication>& application) = 0;
  virtual FirewallStatus add(const std::shared_ptr<FirewallApplication>& application) = 0;
};

class FirewallProfile {
 public:
  virtual ~FirewallProfile() = default;
  virtual FirewallStatus getAuthorizedApplications(
      std::shared_ptr<FirewallApplicationList>& applications) = 0;
};

class FirewallPolicy {
 public:
  virtual ~FirewallPolicy() = default;
  virtual FirewallStatus getCurrentProfile(std::shared_ptr<FirewallProfile>& profile) = 0;
};

class FirewallManager {
 public:
  virtual ~FirewallManager() = default;
  virtual FirewallStatus getLocalPolicy(std::shared_ptr<FirewallPolicy>& policy) = 0;
};

// Creates the two kinds of object that are made rather than read: the manager and a
// new authorized-application entry.
class FirewallFactory {
 public:
  virtual ~FirewallFactory() = default;
  virtual FirewallStatus createManager(std::shared_ptr<FirewallManager>& manager) = 0;
  virtual FirewallStatus createApplication(std::shared_ptr<FirewallApplication>& application) = 0;
};

inline bool firewallFailed(FirewallStatus status) { return status < 0; }

}  // namespace kestrin
