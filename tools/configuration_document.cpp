#include "configuration_document.h"

#include "publish/document_writing.h"

namespace kestrin::tools {

std::string configurationDocument(const std::string& torrentBytes,
                                  const std::map<std::string, std::string>& settings,
                                  const std::map<std::string, std::string>& policy) {
  return publish::documentText(torrentBytes, {settings, policy});
}

}  // namespace kestrin::tools
