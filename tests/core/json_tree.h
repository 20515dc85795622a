#pragma once
// Builds a property tree from JSON text, for the tests of typed reads.
#include <sstream>
#include <string>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace kestrin {

inline boost::property_tree::ptree jsonTree(const std::string& text) {
  boost::property_tree::ptree tree;
  std::istringstream in(text);
  boost::property_tree::read_json(in, tree);
  return tree;
}

}  // namespace kestrin
