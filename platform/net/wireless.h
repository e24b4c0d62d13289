#pragma once
// Tells wireless links from wired ones through the wireless-extensions name query
// (SIOCGIWNAME), answered by the kernel for every Wi-Fi interface of the caller's
// network namespace. Without that kernel support every link reads as wired.
#include <vector>

#include "platform/net/net_tables.h"

namespace net {

// Sets Link::wireless on each Ethernet-type link that is a Wi-Fi interface; leaves every flag
// false when no socket can be opened.
void MarkWirelessLinks(std::vector<Link>& links);

}  // namespace net
