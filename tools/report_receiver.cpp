/*
 * Gives out copies of what the servers have stored, and splits a multipart body into its parts.
 * The HTTP handler appends to requests_ under mutex_ and requests() copies under the same lock, so
 * a caller can walk its result while more reports come in. multipartParts uses no receiver state
 * and works on any single request.
 */
#include "report_receiver.h"

#include <set>

namespace kestrin::tools {

std::vector<HttpRequest> ReportReceiver::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::size_t ReportReceiver::reportCount() const {
  std::set<std::string> texts;
  // The set drops repeats: five datagrams with equal bytes add one report, while two HTTP requests
  // with equal bodies still add two.
  for (const auto& d : datagrams()) texts.insert(d.bytes);
  return requests().size() + texts.size();
}

std::vector<FormPart> multipartParts(const HttpRequest& request) {
  std::vector<FormPart> parts;
  const auto type = request.headers.find("content-type");
  if (type == request.headers.end()) return parts;
  const auto at = type->second.find("boundary=");
  if (type->second.rfind("multipart/form-data", 0) != 0 || at == std::string::npos) return parts;
  const std::string delimiter = "--" + type->second.substr(at + 9);
  const std::string& body = request.body;

  std::size_t pos = body.find(delimiter);
  while (pos != std::string::npos) {
    pos += delimiter.size();
    if (body.compare(pos, 2, "--") == 0) break;  // closing delimiter
    pos += 2;                                    // CRLF after the delimiter
    const auto headersEnd = body.find("\r\n\r\n", pos);
    const auto next = body.find("\r\n" + delimiter, pos);
    // A part without a blank line after its headers, or without a delimiter after it, discards the
    // parts already read as well.
    if (headersEnd == std::string::npos || next == std::string::npos) return {};
    FormPart part;
    std::size_t line = pos;
    while (line < headersEnd) {
      auto eol = body.find("\r\n", line);
      if (eol > headersEnd) eol = headersEnd;
      const std::string header = body.substr(line, eol - line);
      const auto name = header.find("name=\"");
      if (header.rfind("Content-Disposition: form-data;", 0) == 0 && name != std::string::npos) {
        part.name = header.substr(name + 6, header.find('"', name + 6) - name - 6);
      } else {
        part.headers.push_back(header);
      }
      line = eol + 2;
    }
    part.value = body.substr(headersEnd + 4, next - headersEnd - 4);
    parts.push_back(std::move(part));
    // Skips just the CRLF, so that pos stands on the next delimiter, as the top of the loop
    // expects.
    pos = next + 2;
  }
  return parts;
}

}  // namespace kestrin::tools
