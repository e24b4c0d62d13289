#pragma once
// Reads the kernel's network tables over one rtnetlink (NETLINK_ROUTE) socket with dump
// requests. The socket belongs to the network namespace of the thread that opened it.
// One object per thread; every call is synchronous. Errors are errno values, never thrown.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/net/net_tables.h"

struct nlmsghdr;

namespace net {

class RouteSocket {
 public:
  RouteSocket();  // opens the socket; OpenError() tells whether that worked
  ~RouteSocket();
  RouteSocket(const RouteSocket&) = delete;
  RouteSocket& operator=(const RouteSocket&) = delete;

  int OpenError() const { return m_nOpenError; }  // 0 when the socket is open

  // Each returns 0 and fills its vector (cleared first), or returns an errno value and
  // leaves the vector empty.
  int DumpLinks(std::vector<Link>& links);                    // sorted by index
  int DumpIpv4Addresses(std::vector<Ipv4Address>& addresses);  // in the kernel's order
  int DumpIpv4DefaultRoutes(std::vector<DefaultRoute>& routes);  // in the kernel's order
  int DumpIpv4Neighbours(std::vector<Neighbour>& neighbours);    // in the kernel's order

 private:
  using RowHandler = std::function<void(const nlmsghdr&)>;
  // Sends one dump request (type, family header, optional attributes) and hands every
  // reply message of the dump to onRow. Restarts a dump the kernel marks as interrupted.
  int Dump(std::uint16_t type, const void* request, std::size_t requestSize,
           const std::function<void()>& onRestart, const RowHandler& onRow);
  int DumpOnce(std::uint16_t type, const void* request, std::size_t requestSize,
               bool& interrupted, const RowHandler& onRow);
  int ReceiveBatch(std::size_t& length);

  int m_fd = -1;
  int m_nOpenError = 0;
  std::uint32_t m_nSequence = 0;
  std::vector<unsigned char> m_vecBuffer;
};

}  // namespace net
