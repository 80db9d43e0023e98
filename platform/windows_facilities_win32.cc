/*
 * Serves registry calls and message boxes for the current user. Each registry call starts again
 * from HKEY_CURRENT_USER with the key's path, so no handle is kept and a read needs no earlier
 * OpenUserKey. ReadUserValue picks the RegistryValue alternative by the stored type, using
 * StringData and MultiString for text. The message boxes in boxes_ are the only state the object
 * holds.
 */
#include "platform/windows_facilities.h"

#include <cstring>

#include <windows.h>

#include "platform/detached_message_boxes.h"
#include "platform/wide_text.h"

namespace platform {

namespace {

// Splits "REG_MULTI_SZ" data (strings each ended by a NUL, the list by
// another) into its strings.
std::vector<std::string> MultiString(const std::wstring& data) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find(L'\0', start);
    if (end == std::wstring::npos) end = data.size();
    // An empty string ends the list: in "a", NUL, "b", NUL, NUL the strings start at 0 and 2, and
    // the search stops at 4.
    if (end == start) break;
    out.push_back(Narrow(std::wstring_view(data).substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

// The text of string data, without the terminating NULs it may carry.
std::wstring StringData(const std::vector<unsigned char>& bytes) {
  // The division drops an odd last byte, so only whole UTF-16 units are copied.
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// The current user's registry and MessageBoxW, each box on a thread of its own.
class RegistryFacilities : public WindowsFacilities {
 public:
  bool OpenUserKey(const std::string& key, bool create) override {
    HKEY handle = nullptr;
    // Creating also asks for write access, so an existing key the user may only read fails here
    // but opens without create.
    LSTATUS rc = create ? RegCreateKeyExW(HKEY_CURRENT_USER, Widen(key).c_str(), 0, nullptr, 0,
                                          KEY_READ | KEY_WRITE, nullptr, &handle, nullptr)
                        : RegOpenKeyExW(HKEY_CURRENT_USER, Widen(key).c_str(), 0, KEY_READ, &handle);
    if (rc != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
  }

  std::optional<RegistryValue> ReadUserValue(const std::string& key, const std::string& name) override {
    std::wstring wkey = Widen(key), wname = Widen(name);
    // The value may change between the size query and the read: ask again.
    for (int attempt = 0; attempt < 4; ++attempt) {
      DWORD type = 0, size = 0;
      LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, wkey.c_str(), wname.c_str(),
                                RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size);
      if (rc != ERROR_SUCCESS) return std::nullopt;
      std::vector<unsigned char> data(size);
      // size goes in as the room there is and comes back as the bytes stored; a value that has
      // grown since the query gives ERROR_MORE_DATA and a new attempt.
      rc = RegGetValueW(HKEY_CURRENT_USER, wkey.c_str(), wname.c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                        &type, size ? data.data() : nullptr, &size);
      if (rc == ERROR_MORE_DATA) continue;
      if (rc != ERROR_SUCCESS) return std::nullopt;
      data.resize(size);
      switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
          return RegistryValue(Narrow(StringData(data)));
        case REG_MULTI_SZ: {
          std::wstring text(data.size() / sizeof(wchar_t), L'\0');
          std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
          return RegistryValue(MultiString(text));
        }
        case REG_DWORD:
          if (data.size() < sizeof(DWORD)) return std::nullopt;
          // DWORD is unsigned, so 0xFFFFFFFF becomes 4294967295, not -1.
          return RegistryValue(static_cast<std::int64_t>(*reinterpret_cast<const DWORD*>(data.data())));
        case REG_QWORD: {
          if (data.size() < sizeof(std::uint64_t)) return std::nullopt;
          std::int64_t v;
          std::memcpy(&v, data.data(), sizeof v);
          return RegistryValue(v);
        }
        default:
          // Types not named above are handed on as their raw bytes.
          return RegistryValue(std::move(data));
      }
    }
    // Reached when the value outgrew its buffer on all four attempts.
    return std::nullopt;
  }

  bool ShowMessageBox(const std::string& text, const std::string& title, unsigned style) override {
    return boxes_.Show(text, title, style);
  }

 private:
  DetachedMessageBoxes boxes_{[](const std::string& text, const std::string& title, unsigned style) {
                                MessageBoxW(nullptr, Widen(text).c_str(), Widen(title).c_str(), style);
                              },
                              kMaxOpenMessageBoxes};
};

}  // namespace

std::unique_ptr<WindowsFacilities> SystemWindowsFacilities() { return std::make_unique<RegistryFacilities>(); }

}  // namespace platform
