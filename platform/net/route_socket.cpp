/*
 * Reads the kernel's link, IPv4 address, IPv4 default route and IPv4 neighbour tables over a
 * netlink route socket. Each public Dump method builds its family header and gives Dump a clearing
 * callback and a parser; Dump repeats DumpOnce until a pass is neither cut nor interrupted, or the
 * interruption limit is reached. DumpOnce sends the request and walks each received batch, and
 * ReceiveBatch grows the shared receive buffer when a batch does not fit. ThreadRouteSocket keeps
 * one socket per thread and replaces it after a fork.
 */
#include "platform/net/route_socket.h"

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace net {
namespace {

// Upper bound for the receive buffer: a batch larger than this fails the dump with EMSGSIZE, which
// is what ends a run of cut passes.
constexpr std::size_t kMaxReceiveBuffer = 4 * 1024 * 1024;
constexpr int kDumpAttempts = 3;  // passes over a table that keeps changing during its dump

// Calls onAttribute(type, data, size) for each well-formed attribute in [first, first+length).
template <typename OnAttribute>
void ForEachAttribute(const void* first, int length, OnAttribute onAttribute) {
  auto* attribute = static_cast<const rtattr*>(first);
  // RTA_OK also stops at the first attribute whose length is too short or runs past the end, so a
  // malformed tail is ignored rather than read.
  while (RTA_OK(attribute, length)) {
    onAttribute(attribute->rta_type, RTA_DATA(attribute), RTA_PAYLOAD(attribute));
    attribute = RTA_NEXT(attribute, length);
  }
}

std::uint32_t ReadU32(const void* data) {
  std::uint32_t value;
  // memcpy because attribute data need not be aligned for a 32-bit read; the value stays in host
  // byte order, as netlink sends these fields.
  std::memcpy(&value, data, sizeof value);
  return value;
}

Ipv4 ReadIpv4(const void* data) {
  Ipv4 address;
  std::memcpy(address.data(), data, address.size());
  return address;
}

std::vector<std::uint8_t> ReadBytes(const void* data, std::size_t size) {
  auto* bytes = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

void ParseLink(const nlmsghdr& message, std::vector<Link>& links) {
  if (message.nlmsg_type != RTM_NEWLINK || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
    return;
  }
  auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
  Link link;
  link.index = info->ifi_index;
  link.flags = info->ifi_flags;
  link.type = info->ifi_type;
  ForEachAttribute(IFLA_RTA(info), IFLA_PAYLOAD(&message),
                   [&](unsigned short type, const void* data, std::size_t size) {
                     if (type == IFLA_IFNAME) {
                       auto* text = static_cast<const char*>(data);
                       // strnlen bounds the name by the payload, so a name without its terminator
                       // is still read only within the attribute.
                       link.name.assign(text, strnlen(text, size));
                     } else if (type == IFLA_ADDRESS) {
                       link.hardwareAddress = ReadBytes(data, size);
                     }
                   });
  links.push_back(std::move(link));
}

void ParseAddress(const nlmsghdr& message, std::vector<Ipv4Address>& addresses) {
  if (message.nlmsg_type != RTM_NEWADDR || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) {
    return;
  }
  auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
  if (info->ifa_family != AF_INET) return;
  const void* local = nullptr;
  const void* address = nullptr;
  ForEachAttribute(IFA_RTA(info), IFA_PAYLOAD(&message),
                   [&](unsigned short type, const void* data, std::size_t size) {
                     // Attributes of another size are ignored, so a malformed address is never
                     // read past its end.
                     if (size != sizeof(Ipv4)) return;
                     if (type == IFA_LOCAL) local = data;
                     if (type == IFA_ADDRESS) address = data;
                   });
  // IFA_LOCAL is preferred because on a point-to-point link IFA_ADDRESS holds the peer's address;
  // a message with neither is dropped.
  const void* chosen = local ? local : address;
  if (!chosen) return;
  addresses.push_back({static_cast<int>(info->ifa_index), ReadIpv4(chosen), info->ifa_prefixlen});
}

void ParseDefaultRoute(const nlmsghdr& message, std::vector<DefaultRoute>& routes) {
  if (message.nlmsg_type != RTM_NEWROUTE || message.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) {
    return;
  }
  auto* info = static_cast<const rtmsg*>(NLMSG_DATA(&message));
  // Keeps only IPv4 routes with a zero-length destination, of unicast type, and not cloned cache
  // entries.
  if (info->rtm_family != AF_INET || info->rtm_dst_len != 0 || info->rtm_type != RTN_UNICAST ||
      (info->rtm_flags & RTM_F_CLONED) != 0) {
    return;
  }
  // The header's table field is only eight bits; RTA_TABLE, when present, gives the full table id
  // and overrides it.
  std::uint32_t table = info->rtm_table;
  std::uint32_t metric = 0;
  int linkIndex = 0;
  const void* gateway = nullptr;
  const void* multipath = nullptr;
  std::size_t multipathSize = 0;
  ForEachAttribute(RTM_RTA(info), RTM_PAYLOAD(&message),
                   [&](unsigned short type, const void* data, std::size_t size) {
                     if (type == RTA_TABLE && size == 4) table = ReadU32(data);
                     if (type == RTA_PRIORITY && size == 4) metric = ReadU32(data);
                     if (type == RTA_OIF && size == 4) linkIndex = static_cast<int>(ReadU32(data));
                     if (type == RTA_GATEWAY && size == sizeof(Ipv4)) gateway = data;
                     if (type == RTA_MULTIPATH) {
                       multipath = data;
                       multipathSize = size;
                     }
                   });
  if (table != RT_TABLE_MAIN) return;
  if (!multipath) {
    // A single-path route needs both a gateway and an outgoing interface; a default route straight
    // out of an interface, without a gateway, is not listed.
    if (gateway && linkIndex > 0) routes.push_back({linkIndex, ReadIpv4(gateway), metric});
    return;
  }
  // Each next hop: an rtnexthop header followed by its own attributes, RTA_GATEWAY among them.
  auto* hop = static_cast<const rtnexthop*>(multipath);
  int remaining = static_cast<int>(multipathSize);
  while (RTNH_OK(hop, remaining)) {
    const void* hopGateway = nullptr;
    ForEachAttribute(RTNH_DATA(hop), static_cast<int>(hop->rtnh_len - RTNH_LENGTH(0)),
                     [&](unsigned short type, const void* data, std::size_t size) {
                       if (type == RTA_GATEWAY && size == sizeof(Ipv4)) hopGateway = data;
                     });
    if (hopGateway && hop->rtnh_ifindex > 0) {
      routes.push_back({hop->rtnh_ifindex, ReadIpv4(hopGateway), metric});
    }
    // remaining shrinks by the aligned hop length in step with RTNH_NEXT, so RTNH_OK stops at the
    // end of the multipath attribute or at a malformed hop.
    remaining -= RTNH_ALIGN(hop->rtnh_len);
    hop = RTNH_NEXT(hop);
  }
}

void ParseNeighbour(const nlmsghdr& message, std::vector<Neighbour>& neighbours) {
  if (message.nlmsg_type != RTM_NEWNEIGH || message.nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) {
    return;
  }
  auto* info = static_cast<const ndmsg*>(NLMSG_DATA(&message));
  if (info->ndm_family != AF_INET) return;
  Neighbour neighbour;
  neighbour.linkIndex = info->ndm_ifindex;
  neighbour.state = info->ndm_state;
  bool hasAddress = false;
  // The attributes start right after the aligned ndmsg header; the length check above keeps the
  // given length from being negative.
  ForEachAttribute(reinterpret_cast<const char*>(info) + NLMSG_ALIGN(sizeof(ndmsg)),
                   static_cast<int>(message.nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg))),
                   [&](unsigned short type, const void* data, std::size_t size) {
                     if (type == NDA_DST && size == sizeof(Ipv4)) {
                       neighbour.address = ReadIpv4(data);
                       hasAddress = true;
                     } else if (type == NDA_LLADDR) {
                       neighbour.hardwareAddress = ReadBytes(data, size);
                     }
                   });
  // Rows without a destination address are dropped; rows without a hardware address are kept here
  // and left out later by IsListedNeighbour.
  if (hasAddress) neighbours.push_back(std::move(neighbour));
}

// Counts the forks this process came out of, so a thread's kept socket, inherited from the
// parent, is not used in the child (it would share the parent's socket and namespace).
std::atomic<unsigned> g_nForkGeneration{0};

// Registered with pthread_atfork as the child handler, so it runs only in the child after each
// fork.
void OnForkChild() { g_nForkGeneration.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

RouteSocket& ThreadRouteSocket() {
  static const bool registered = pthread_atfork(nullptr, nullptr, OnForkChild) == 0;
  (void)registered;
  thread_local std::unique_ptr<RouteSocket> socket;
  thread_local unsigned generation = 0;
  const unsigned current = g_nForkGeneration.load(std::memory_order_relaxed);
  // A new socket replaces the kept one when there is none, when the kept one failed to open, or
  // after a fork; any reference from an earlier call on this thread is then no longer valid.
  if (!socket || socket->OpenError() != 0 || generation != current) {
    socket = std::make_unique<RouteSocket>();
    generation = current;
  }
  return *socket;
}

RouteSocket::RouteSocket(std::size_t receiveBuffer)
    : m_nBufferSize(std::clamp<std::size_t>(receiveBuffer, 1, kMaxReceiveBuffer)) {
  m_pBuffer = std::make_unique_for_overwrite<unsigned char[]>(m_nBufferSize);
  // SOCK_CLOEXEC keeps the socket out of programs started by exec; a failure is recorded in
  // m_nOpenError, which every later dump returns.
  m_fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (m_fd < 0) m_nOpenError = errno;
}

RouteSocket::~RouteSocket() {
  if (m_fd >= 0) close(m_fd);
}

int RouteSocket::DumpLinks(std::vector<Link>& links) {
  links.clear();
  // Ask the kernel to leave out the statistics blocks: they are most of each message.
  struct {
    ifinfomsg info;
    rtattr maskHeader;
    std::uint32_t mask;
  } request{};
  request.info.ifi_family = AF_UNSPEC;
  request.maskHeader.rta_type = IFLA_EXT_MASK;
  request.maskHeader.rta_len = RTA_LENGTH(sizeof(std::uint32_t));
  request.mask = RTEXT_FILTER_SKIP_STATS;
  int error = Dump(
      RTM_GETLINK, &request, sizeof request, [&] { links.clear(); },
      [&](const nlmsghdr& message) { ParseLink(message, links); });
  if (error != 0) {
    links.clear();
    return error;
  }
  std::stable_sort(links.begin(), links.end(),
                   [](const Link& a, const Link& b) { return a.index < b.index; });
  return 0;
}

int RouteSocket::DumpIpv4Addresses(std::vector<Ipv4Address>& addresses) {
  addresses.clear();
  ifaddrmsg request{};
  request.ifa_family = AF_INET;
  int error = Dump(
      RTM_GETADDR, &request, sizeof request, [&] { addresses.clear(); },
      [&](const nlmsghdr& message) { ParseAddress(message, addresses); });
  if (error != 0) addresses.clear();
  return error;
}

int RouteSocket::DumpIpv4DefaultRoutes(std::vector<DefaultRoute>& routes) {
  routes.clear();
  rtmsg request{};
  request.rtm_family = AF_INET;
  int error = Dump(
      RTM_GETROUTE, &request, sizeof request, [&] { routes.clear(); },
      [&](const nlmsghdr& message) { ParseDefaultRoute(message, routes); });
  if (error != 0) routes.clear();
  return error;
}

int RouteSocket::DumpIpv4Neighbours(std::vector<Neighbour>& neighbours) {
  neighbours.clear();
  ndmsg request{};
  request.ndm_family = AF_INET;
  int error = Dump(
      RTM_GETNEIGH, &request, sizeof request, [&] { neighbours.clear(); },
      [&](const nlmsghdr& message) { ParseNeighbour(message, neighbours); });
  if (error != 0) neighbours.clear();
  return error;
}

int RouteSocket::Dump(std::uint16_t type, const void* request, std::size_t requestSize,
                      const std::function<void()>& onRestart, const RowHandler& onRow) {
  // A socket that failed to open reports its saved errno value on every dump without trying again.
  if (m_nOpenError != 0) return m_nOpenError;
  // A table that changes during the dump makes the kernel flag the dump as interrupted; it is
  // read again a few times, and the last complete pass is kept. A pass that had to grow the
  // buffer is simply repeated; the buffer's bound ends that.
  int interruptions = 0;
  for (;;) {
    bool interrupted = false;
    bool cut = false;
    int error = DumpOnce(type, request, requestSize, interrupted, cut, onRow);
    if (error != 0) return error;
    // A cut pass is always repeated and does not count as an interruption; an interrupted one is
    // repeated until kDumpAttempts interruptions, and the last is kept as it is. E.g. interrupted,
    // cut, interrupted, interrupted returns 0 after the fourth pass.
    if (!cut && (!interrupted || ++interruptions == kDumpAttempts)) return 0;
    onRestart();
  }
}

int RouteSocket::DumpOnce(std::uint16_t type, const void* request, std::size_t requestSize,
                          bool& interrupted, bool& cut, const RowHandler& onRow) {
  // The vector zero-fills the request, so padding between the header and the family header is
  // zero.
  std::vector<unsigned char> message(NLMSG_SPACE(requestSize));
  auto* header = reinterpret_cast<nlmsghdr*>(message.data());
  header->nlmsg_len = NLMSG_LENGTH(requestSize);
  header->nlmsg_type = type;
  header->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  // A new sequence number for each pass lets replies from an earlier, abandoned pass be told apart
  // and skipped.
  header->nlmsg_seq = ++m_nSequence;
  std::memcpy(NLMSG_DATA(header), request, requestSize);

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = sendto(m_fd, message.data(), header->nlmsg_len, 0,
                  reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return errno;

  const std::uint32_t sequence = m_nSequence;
  for (;;) {
    std::size_t length = 0;
    int error = ReceiveBatch(length, cut);
    // A cut batch ends the pass with cut set and no error; Dump then starts a new pass.
    if (error != 0 || cut) return error;
    auto* reply = reinterpret_cast<const nlmsghdr*>(m_pBuffer.get());
    auto remaining = static_cast<unsigned int>(length);
    for (; NLMSG_OK(reply, remaining); reply = NLMSG_NEXT(reply, remaining)) {
      if (reply->nlmsg_seq != sequence) continue;  // left over from an abandoned request
      // Checked on every message of this dump, NLMSG_DONE included, so a flag on any batch marks
      // the whole pass.
      if ((reply->nlmsg_flags & NLM_F_DUMP_INTR) != 0) interrupted = true;
      if (reply->nlmsg_type == NLMSG_DONE) {
        int status = 0;
        // NLMSG_DONE may carry a negative errno value; a message too short to hold it counts as
        // success.
        if (reply->nlmsg_len >= NLMSG_LENGTH(sizeof status)) {
          std::memcpy(&status, NLMSG_DATA(reply), sizeof status);
        }
        return status < 0 ? -status : 0;
      }
      if (reply->nlmsg_type == NLMSG_ERROR) {
        if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return EPROTO;
        int status = static_cast<const nlmsgerr*>(NLMSG_DATA(reply))->error;
        // A zero or positive code in an error message is reported as EPROTO.
        return status < 0 ? -status : EPROTO;
      }
      // Every other message of this sequence goes to the parser, which itself ignores types it
      // does not expect.
      onRow(*reply);
    }
  }
}

// Receives the next datagram from the kernel. A datagram larger than the buffer is cut: the
// rest of the dump is thrown away, the buffer grows to at least the datagram's size (at least
// doubling, up to kMaxReceiveBuffer) and cut is set. Datagrams from any other sender than the
// kernel are dropped.
int RouteSocket::ReceiveBatch(std::size_t& length, bool& cut) {
  for (;;) {
    sockaddr_nl sender{};
    iovec part{m_pBuffer.get(), m_nBufferSize};
    msghdr received{};
    received.msg_name = &sender;
    received.msg_namelen = sizeof sender;
    received.msg_iov = &part;
    received.msg_iovlen = 1;
    // With MSG_TRUNC the call returns the datagram's whole length even when it was cut.
    ssize_t got = recvmsg(m_fd, &received, MSG_TRUNC);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (sender.nl_pid != 0) continue;  // only the kernel answers dumps
    auto size = static_cast<std::size_t>(got);
    if (size <= m_nBufferSize) {
      length = size;
      return 0;
    }
    int error = DropPending();
    if (error != 0) return error;
    // The queue is drained even when the datagram is too large, so nothing of this dump is left
    // for the next request.
    if (size > kMaxReceiveBuffer) return EMSGSIZE;
    // Grows to at least double, capped at kMaxReceiveBuffer, and never below the datagram's size:
    // e.g. from 32 KiB, a 40 KiB datagram gives 64 KiB and a 100 KiB one gives 100 KiB.
    m_nBufferSize = std::max(size, std::min(2 * m_nBufferSize, kMaxReceiveBuffer));
    m_pBuffer = std::make_unique_for_overwrite<unsigned char[]>(m_nBufferSize);
    cut = true;
    return 0;
  }
}

// Throws away the rest of a running dump. The kernel queues each next batch of a dump while
// the previous one is being received, so the dump has ended once nothing is left to read.
int RouteSocket::DropPending() {
  for (;;) {
    // A zero-length receive with MSG_TRUNC takes one queued datagram off without copying it;
    // MSG_DONTWAIT makes only this call non-blocking, leaving the socket blocking for
    // ReceiveBatch.
    if (recv(m_fd, nullptr, 0, MSG_DONTWAIT | MSG_TRUNC) >= 0) continue;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
  }
}

}  // namespace net
