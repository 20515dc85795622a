#pragma once
// The document we recommend a publisher serve: the document's defaults with the overrides
// of docs/recommended-config.json, which the lab's measurements chose
// (docs/recommended-document.md).
#include <map>
#include <string>

namespace kestrin::publish {

// Values by the document's own key names, as text: settings under
// configuration.settings, policy values under configuration.config.
struct DocumentOverrides {
  std::map<std::string, std::string> settings;
  std::map<std::string, std::string> config;
};

// docs/recommended-config.json's overrides (its torrent is a placeholder and is left out).
const DocumentOverrides& recommendedOverrides();

// The text of docs/recommended-config.json, built in.
const char* recommendedDocumentText();

}  // namespace kestrin::publish
