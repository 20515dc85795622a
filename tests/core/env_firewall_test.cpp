/*
 * Runs the firewall client against a firewall held in memory and checks what ends up in its list
 * and which code a failing step gives. The client goes from the factory to a manager, its local
 * policy, the current profile and the list of applications; a new application is created, given
 * its path and name, and then added. The objects handed out refer back to the one
 * InMemoryFirewall, so they share its entries and its failing step, and it has to outlive them. A
 * test may change failing between calls, since it is read at the call.
 */
#include <gtest/gtest.h>

#include "env/firewall.h"
#include "env/firewall_client.h"

namespace kestrin {
namespace {

// The step at which the in-memory firewall fails.
enum class Fail {
  nothing, createManager, localPolicy, currentProfile, applicationList, lookup, enabledState,
  createApplication, putImageName, putName, add
};

// A firewall held in memory: the list of authorized applications, and one step that
// can be made to fail.
class InMemoryFirewall final : public FirewallFactory {
 public:
  // Serves both as the record in the list and as the application object the client fills in, so
  // what the client sets shows up in entries without copying.
  struct Entry final : FirewallApplication {
    Entry(const InMemoryFirewall& firewall, FirewallBool state) : owner(firewall), enabled(state) {}
    FirewallStatus getEnabled(FirewallBool& state) override {
      if (owner.failing == Fail::enabledState) return FirewallStatus::Failed;
      state = enabled;
      return FirewallStatus::Ok;
    }
    FirewallStatus putProcessImageFileName(const std::wstring& path) override {
      if (owner.failing == Fail::putImageName) return FirewallStatus::Failed;
      image = path;
      return FirewallStatus::Ok;
    }
    FirewallStatus putName(const std::wstring& text) override {
      if (owner.failing == Fail::putName) return FirewallStatus::Failed;
      name = text;
      return FirewallStatus::Ok;
    }
    const InMemoryFirewall& owner;
    FirewallBool enabled;
    std::wstring image, name;
  };

  Fail failing = Fail::nothing;
  std::vector<std::shared_ptr<Entry>> entries;

  // Puts an entry straight into the list, past the failing step, to set up what was there before
  // the run.
  void list(const std::wstring& image, FirewallBool enabled) {
    auto entry = std::make_shared<Entry>(*this, enabled);
    entry->image = image;
    entry->name = kFirewallRuleName;
    entries.push_back(entry);
  }

  FirewallStatus createManager(std::shared_ptr<FirewallManager>& manager) override {
    if (failing == Fail::createManager) return FirewallStatus::Failed;
    manager = std::make_shared<Manager>(*this);
    return FirewallStatus::Ok;
  }
  FirewallStatus createApplication(std::shared_ptr<FirewallApplication>& application) override {
    if (failing == Fail::createApplication) return FirewallStatus::Failed;
    // Not in the list yet: until add succeeds, a failure while filling it in leaves entries
    // unchanged.
    application = std::make_shared<Entry>(*this, FirewallBool::True);  // new entries start enabled
    return FirewallStatus::Ok;
  }

 private:
  struct Applications final : FirewallApplicationList {
    explicit Applications(InMemoryFirewall& firewall) : owner(firewall) {}
    FirewallStatus item(const std::wstring& path,
                        std::shared_ptr<FirewallApplication>& application) override {
      if (owner.failing == Fail::lookup) return FirewallStatus::Failed;
      // Searched from the newest entry back, so of two entries for one path the later decides:
      // after a disabled one and an added enabled one, the path counts as enabled.
      for (auto it = owner.entries.rbegin(); it != owner.entries.rend(); ++it) {
        if ((*it)->image == path) {
          application = *it;
          return FirewallStatus::Ok;
        }
      }
      // The same status as a failed lookup, so the client cannot tell the two apart and takes both
      // as not listed.
      return FirewallStatus::Failed;  // not listed
    }
    FirewallStatus add(const std::shared_ptr<FirewallApplication>& application) override {
      if (owner.failing == Fail::add) return FirewallStatus::Failed;
      // The cast is valid for applications from createApplication, which makes Entry objects; with
      // another implementation it would be undefined behaviour. The path is not compared, so
      // duplicates are accepted.
      owner.entries.push_back(std::static_pointer_cast<Entry>(application));
      return FirewallStatus::Ok;
    }
    InMemoryFirewall& owner;
  };
  struct Profile final : FirewallProfile {
    explicit Profile(InMemoryFirewall& firewall) : owner(firewall) {}
    FirewallStatus getAuthorizedApplications(std::shared_ptr<FirewallApplicationList>& list) override {
      if (owner.failing == Fail::applicationList) return FirewallStatus::Failed;
      list = std::make_shared<Applications>(owner);
      return FirewallStatus::Ok;
    }
    InMemoryFirewall& owner;
  };
  struct Policy final : FirewallPolicy {
    explicit Policy(InMemoryFirewall& firewall) : owner(firewall) {}
    FirewallStatus getCurrentProfile(std::shared_ptr<FirewallProfile>& profile) override {
      if (owner.failing == Fail::currentProfile) return FirewallStatus::Failed;
      profile = std::make_shared<Profile>(owner);
      return FirewallStatus::Ok;
    }
    InMemoryFirewall& owner;
  };
  // The start of the chain. A link is made when it is asked for, so each step can fail on its own.
  struct Manager final : FirewallManager {
    explicit Manager(InMemoryFirewall& firewall) : owner(firewall) {}
    FirewallStatus getLocalPolicy(std::shared_ptr<FirewallPolicy>& policy) override {
      if (owner.failing == Fail::localPolicy) return FirewallStatus::Failed;
      policy = std::make_shared<Policy>(owner);
      return FirewallStatus::Ok;
    }
    InMemoryFirewall& owner;
  };
};

const wchar_t* const kApp = L"/opt/drovana/drovana";

TEST(FirewallException, FirstRunAddsOneEntryForTheProgram) {
  const std::wstring self = programPath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.front(), L'/');
  InMemoryFirewall firewall;
  addFirewallException(firewall);
  ASSERT_EQ(firewall.entries.size(), 1u);
  EXPECT_EQ(firewall.entries[0]->image, self);
  EXPECT_EQ(firewall.entries[0]->name, L"Ulvo Game Installer");
  EXPECT_EQ(firewall.entries[0]->enabled, FirewallBool::True);  // the firewall's default, not set

  addFirewallException(firewall);  // second run
  EXPECT_EQ(firewall.entries.size(), 1u);
}

TEST(FirewallException, DisabledEntryGetsASecondEntryAndStaysOff) {
  InMemoryFirewall firewall;
  // Listed under the running program's path, since addFirewallException registers that one. An
  // entry that is switched off counts as not enabled, so a new one is added after it and the old
  // one is not touched.
  firewall.list(programPath(), FirewallBool::False);
  addFirewallException(firewall);
  ASSERT_EQ(firewall.entries.size(), 2u);
  EXPECT_EQ(firewall.entries[0]->enabled, FirewallBool::False);
  EXPECT_EQ(firewall.entries[1]->image, programPath());
  EXPECT_EQ(firewall.entries[1]->name, L"Ulvo Game Installer");
}

TEST(FirewallException, EachFailureHasItsCodeAndChangesNothing) {
  struct Case {
    Fail failing;
    bool listedDisabled;  // the path is listed, disabled, before the run
    FW_ERROR_CODE expected;  // of initialize, else of addApp
  } const cases[] = {
      {Fail::createManager, false, FW_ERROR_CODE::FW_ERR_CREATE_MANAGER},
      {Fail::localPolicy, false, FW_ERROR_CODE::FW_ERR_LOCAL_POLICY},
      {Fail::currentProfile, false, FW_ERROR_CODE::FW_ERR_CURRENT_PROFILE},
      {Fail::applicationList, false, FW_ERROR_CODE::FW_ERR_AUTH_APPLICATIONS},
      {Fail::enabledState, true, FW_ERROR_CODE::FW_ERR_APP_ENABLED},
      {Fail::createApplication, false, FW_ERROR_CODE::FW_ERR_CREATE_APPLICATION},
      {Fail::putImageName, false, FW_ERROR_CODE::FW_ERR_PUT_IMAGE_NAME},
      {Fail::putName, false, FW_ERROR_CODE::FW_ERR_PUT_NAME},
      {Fail::add, false, FW_ERROR_CODE::FW_ERR_ADD_APPLICATION},  // refused, e.g. without the rights
  };
  for (const auto& c : cases) {
    InMemoryFirewall firewall;
    // The enabled state is read only for a path that is listed; without this entry the lookup
    // would end first and the step would never fail.
    if (c.listedDisabled) firewall.list(kApp, FirewallBool::False);
    const std::size_t before = firewall.entries.size();
    firewall.failing = c.failing;
    FirewallClient client(firewall);
    FW_ERROR_CODE code = client.initialize();
    if (code == FW_ERROR_CODE::FW_NOERROR) code = client.addApp(kApp);
    EXPECT_EQ(code, c.expected) << static_cast<int>(c.failing);
    EXPECT_EQ(firewall.entries.size(), before) << static_cast<int>(c.failing);
    // Compares the codes by value, so it relies on the three steps before a profile is held having
    // the lowest error codes.
    if (c.expected <= FW_ERROR_CODE::FW_ERR_CURRENT_PROFILE) {  // no profile held: everything else is 1
      // Starts as true so that the check below proves the call writes false even when it fails.
      bool enabled = true;
      EXPECT_EQ(client.isAppEnabled(kApp, enabled), FW_ERROR_CODE::FW_ERR_PROFILE_STATE);
      EXPECT_FALSE(enabled);
    }
  }
}

// True is the value with all bits set, so 1 is not equal to it, and a client that tested for
// nonzero would get that case wrong.
TEST(FirewallException, EnabledOnlyWhenListedWithAllBitsSet) {
  struct Case {
    const char* name;
    std::optional<FirewallBool> listed;
    Fail failing;
    bool expected;
  } const cases[] = {
      {"listed, true", FirewallBool::True, Fail::nothing, true},
      {"listed, false", FirewallBool::False, Fail::nothing, false},
      {"listed, 1 is not the automation true", FirewallBool{1}, Fail::nothing, false},
      {"not listed", std::nullopt, Fail::nothing, false},
      {"lookup fails: not listed", FirewallBool::True, Fail::lookup, false},
  };
  for (const auto& c : cases) {
    InMemoryFirewall firewall;
    if (c.listed) firewall.list(kApp, *c.listed);
    FirewallClient client(firewall);
    ASSERT_EQ(client.initialize(), FW_ERROR_CODE::FW_NOERROR);
    firewall.failing = c.failing;
    // Starts at the opposite of the expected value, so a call that leaves it alone fails the
    // check.
    bool enabled = !c.expected;
    EXPECT_EQ(client.isAppEnabled(kApp, enabled), FW_ERROR_CODE::FW_NOERROR) << c.name;
    EXPECT_EQ(enabled, c.expected) << c.name;
  }
}

TEST(FirewallException, ProfileStateAndArguments) {
  InMemoryFirewall firewall;
  FirewallClient client(firewall);
  bool enabled = false;
  EXPECT_EQ(client.isAppEnabled(kApp, enabled), FW_ERROR_CODE::FW_ERR_PROFILE_STATE);
  EXPECT_EQ(client.addApp(kApp), FW_ERROR_CODE::FW_ERR_PROFILE_STATE);

  ASSERT_EQ(client.initialize(), FW_ERROR_CODE::FW_NOERROR);
  // A second initialize is refused but does not lose the profile: the calls below get past the
  // state check to their arguments.
  EXPECT_EQ(client.initialize(), FW_ERROR_CODE::FW_ERR_PROFILE_STATE);
  EXPECT_EQ(client.isAppEnabled(nullptr, enabled), FW_ERROR_CODE::FW_ERR_NO_PATH);
  EXPECT_EQ(client.addApp(nullptr), FW_ERROR_CODE::FW_ERR_NO_PATH);
  // An empty path has another code than a null one, and neither leaves an entry.
  EXPECT_EQ(client.isAppEnabled(L"", enabled), FW_ERROR_CODE::FW_ERR_SYSTEM_STRING);
  EXPECT_EQ(client.addApp(L""), FW_ERROR_CODE::FW_ERR_SYSTEM_STRING);
  EXPECT_TRUE(firewall.entries.empty());

  client.release();
  client.release();  // harmless
  EXPECT_EQ(client.addApp(kApp), FW_ERROR_CODE::FW_ERR_PROFILE_STATE);
  EXPECT_TRUE(firewall.entries.empty());
}

TEST(FirewallException, ThisSystemHasNoFirewallToRegisterWith) {
  // The system's own factory yields no manager, so initialize stops at its first step, and
  // addFirewallException has no list to add to.
  FirewallClient client(systemFirewall());
  EXPECT_EQ(client.initialize(), FW_ERROR_CODE::FW_ERR_CREATE_MANAGER);
  addFirewallException();  // returns quietly
}

}  // namespace
}  // namespace kestrin
