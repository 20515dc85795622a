// The launch-day lab's delay line: this kernel has no netem, so the router's firewall
// hands its forwarded packets to an NFQUEUE and this program holds each one for the
// one-way delay of the link it came in by plus that of the link it leaves by, then lets
// it go.
//
//   lab_delayer QUEUE DELAYS_FILE [--max-held N]
//
// DELAYS_FILE: one "DEVICE MILLISECONDS" a line (the router's devices; a device not
// listed adds nothing). Held packets wait in a queue ordered by release time, and each
// verdict is issued by packet id when its time comes: a packet between two short links
// overtakes one between two long links, as it would on separate wires, while the packets
// of one flow keep their order. No packet data is copied to user space, only its ids and
// devices, and segmentation-offload packets are taken whole. At most N packets are held
// (default 50000); beyond that a packet is dropped, as a full router queue drops it. The
// queue's messages are read many to a system call (recvmmsg), and the verdicts of one
// wake-up go to the kernel together, as one batch of netlink messages. While packets come
// the delay line wakes on a 1 ms tick rather than for each packet (below): a packet's
// delay is then right within half a millisecond either way. An idle delay line wakes when
// a packet comes, and its delay is exact.
//
// On SIGTERM or SIGINT it lets every held packet go, prints one line
//   packets=N delayed=N dropped=N max_held=N overruns=N
// and ends. The firewall rule should carry --queue-bypass, so that packets pass undelayed
// when no delayer is bound to the queue.
#include <arpa/inet.h>
#include <libnetfilter_queue/libnetfilter_queue.h>
#include <libnfnetlink/libnfnetlink.h>
#include <linux/netfilter.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <queue>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Nanoseconds = std::uint64_t;
constexpr Nanoseconds kPerMillisecond = 1'000'000;
constexpr Nanoseconds kIdleWait = 1'000 * kPerMillisecond;
// While packets come, the delay line wakes on this tick: it reads what came meanwhile
// (counting each packet's arrival from the tick's middle) and lets go what is due within
// half a tick. Each packet's delay is then right within half a tick either way, and the
// wake-ups stay at 1 000 a second however many packets come: on this virtual machine a
// wake-up costs some 30 µs of CPU, more than a packet's own work.
constexpr Nanoseconds kTick = kPerMillisecond;
constexpr Nanoseconds kReleaseSlack = kTick / 2;
// The netlink socket holds the queue's messages until they are read: room for a burst of
// tens of thousands of them (each carries the packet's metadata only).
constexpr int kReceiveBuffer = 32 * 1024 * 1024;
// Messages read in one call, and the room for each (a packet's metadata: well under 1 kB).
constexpr unsigned kReadBatch = 64;
constexpr std::size_t kMessageRoom = 2048;
// Room for the verdicts sent in one call (32 bytes each).
constexpr std::size_t kVerdictRoom = 64 * 1024;

volatile sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }

Nanoseconds now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<Nanoseconds>(t.tv_sec) * 1'000'000'000u + static_cast<Nanoseconds>(t.tv_nsec);
}

struct Held {
  Nanoseconds release;
  std::uint64_t order;  // equal release times keep their arrival order
  std::uint32_t id;
};
struct ReleasedLater {
  bool operator()(const Held& a, const Held& b) const {
    return a.release != b.release ? a.release > b.release : a.order > b.order;
  }
};

// Verdicts gathered during one wake-up and sent to the kernel in one call.
class Verdicts {
 public:
  Verdicts(int fd, std::uint16_t queue) : fd_(fd), queue_(queue), buffer_(kVerdictRoom) {}

  void add(std::uint32_t id, int verdict) {
    if (used_ + 64 > buffer_.size()) send();
    nlmsghdr* message = nfq_nlmsg_put(buffer_.data() + used_, NFQNL_MSG_VERDICT, queue_);
    nfq_nlmsg_verdict_put(message, static_cast<int>(id), verdict);
    used_ += NLMSG_ALIGN(message->nlmsg_len);
  }

  void send() {
    if (used_ == 0) return;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd_, buffer_.data(), used_, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
      std::perror("lab_delayer: verdicts");
    }
    used_ = 0;
  }

 private:
  int fd_;
  std::uint16_t queue_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

struct Delayer {
  std::unordered_map<std::uint32_t, Nanoseconds> delayByDevice;  // by interface index
  std::priority_queue<Held, std::vector<Held>, ReleasedLater> held;
  std::size_t maxHeld = 50000;
  Verdicts* verdicts = nullptr;
  std::uint64_t arrivals = 0;
  std::uint64_t packets = 0;
  std::uint64_t delayed = 0;
  std::uint64_t dropped = 0;
  std::size_t mostHeld = 0;
  std::uint64_t overruns = 0;
  Nanoseconds arrivalLag = 0;  // how long ago the packets being read came, at the most  // times the socket lost messages (their packets get no verdict)

  Nanoseconds delayOf(std::uint32_t device) const {
    const auto found = delayByDevice.find(device);
    return found == delayByDevice.end() ? 0 : found->second;
  }

  void releaseDue(Nanoseconds until) {
    while (!held.empty() && held.top().release <= until) {
      verdicts->add(held.top().id, NF_ACCEPT);
      held.pop();
    }
  }
};

int onPacket(nfq_q_handle*, nfgenmsg*, nfq_data* packet, void* context) {
  auto& delayer = *static_cast<Delayer*>(context);
  const nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(packet);
  if (header == nullptr) return 0;
  const std::uint32_t id = ntohl(header->packet_id);
  ++delayer.packets;
  const Nanoseconds delay = delayer.delayOf(nfq_get_indev(packet)) + delayer.delayOf(nfq_get_outdev(packet));
  if (delay == 0) {
    delayer.verdicts->add(id, NF_ACCEPT);
    return 0;
  }
  if (delayer.held.size() >= delayer.maxHeld) {
    ++delayer.dropped;
    delayer.verdicts->add(id, NF_DROP);
    return 0;
  }
  ++delayer.delayed;
  delayer.held.push(Held{now() - delayer.arrivalLag / 2 + delay, delayer.arrivals++, id});
  if (delayer.held.size() > delayer.mostHeld) delayer.mostHeld = delayer.held.size();
  return 0;
}

// Reads "DEVICE MILLISECONDS" lines into delays by interface index; false (with a
// message) on a device this namespace does not have or a bad line.
bool readDelays(const char* path, Delayer& delayer) {
  std::ifstream file(path);
  if (!file) {
    std::fprintf(stderr, "lab_delayer: cannot read %s\n", path);
    return false;
  }
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string device;
    double milliseconds = 0;
    if (!(fields >> device) || device[0] == '#') continue;
    if (!(fields >> milliseconds) || milliseconds < 0) {
      std::fprintf(stderr, "lab_delayer: bad line in %s: %s\n", path, line.c_str());
      return false;
    }
    const unsigned index = if_nametoindex(device.c_str());
    if (index == 0) {
      std::fprintf(stderr, "lab_delayer: no device %s\n", device.c_str());
      return false;
    }
    delayer.delayByDevice[index] = static_cast<Nanoseconds>(milliseconds * kPerMillisecond);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--max-held") == 0)) {
    std::fprintf(stderr, "usage: lab_delayer QUEUE DELAYS_FILE [--max-held N]\n");
    return 2;
  }
  const auto queueNumber = static_cast<std::uint16_t>(std::strtoul(argv[1], nullptr, 10));
  Delayer delayer;
  if (argc == 5) delayer.maxHeld = std::strtoul(argv[4], nullptr, 10);
  if (delayer.maxHeld == 0 || !readDelays(argv[2], delayer)) return 2;

  nfq_handle* handle = nfq_open();
  if (handle == nullptr) {
    std::perror("lab_delayer: nfq_open");
    return 1;
  }
  nfq_q_handle* queue = nfq_create_queue(handle, queueNumber, &onPacket, &delayer);
  if (queue == nullptr) {
    std::perror("lab_delayer: nfq_create_queue");
    return 1;
  }
  if (nfq_set_mode(queue, NFQNL_COPY_META, 0) < 0 ||
      nfq_set_queue_maxlen(queue, static_cast<std::uint32_t>(delayer.maxHeld * 2)) < 0 ||
      nfq_set_queue_flags(queue, NFQA_CFG_F_GSO, NFQA_CFG_F_GSO) < 0) {
    std::perror("lab_delayer: queue settings");
    return 1;
  }
  nfnl_rcvbufsiz(nfq_nfnlh(handle), kReceiveBuffer);
  const int fd = nfq_fd(handle);
  Verdicts verdicts(fd, queueNumber);
  delayer.verdicts = &verdicts;

  // The stop signals are taken only while waiting, so none falls between a check of the
  // flag and the wait.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  struct sigaction action {};
  action.sa_handler = requestStop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigset_t waiting;
  sigemptyset(&waiting);

  std::printf("READY\n");
  std::fflush(stdout);
  std::vector<char> buffers(kReadBatch * kMessageRoom);
  std::vector<iovec> pieces(kReadBatch);
  std::vector<mmsghdr> messages(kReadBatch);
  for (unsigned i = 0; i < kReadBatch; ++i) {
    pieces[i] = iovec{buffers.data() + i * kMessageRoom, kMessageRoom};
    messages[i].msg_hdr = msghdr{};
    messages[i].msg_hdr.msg_iov = &pieces[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  // readAll: every message queued so far; how many there were.
  const auto readAll = [&] {
    std::size_t read = 0;
    while (true) {
      const int count = recvmmsg(fd, messages.data(), kReadBatch, MSG_DONTWAIT, nullptr);
      if (count < 0) {
        if (errno == ENOBUFS) {
          ++delayer.overruns;
          continue;
        }
        return read;
      }
      for (int i = 0; i < count; ++i) {
        nfq_handle_packet(handle, static_cast<char*>(pieces[i].iov_base), static_cast<int>(messages[i].msg_len));
      }
      read += static_cast<std::size_t>(count);
      if (count < static_cast<int>(kReadBatch)) return read;
    }
  };
  // While packets come, the delay line wakes on the tick and takes what came meanwhile;
  // with packets held and none coming, at the next release; idle, when a packet comes.
  bool busy = false;
  while (!stopRequested) {
    const Nanoseconds start = now();
    delayer.releaseDue(start + (busy ? kReleaseSlack : 0));
    verdicts.send();
    int ready = 0;
    delayer.arrivalLag = 0;
    if (busy) {
      timespec timeout{0, static_cast<long>(kTick)};
      ready = ppoll(nullptr, 0, &timeout, &waiting);
      delayer.arrivalLag = kTick;
    } else if (!delayer.held.empty()) {
      const Nanoseconds wait = delayer.held.top().release - std::min(start, delayer.held.top().release);
      timespec timeout{static_cast<time_t>(wait / 1'000'000'000u), static_cast<long>(wait % 1'000'000'000u)};
      pollfd readable{fd, POLLIN, 0};
      ready = ppoll(&readable, 1, &timeout, &waiting);
    } else {
      timespec timeout{static_cast<time_t>(kIdleWait / 1'000'000'000u), 0};
      pollfd readable{fd, POLLIN, 0};
      ready = ppoll(&readable, 1, &timeout, &waiting);
    }
    if (ready < 0 && errno != EINTR) {
      std::perror("lab_delayer: ppoll");
      break;
    }
    busy = readAll() > 0;
    verdicts.send();
  }
  delayer.releaseDue(UINT64_MAX);
  verdicts.send();
  std::printf("packets=%llu delayed=%llu dropped=%llu max_held=%zu overruns=%llu\n",
              static_cast<unsigned long long>(delayer.packets), static_cast<unsigned long long>(delayer.delayed),
              static_cast<unsigned long long>(delayer.dropped), delayer.mostHeld,
              static_cast<unsigned long long>(delayer.overruns));
  std::fflush(stdout);
  nfq_destroy_queue(queue);
  nfq_close(handle);
  return 0;
}
