#pragma once
// The firewall's objects as the exception code sees them: a manager, its local policy,
// the policy's current profile, the profile's list of authorized applications and the
// application entries. Every call returns a status; a negative status is a failure.
#include <cstdint>
#include <memory>
#include <string>

namespace kestrin {

// Negative values are failures, as the firewall's own statuses are.
enum class FirewallStatus : std::int32_t { Ok = 0, Failed = -1 };

// The automation booleans of an application's enabled state.
enum class FirewallBool : std::int16_t { False = 0, True = -1 };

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

inline bool firewallFailed(FirewallStatus status) { return static_cast<std::int32_t>(status) < 0; }

}  // namespace kestrin
