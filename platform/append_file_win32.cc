#include "platform/append_file.h"

#include <algorithm>
#include <vector>

#include <windows.h>
#include <aclapi.h>

#include "platform/wide_text.h"
#include "platform/windows_error.h"

// On Windows a file created here takes the access rules of its folder (the
// policy's mode bits have no equivalent), "a symbolic link" is any reparse
// point at the path, and "the effective user" is the user of our token or
// the owner it gives new files (the Administrators group for an elevated
// administrator).
namespace platform {

namespace {

// The SID of `what` (TokenUser or TokenOwner) in our process token.
std::vector<unsigned char> TokenSid(TOKEN_INFORMATION_CLASS what) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  std::vector<unsigned char> info(size);
  bool ok = size > 0 && GetTokenInformation(token, what, info.data(), size, &size);
  CloseHandle(token);
  if (!ok) return {};
  PSID sid = what == TokenUser ? reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid
                               : reinterpret_cast<TOKEN_OWNER*>(info.data())->Owner;
  auto* bytes = static_cast<unsigned char*>(sid);
  return {bytes, bytes + GetLengthSid(sid)};
}

bool OwnedByUs(HANDLE h) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
      ERROR_SUCCESS)
    return false;
  bool ours = false;
  for (auto what : {TokenUser, TokenOwner}) {
    auto sid = TokenSid(what);
    if (!sid.empty() && EqualSid(owner, sid.data())) ours = true;
  }
  LocalFree(sd);
  return ours;
}

// Why an open file must not be written to; empty when it may.
std::string Unusable(HANDLE h, const AppendPolicy& policy) {
  if (GetFileType(h) != FILE_TYPE_DISK) return "not a regular file";
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return WindowsErrorText(GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "not a regular file";
  if (!policy.follow_links && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return "the path is a symbolic link";
  // A second name may be a hard link planted next to someone else's file.
  if (info.nNumberOfLinks != 1) return "the file has more than one name";
  if (policy.own_file_only && !OwnedByUs(h)) return "the file belongs to another user";
  return "";
}

}  // namespace

AppendResult AppendToFile(const char* path, std::string_view text, const AppendPolicy& policy) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end,
  // as O_APPEND. The reparse point itself is opened when links are refused,
  // so that it is seen rather than followed.
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (policy.follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, flags,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return {WindowsErrorText(GetLastError())};
  AppendResult result{Unusable(h, policy)};
  size_t done = 0;
  while (result.ok() && done < text.size()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 30));
    if (!WriteFile(h, text.data() + done, chunk, &n, nullptr)) {
      result.error = WindowsErrorText(GetLastError());
      break;
    }
    if (n == 0) {
      result.error = "nothing written";
      break;
    }
    done += n;
  }
  CloseHandle(h);
  return result;
}

}  // namespace platform
