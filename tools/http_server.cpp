#include "http_server.h"

#include <utility>  // before asio: Boost 1.74 asio needs std::exchange declared
#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace kestrin::tools {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string head(const HttpReply& reply, std::uint64_t bodySize, bool keepAlive) {
  std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     std::string(http::obsolete_reason(static_cast<http::status>(reply.status))) +
                     "\r\n";
  for (const auto& [name, value] : reply.headers) text += name + ": " + value + "\r\n";
  text += "Content-Length: " + std::to_string(bodySize) + "\r\n";
  text += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return text;
}

}  // namespace

class HttpServer::Impl {
 public:
  Impl(HttpHandler handler, const std::string& address, std::uint16_t port)
      : handler_(std::move(handler)), acceptor_(ioc_, {asio::ip::make_address(address), port}) {
    port_ = acceptor_.local_endpoint().port();
    address_ = address;
    accept();
    thread_ = std::thread([this] { ioc_.run(); });
  }

  ~Impl() { stop(); }

  void stop() {
    std::lock_guard<std::mutex> lock(stopMutex_);
    if (!thread_.joinable()) return;
    asio::post(ioc_, [this] {
      beast::error_code ignored;
      acceptor_.close(ignored);
      parked_.clear();
      ioc_.stop();
    });
    thread_.join();
  }

  std::uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }
  int requestCount() const { return requests_.load(); }
  std::vector<std::string> targets() const {
    std::lock_guard<std::mutex> lock(targetsMutex_);
    return targets_;
  }

 private:
  struct Connection : std::enable_shared_from_this<Connection> {
    Connection(Impl& server, tcp::socket socket) : server(server), socket(std::move(socket)) {}
    Impl& server;
    tcp::socket socket;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    std::string out;              // the head and, for small bodies, the body
    std::uint64_t generated = 0;  // generated or file body bytes still to send
    std::ifstream file;           // open while a file body is sent
    std::string chunk;
    bool keepAlive = false;

    void read() {
      request = {};
      http::async_read(socket, buffer, request,
                       [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         if (!ec) self->answer();
                       });
    }

    void answer() {
      HttpRequest info;
      info.method = std::string(request.method_string());
      info.target = std::string(request.target());
      for (const auto& field : request) {
        info.headers[lowerCase(std::string(field.name_string()))] = std::string(field.value());
      }
      info.body = request.body();
      server.record(info.target);
      const HttpReply reply = server.handler_(info);
      keepAlive = request.keep_alive();

      switch (reply.fault) {
        case HttpFault::Stall:
          server.parked_.push_back(shared_from_this());  // kept open, never answered
          return;
        case HttpFault::Close: {
          beast::error_code ignored;
          socket.shutdown(tcp::socket::shutdown_both, ignored);
          socket.close(ignored);
          return;
        }
        case HttpFault::ResetMidReply: {
          const std::string body = reply.body.empty() ? std::string(1024, 'x') : reply.body;
          out = head(reply, body.size(), false) + body.substr(0, body.size() / 2);
          asio::async_write(socket, asio::buffer(out),
                            [self = shared_from_this()](beast::error_code, std::size_t) {
                              self->reset();
                            });
          return;
        }
        case HttpFault::None:
          break;
      }
      if (!reply.bodyFile.empty()) {
        file = std::ifstream(reply.bodyFile, std::ios::binary);
        file.seekg(static_cast<std::streamoff>(reply.bodyFileOffset));
        out = head(reply, reply.bodyFileLength, keepAlive);
        generated = reply.bodyFileLength;
        chunk.resize(256 * 1024);
      } else if (reply.generatedBodySize > 0) {
        out = head(reply, reply.generatedBodySize, keepAlive);
        generated = reply.generatedBodySize;
        chunk.assign(64 * 1024, 'x');
      } else {
        out = head(reply, reply.body.size(), keepAlive) + reply.body;
      }
      asio::async_write(socket, asio::buffer(out),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          if (!ec) self->sendGenerated();
                        });
    }

    void sendGenerated() {
      if (generated == 0) {
        file = std::ifstream();
        if (keepAlive) read();
        return;
      }
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(generated, chunk.size()));
      if (file.is_open() && !file.read(chunk.data(), static_cast<std::streamsize>(n))) {
        reset();  // the file shrank or cannot be read: the client must not take it as whole
        return;
      }
      generated -= n;
      asio::async_write(socket, asio::buffer(chunk.data(), n),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          if (!ec) self->sendGenerated();
                        });
    }

    void reset() {
      beast::error_code ignored;
      socket.set_option(asio::socket_base::linger(true, 0), ignored);  // close sends RST
      socket.close(ignored);
    }
  };

  void accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      std::make_shared<Connection>(*this, std::move(socket))->read();
      accept();
    });
  }

  void record(const std::string& target) {
    {
      std::lock_guard<std::mutex> lock(targetsMutex_);
      targets_.push_back(target);
    }
    ++requests_;
  }

  HttpHandler handler_;
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::string address_;
  std::thread thread_;
  std::mutex stopMutex_;
  std::atomic<int> requests_{0};
  mutable std::mutex targetsMutex_;
  std::vector<std::string> targets_;
  std::vector<std::shared_ptr<Connection>> parked_;  // server thread only
};

HttpServer::HttpServer(HttpHandler handler, const std::string& address, std::uint16_t port)
    : impl_(std::make_unique<Impl>(std::move(handler), address, port)) {}
HttpServer::~HttpServer() = default;

std::uint16_t HttpServer::port() const { return impl_->port(); }
std::string HttpServer::baseUrl() const {
  return "http://" + impl_->address() + ":" + std::to_string(port());
}
int HttpServer::requestCount() const { return impl_->requestCount(); }
std::vector<std::string> HttpServer::targets() const { return impl_->targets(); }
void HttpServer::stop() { impl_->stop(); }

}  // namespace kestrin::tools
