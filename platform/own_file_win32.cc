/*
 * Opens the file, checks its owner and access list through the handle, and reads it through that
 * same handle. The owner is compared with the user in the process token, then the allow entries
 * are searched for another account with a writing right. The first problem found ends the checks
 * and skips the reading, while the descriptor and the handle are released on either path.
 */
#include "platform/own_file.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "platform/wide_text.h"
#include "platform/windows_error.h"

namespace platform {

namespace {

// The user the process runs as, or nothing.
std::vector<BYTE> ProcessUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // The first call only reports the size needed; the second fills the buffer.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buf(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buf.data(), size, &size)) buf.clear();
  CloseHandle(token);
  if (buf.empty()) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
  // The SID in TOKEN_USER points into `buf`, so it is copied out before that buffer goes away.
  std::vector<BYTE> out(GetLengthSid(sid));
  CopySid(static_cast<DWORD>(out.size()), out.data(), sid);
  return out;
}

std::string SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  std::string out = Narrow(text);
  LocalFree(text);
  return out;
}

// The system and the administrators may write any file anyway.
bool TrustedAnyway(PSID sid) {
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Beyond writing data, these rights let an account delete the file, change its access list or take
// ownership, and so gain control of its content indirectly.
constexpr DWORD kWriting = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE |
                           GENERIC_ALL;

}  // namespace

OwnFileRead ReadOwnFile(const std::string& path) {
  OwnFileRead r;
  // Sharing only for reading makes the open fail while someone has the file open for writing, and
  // keeps new writers out until the handle is closed.
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) r.missing = true;
    else r.problem = WindowsErrorText(error);
    return r;
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::vector<BYTE> user = ProcessUser();
  const DWORD got = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                    &owner, nullptr, &dacl, nullptr, &descriptor);
  if (got != ERROR_SUCCESS) {
    r.problem = "its rights cannot be read: " + WindowsErrorText(got);
  } else if (user.empty() || owner == nullptr || !EqualSid(owner, const_cast<BYTE*>(user.data()))) {
    r.problem = "owned by " + (owner != nullptr ? SidText(owner) : std::string("nobody")) +
                ", not by the user the agent runs as";
  } else if (dacl == nullptr) {
    r.problem = "writable by everyone (no access list)";
  } else {
    for (DWORD i = 0; i < dacl->AceCount && r.problem.empty(); ++i) {
      ACE_HEADER* header = nullptr;
      if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)) || header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
      PSID who = &ace->SidStart;
      // Deny entries are not weighed against this one, so an allow entry for another account
      // refuses the file even where a deny entry would cancel it.
      if ((ace->Mask & kWriting) == 0 || EqualSid(who, owner) || TrustedAnyway(who)) continue;
      r.problem = "writable by " + SidText(who);
    }
  }
  // `owner` and `dacl` point into the descriptor, so it is freed only after the last use of both.
  if (descriptor != nullptr) LocalFree(descriptor);
  if (r.problem.empty()) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || static_cast<unsigned long long>(size.QuadPart) > kOwnFileLimit) {
      r.problem = "larger than " + std::to_string(kOwnFileLimit) + " bytes";
    } else {
      r.text.resize(static_cast<size_t>(size.QuadPart));
      DWORD n = 0;
      // An empty file is taken as it is, without a read.
      if (!r.text.empty() && (!ReadFile(file, r.text.data(), static_cast<DWORD>(r.text.size()), &n, nullptr) ||
                              n != r.text.size()))
        r.problem = "cannot be read: " + WindowsErrorText(GetLastError());
    }
  }
  CloseHandle(file);
  if (!r.problem.empty()) r.text.clear();
  return r;
}

}  // namespace platform
