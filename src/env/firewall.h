#pragma once

namespace kestrin {

// Registers the program with the firewall as an authorized application, once at
// start-up. The outcome changes nothing else in the program.
void addFirewallException();

}  // namespace kestrin
