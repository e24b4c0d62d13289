#pragma once
// Reads the kernel's network tables over one rtnetlink (NETLINK_ROUTE) socket with dump
// requests. The socket belongs to the network namespace of the thread that opened it.
// One object per thread; every call is synchronous. Errors are errno values, never thrown.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/net/net_tables.h"

struct nlmsghdr;

namespace net {

class RouteSocket {
 public:
  // Bytes received per batch at first; the buffer grows when the kernel sends more at once.
  static constexpr std::size_t kDefaultReceiveBuffer = 32 * 1024;

  // Opens the socket; OpenError() tells whether that worked.
  explicit RouteSocket(std::size_t receiveBuffer = kDefaultReceiveBuffer);
  ~RouteSocket();
  RouteSocket(const RouteSocket&) = delete;
  RouteSocket& operator=(const RouteSocket&) = delete;

  int OpenError() const { return m_nOpenError; }  // 0 when the socket is open

  // Each returns 0 and fills its vector (cleared first), or returns an errno value and
  // leaves the vector empty.
  int DumpLinks(std::vector<Link>& links);                       // sorted by index
  int DumpIpv4Addresses(std::vector<Ipv4Address>& addresses);    // in the kernel's order
  int DumpIpv4DefaultRoutes(std::vector<DefaultRoute>& routes);  // in the kernel's order
  int DumpIpv4Neighbours(std::vector<Neighbour>& neighbours);    // in the kernel's order

 private:
  using RowHandler = std::function<void(const nlmsghdr&)>;
  // Sends one dump request (type, family header, optional attributes) and hands every
  // reply message of the dump to onRow. A dump that has to be read again (see DumpOnce)
  // starts over after onRestart.
  int Dump(std::uint16_t type, const void* request, std::size_t requestSize,
           const std::function<void()>& onRestart, const RowHandler& onRow);
  // One pass. Sets interrupted when the kernel marked the dump as interrupted by a change of
  // the table; sets cut when a batch did not fit the buffer (the buffer has then grown to at
  // least its size and the rest of the dump was thrown away).
  int DumpOnce(std::uint16_t type, const void* request, std::size_t requestSize, bool& interrupted,
               bool& cut, const RowHandler& onRow);
  int ReceiveBatch(std::size_t& length, bool& cut);
  int DropPending();

  int m_fd = -1;
  int m_nOpenError = 0;
  std::uint32_t m_nSequence = 0;
  std::unique_ptr<unsigned char[]> m_pBuffer;  // receive buffer, m_nBufferSize bytes
  std::size_t m_nBufferSize = 0;
};

// The calling thread's route socket: opened at the thread's first call (again after a failed
// open) and kept for the thread's life, so repeated reads skip opening and binding a socket.
// A forked child opens its own on its first call. Every dump still asks the kernel afresh;
// nothing but the socket is kept. The socket reads the network namespace the thread was in
// when it was opened.
RouteSocket& ThreadRouteSocket();

}  // namespace net
