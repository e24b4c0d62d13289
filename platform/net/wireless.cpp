/*
 * Opens one datagram socket only as an ioctl handle and sets each Ethernet-type link's wireless
 * flag by whether the kernel answers its wireless-extensions name query.
 */
#include "platform/net/wireless.h"

#include <linux/if_arp.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace net {

void MarkWirelessLinks(std::vector<Link>& links) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  for (Link& link : links) {
    if (link.type != ARPHRD_ETHER) continue;  // Wi-Fi interfaces present themselves as Ethernet
    iwreq request{};
    // Names that are empty, or too long to leave a zero terminator in ifr_name, are skipped with
    // the flag untouched.
    if (link.name.empty() || link.name.size() >= sizeof request.ifr_name) continue;
    std::memcpy(request.ifr_name, link.name.data(), link.name.size());
    link.wireless = ioctl(fd, SIOCGIWNAME, &request) == 0;
  }
  close(fd);
}

}  // namespace net
