/*
 * Ties each policy key of the configuration document to the DownloadPolicy member that takes its
 * value.
 */
#include "engine/download_policy_table.h"

namespace kestrin {
namespace {

// The field's type picks the PolicyMember alternative: reportPort becomes the uint16_t pointer,
// upRate the int32_t one. A field of a fifth type does not compile until the variant gains it.
const PolicyRow table[] = {
    {"upRate", &DownloadPolicy::upRate},
    {"downRate", &DownloadPolicy::downRate},
    {"webSeedRate", &DownloadPolicy::webSeedRate},
    {"upBackground", &DownloadPolicy::upBackground},
    {"maxUploadBackground", &DownloadPolicy::maxUploadBackground},
    {"seedingDuration", &DownloadPolicy::seedingDuration},
    {"uploadWhenInstalling", &DownloadPolicy::uploadWhenInstalling},
    {"reportHost", &DownloadPolicy::reportHost},
    {"reportPort", &DownloadPolicy::reportPort},
    {"reportProtocol", &DownloadPolicy::reportProtocol},
    {"reportType", &DownloadPolicy::reportType},
    {"reportID", &DownloadPolicy::reportID},
    {"reportNotFinish", &DownloadPolicy::reportNotFinish},
};

}  // namespace

// Views the static array, so the span stays valid after the call.
std::span<const PolicyRow> downloadPolicyTable() { return table; }

}  // namespace kestrin
