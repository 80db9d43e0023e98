// The Windows check of a file that decides what the machine runs: the
// file's owner must be the agent's user, and no other account but the
// system and the administrators may write it.
#include "platform/own_file.h"

#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/wide_text.h"

namespace {

std::string TempFile(const char* name) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  return platform::Narrow(folder) + name;
}

// Grants `who` the right to write the file, beside what it already grants.
bool GrantWrite(const std::string& path, WELL_KNOWN_SID_TYPE who) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  if (!CreateWellKnownSid(who, nullptr, sid, &size)) return false;
  PACL old_acl = nullptr, new_acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring wide = platform::Widen(path);
  if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old_acl,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = FILE_GENERIC_WRITE;
  access.grfAccessMode = GRANT_ACCESS;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
  bool ok = SetEntriesInAclW(1, &access, old_acl, &new_acl) == ERROR_SUCCESS &&
            SetNamedSecurityInfoW(const_cast<wchar_t*>(wide.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, new_acl, nullptr) == ERROR_SUCCESS;
  if (new_acl != nullptr) LocalFree(new_acl);
  LocalFree(descriptor);
  return ok;
}

TEST(OwnFileWin32, TheUsersOwnFileIsReadAndOneOthersMayWriteIsRefused) {
  const std::string path = TempFile("relaymon-own-file-test.conf");
  DeleteFileW(platform::Widen(path).c_str());
  EXPECT_TRUE(platform::ReadOwnFile(path).missing);
  {
    std::ofstream out(path, std::ios::binary);
    out << "[backup]\nrun = C:\\backup.exe\n";
  }
  platform::OwnFileRead own = platform::ReadOwnFile(path);
  EXPECT_EQ(own.problem, "");
  EXPECT_EQ(own.text, "[backup]\nrun = C:\\backup.exe\n");
  ASSERT_TRUE(GrantWrite(path, WinWorldSid));
  platform::OwnFileRead open = platform::ReadOwnFile(path);
  EXPECT_EQ(open.problem, "writable by S-1-1-0");
  EXPECT_EQ(open.text, "");
  DeleteFileW(platform::Widen(path).c_str());
}

}  // namespace
