#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/local_address_probe.h"
#include "platform/wide_text.h"

namespace platform {

namespace {

// Winsock is counted per call: every user starts and ends it.
class WinsockUse {
 public:
  WinsockUse() { ok_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  ~WinsockUse() {
    // A failed WSAStartup must not be paired with WSACleanup, which would take away a use counted
    // for someone else.
    if (ok_) WSACleanup();
  }
  bool ok() const { return ok_; }

 private:
  WSADATA data_;
  bool ok_ = false;
};

}  // namespace

std::string get_ip(const std::string& gateway_address) {
  WinsockUse winsock;
  if (!winsock.ok()) return "127.0.0.1";
  SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return "127.0.0.1";
  std::optional<std::string> address = LocalAddressToward<int>(s, gateway_address);
  // Closed here, while `winsock` is still alive; its destructor ends the Winsock use only on
  // return.
  closesocket(s);
  return address.value_or("127.0.0.1");
}

// On Windows the interface is the adapter's name as the user sees it
// ("Ethernet"), or its system name (the GUID); `sys_root` is not used there.
std::optional<std::string> LookupMac(const std::string& adapter, const std::string&) {
  if (adapter.empty()) return std::nullopt;
  std::wstring wanted = Widen(adapter);
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // On overflow the call writes the size it needs into `size`, and the next round allocates that
  // much. Adapters may appear in between, hence more than one retry; after three overflows the
  // lookup gives up.
  for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(AF_UNSPEC,
                              GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                              nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (rc != NO_ERROR) return std::nullopt;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
    bool named = (a->FriendlyName != nullptr && wanted == a->FriendlyName) ||
                 (a->AdapterName != nullptr && adapter == a->AdapterName);
    // An adapter without a hardware address is passed over even when its name matches.
    if (!named || a->PhysicalAddressLength == 0) continue;
    std::string mac;
    for (ULONG i = 0; i < a->PhysicalAddressLength; ++i) {
      // Room for ":ff" and the NUL; bytes 0x00 0x1a come out as "00:1a".
      char byte[4];
      std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : ":%02x", a->PhysicalAddress[i]);
      mac += byte;
    }
    return mac;
  }
  return std::nullopt;
}

}  // namespace platform
