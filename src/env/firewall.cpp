#include "env/firewall.h"

#include <unistd.h>

#include <string>

#include "common/text.h"
#include "env/firewall_client.h"

namespace kestrin {

namespace {

// Linux has no per-application firewall service to register with, so the manager
// cannot be created: initialize returns FW_ERROR_CODE::FW_ERR_CREATE_MANAGER and start-up carries on.
class NoFirewallService final : public FirewallFactory {
 public:
  FirewallStatus createManager(std::shared_ptr<FirewallManager>&) override {
    return FirewallStatus::Failed;
  }
  FirewallStatus createApplication(std::shared_ptr<FirewallApplication>&) override {
    return FirewallStatus::Failed;
  }
};

constexpr std::size_t kMaxLinkBytes = 1 << 20;

}  // namespace

std::wstring programPath() {
  // The whole link is read, however long: a cut path would name another program.
  for (std::size_t size = 4096; size <= kMaxLinkBytes; size *= 2) {
    std::string buffer(size, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return std::wstring();
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return utf8ToWide(buffer);
    }
  }
  return std::wstring();
}

FirewallFactory& systemFirewall() {
  static NoFirewallService firewall;
  return firewall;
}

void addFirewallException() { addFirewallException(systemFirewall()); }

}  // namespace kestrin
