#pragma once
// The ARP listing and the IP configuration listing, built from the kernel's tables and laid
// out line for line as the desktop console commands "arp -a" and "ipconfig" print them
// (lines end in '\n'). LISTINGS.md beside this file describes both layouts.
// Pure functions; no system calls. A listing is never empty and has no size bound of its own
// (whoever reads the command's output bounds it).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/net_tables.h"

namespace net {

// Dotted decimal, e.g. "10.0.0.1".
std::string FormatIpv4(const Ipv4& address);

// The bytes as lower-case hexadecimal pairs joined by "-", e.g. "00-1a-2b-3c-4d-5e".
std::string FormatPhysicalAddress(const std::vector<std::uint8_t>& bytes);

// "arp -a" (only == null) or "arp -a ADDRESS" (only that address). Uses links, addresses and
// neighbours of the tables.
std::string BuildArpListing(const Tables& tables, const Ipv4* only);

// "ipconfig". Uses links (with their wireless flag), addresses and routes of the tables.
std::string BuildIpConfigListing(const Tables& tables);

}  // namespace net
