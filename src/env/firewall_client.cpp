#include "env/firewall_client.h"

namespace kestrin {

namespace {

// Inside an operation a failure is thrown as its code and caught before the operation
// returns; callers only ever see the returned code.
void check(FirewallStatus status, FW_ERROR_CODE code) {
  if (firewallFailed(status)) throw code;
}

// The same for a call that hands out an object: no object is a failure too. The object
// is looked at only after the call has returned.
template <class Object>
void check(FirewallStatus status, const std::shared_ptr<Object>& object, FW_ERROR_CODE code) {
  if (firewallFailed(status) || !object) throw code;
}

// The system string of a text; an empty one is a failure.
std::wstring systemString(const wchar_t* text) {
  std::wstring string(text);
  if (string.empty()) throw FW_ERROR_CODE::FW_ERR_SYSTEM_STRING;
  return string;
}

}  // namespace

FW_ERROR_CODE FirewallClient::initialize() {
  FW_ERROR_CODE result = FW_ERROR_CODE::FW_NOERROR;
  std::shared_ptr<FirewallManager> manager;
  std::shared_ptr<FirewallPolicy> policy;
  try {
    if (profile_) throw FW_ERROR_CODE::FW_ERR_PROFILE_STATE;
    check(firewall_.createManager(manager), manager, FW_ERROR_CODE::FW_ERR_CREATE_MANAGER);
    check(manager->getLocalPolicy(policy), policy, FW_ERROR_CODE::FW_ERR_LOCAL_POLICY);
    std::shared_ptr<FirewallProfile> profile;
    check(policy->getCurrentProfile(profile), profile, FW_ERROR_CODE::FW_ERR_CURRENT_PROFILE);
    profile_ = std::move(profile);
  } catch (FW_ERROR_CODE code) {
    result = code;
  }
  return result;  // the policy and the manager are released here in every case
}

FW_ERROR_CODE FirewallClient::isAppEnabled(const wchar_t* path, bool& enabled) {
  FW_ERROR_CODE result = FW_ERROR_CODE::FW_NOERROR;
  enabled = false;
  try {
    if (!profile_) throw FW_ERROR_CODE::FW_ERR_PROFILE_STATE;
    if (path == nullptr) throw FW_ERROR_CODE::FW_ERR_NO_PATH;
    std::shared_ptr<FirewallApplicationList> applications;
    check(profile_->getAuthorizedApplications(applications), applications,
          FW_ERROR_CODE::FW_ERR_AUTH_APPLICATIONS);
    const std::wstring image = systemString(path);
    std::shared_ptr<FirewallApplication> application;
    // A failed lookup means the path is not listed: not enabled, no error.
    if (!firewallFailed(applications->item(image, application)) && application) {
      FirewallBool state = FirewallBool::False;
      check(application->getEnabled(state), FW_ERROR_CODE::FW_ERR_APP_ENABLED);
      enabled = state == FirewallBool::True;
    }
  } catch (FW_ERROR_CODE code) {
    result = code;
  }
  return result;
}

FW_ERROR_CODE FirewallClient::addApp(const wchar_t* path) {
  FW_ERROR_CODE result = FW_ERROR_CODE::FW_NOERROR;
  try {
    if (!profile_) throw FW_ERROR_CODE::FW_ERR_PROFILE_STATE;
    if (path == nullptr) throw FW_ERROR_CODE::FW_ERR_NO_PATH;
    bool enabled = false;
    const FW_ERROR_CODE listed = isAppEnabled(path, enabled);
    if (listed != FW_ERROR_CODE::FW_NOERROR) throw listed;
    if (!enabled) {
      std::shared_ptr<FirewallApplicationList> applications;
      check(profile_->getAuthorizedApplications(applications), applications,
            FW_ERROR_CODE::FW_ERR_AUTH_APPLICATIONS);
      std::shared_ptr<FirewallApplication> application;
      check(firewall_.createApplication(application), application,
            FW_ERROR_CODE::FW_ERR_CREATE_APPLICATION);
      check(application->putProcessImageFileName(systemString(path)), FW_ERROR_CODE::FW_ERR_PUT_IMAGE_NAME);
      check(application->putName(systemString(kFirewallRuleName)), FW_ERROR_CODE::FW_ERR_PUT_NAME);
      check(applications->add(application), FW_ERROR_CODE::FW_ERR_ADD_APPLICATION);
    }
  } catch (FW_ERROR_CODE code) {
    result = code;
  }
  return result;
}

void FirewallClient::release() { profile_.reset(); }

void addFirewallException(FirewallFactory& firewall) {
  try {
    const std::wstring path = programPath();
    if (path.empty()) return;
    FirewallClient client(firewall);
    client.initialize();
    bool enabled = false;
    if (client.isAppEnabled(path.c_str(), enabled) == FW_ERROR_CODE::FW_NOERROR && !enabled) {
      client.addApp(path.c_str());
    }
    client.release();
  } catch (...) {
    // Start-up carries on whatever happens here (out of memory included).
  }
}

}  // namespace kestrin
