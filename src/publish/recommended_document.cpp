#include "publish/recommended_document.h"

#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace kestrin::publish {
namespace pt = boost::property_tree;

namespace {

DocumentOverrides readRecommended() {
  DocumentOverrides overrides;
  pt::ptree tree;
  std::istringstream in(recommendedDocumentText());
  pt::read_json(in, tree);  // the file is part of the source; a broken one fails loudly
  const auto group = [&](const char* path, std::map<std::string, std::string>& into) {
    if (const auto node = tree.get_child_optional(pt::ptree::path_type(path, '.'))) {
      for (const auto& [key, value] : *node) into[key] = value.data();
    }
  };
  group("configuration.settings", overrides.settings);
  group("configuration.config", overrides.config);
  return overrides;
}

}  // namespace

const DocumentOverrides& recommendedOverrides() {
  static const DocumentOverrides overrides = readRecommended();
  return overrides;
}

}  // namespace kestrin::publish
