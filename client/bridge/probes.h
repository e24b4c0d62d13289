#pragma once
// Machine and network probes behind the page functions "getMac", "getRouteMac", "getArp" and
// "getIPConfig". Each call reads the kernel's tables afresh over rtnetlink in the caller's
// network namespace, synchronously on the calling thread; nothing is kept between calls.
// Every failure yields empty text. No shell and no child process is involved.
#include <string>

// The first adapter's hardware address as "%02X-%02X-%02X-%02X-%02X-%02X", or empty text.
std::string GetAdapterMac();

// The first adapter's default gateway as dotted decimal, or empty text when it has none.
std::string GetGatewayAddress();

// The gateway's hardware address as the ARP listing for the gateway address prints it
// (the whole ARP listing when there is no gateway), read from line 3 of that listing.
std::string GetGatewayMac();

// The "arp -a" listing of the whole neighbour table, at most 8191 bytes.
std::string GetArpListing();

// The "ipconfig" listing, at most 8191 bytes.
std::string GetIpConfigListing();
