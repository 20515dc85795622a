#pragma once
// Where and how the usage report goes, as the configuration document says.
#include <cstdint>
#include <string>

namespace kestrin {

struct ReportSettings {
  std::string host;               // HTTP: the endpoint's whole URL; UDP: host name or IPv4 address; empty: no report
  std::uint16_t port = 80;        // HTTP: replaces the URL's port unless 80; UDP: the destination port
  std::string protocol = "http";  // "http", "udp" or "httpMultiPart", case included
};

}  // namespace kestrin
