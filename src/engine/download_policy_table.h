#pragma once
// The policy values of the configuration document (keys under configuration.config.)
// and the DownloadPolicy members they fill, in the document's order. One table drives the
// reading; the publisher's checks read it too.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engine/download_policy.h"

namespace kestrin {

// The member's type is the value's: integer, boolean, text or port.
using PolicyMember = std::variant<std::int32_t DownloadPolicy::*, bool DownloadPolicy::*,
                                  std::string DownloadPolicy::*, std::uint16_t DownloadPolicy::*>;

struct PolicyRow {
  std::string_view key;  // after "configuration.config."
  PolicyMember member;
};

std::span<const PolicyRow> downloadPolicyTable();

}  // namespace kestrin
