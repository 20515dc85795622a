#include "datagram_receiver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kestrin::tools {

namespace ip = boost::asio::ip;

class DatagramReceiver::Impl {
 public:
  Impl(const std::string& address, std::uint16_t port)
      : socket_(io_, ip::udp::endpoint(ip::make_address_v4(address), port)) {
    port_ = socket_.local_endpoint().port();
    receive();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Impl() {
    io_.stop();
    thread_.join();
  }

  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Datagram> datagrams_;

 private:
  void receive() {
    socket_.async_receive_from(boost::asio::buffer(buffer_), sender_,
                               [this](const boost::system::error_code& ec, std::size_t n) {
                                 if (ec) return;
                                 {
                                   std::lock_guard<std::mutex> lock(mutex_);
                                   datagrams_.push_back(
                                       {std::string(buffer_.data(), n), std::chrono::steady_clock::now()});
                                 }
                                 arrived_.notify_all();
                                 receive();
                               });
  }

  boost::asio::io_context io_;
  ip::udp::socket socket_;
  ip::udp::endpoint sender_;
  std::array<char, 65536> buffer_{};
  std::thread thread_;
};

DatagramReceiver::DatagramReceiver(const std::string& address, std::uint16_t port)
    : impl_(std::make_unique<Impl>(address, port)) {}
DatagramReceiver::~DatagramReceiver() = default;

std::uint16_t DatagramReceiver::port() const { return impl_->port_; }

std::vector<Datagram> DatagramReceiver::datagrams() const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->datagrams_;
}

std::vector<Datagram> DatagramReceiver::waitFor(std::size_t count,
                                                std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mutex_);
  impl_->arrived_.wait_for(lock, timeout, [&] { return impl_->datagrams_.size() >= count; });
  return impl_->datagrams_;
}

}  // namespace kestrin::tools
