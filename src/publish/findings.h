#pragma once
// What a check found, one line each: what it is about (the topic: a document key, a web
// seed's address, a tracker) and what was found, with how serious it is.
#include <string>
#include <vector>

namespace kestrin::publish {

enum class Severity {
  Ok,       // checked and right
  Info,     // worth knowing, nothing wrong
  Warning,  // the players get something other than the publisher meant, or it costs them
  Error,    // a player's downloader refuses it, or the servers do not serve it
};

struct Finding {
  Severity severity;
  std::string topic;
  std::string message;
};

class Findings {
 public:
  void add(Severity severity, std::string topic, std::string message) {
    list_.push_back({severity, std::move(topic), std::move(message)});
  }
  void append(const Findings& other) { list_.insert(list_.end(), other.list_.begin(), other.list_.end()); }
  const std::vector<Finding>& list() const { return list_; }
  int count(Severity severity) const {
    int n = 0;
    for (const Finding& f : list_) n += f.severity == severity ? 1 : 0;
    return n;
  }
  // 0 when nothing is wrong, 1 for warnings only, 2 for any error.
  int exitCode() const { return count(Severity::Error) > 0 ? 2 : count(Severity::Warning) > 0 ? 1 : 0; }

 private:
  std::vector<Finding> list_;
};

const char* severityName(Severity severity);

}  // namespace kestrin::publish
