#pragma once
// Machine and network probes behind the page functions "getMac", "getRouteMac", "getArp" and
// "getIPConfig". Each call asks the platform afresh (the kernel's tables, and the console
// commands "arp -a" and "ipconfig" through the command pipes), synchronously on the calling
// thread; nothing is kept between calls. Every failure yields empty text.
#include <string>

// Runs the command line and appends its standard output to capture, which never grows past
// kListingMaxBytes (the rest of the output is read and dropped). 1 when the command was
// started, 0 when it could not be (capture unchanged).
int RunCommandCapture(const std::string& commandLine, std::string& capture);

// The first adapter's hardware address as "%02X-%02X-%02X-%02X-%02X-%02X", or empty text.
std::string GetAdapterMac();

// The first adapter's default gateway as dotted decimal: "0.0.0.0" when the adapter has no
// gateway, empty text when there is no adapter or the tables cannot be read.
std::string GetGatewayAddress();

// The gateway's hardware address read from line 3 of the output of "arp -a " followed by the
// gateway address (the whole table's listing when the gateway address is empty).
std::string GetGatewayMac();

// The output of "arp -a ", at most kListingMaxBytes.
std::string GetArpListing();

// The output of "ipconfig", at most kListingMaxBytes.
std::string GetIpConfigListing();
