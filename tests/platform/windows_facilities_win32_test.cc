// The current user's registry through the Windows facilities: every value
// type the agent meets, and absent keys and values.
#include "platform/windows_facilities.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Gives each test a key under HKEY_CURRENT_USER named after the process id, so test processes
// running at once do not share one; TearDown deletes it with its values.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = "Software\\relaymon-test-" + std::to_string(GetCurrentProcessId());
    wkey_ = std::wstring(key_.begin(), key_.end());
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, wkey_.c_str()); }

  // RegSetKeyValueW creates the key when it is absent. `size` is in bytes and includes a string's
  // terminator. A failed ASSERT leaves only this function, not the calling test.
  void Set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, wkey_.c_str(), name, type, data, size), ERROR_SUCCESS);
  }

  std::string key_;
  std::wstring wkey_;
  std::unique_ptr<WindowsFacilities> facilities_ = SystemWindowsFacilities();
};

TEST_F(RegistryTest, ValuesOfEveryTypeReadBack) {
  const wchar_t text[] = L"Gr\u00fc\u00dfe 45.5";
  const wchar_t expand[] = L"%USERPROFILE%\\x";
  // The last written \0 and the literal's own terminator form the double null that ends a
  // REG_MULTI_SZ list.
  const wchar_t multi[] = L"one\0two words\0";
  DWORD dword = 42;
  // Bit 40 lies beyond a DWORD, so a read cut to 32 bits would give 0.
  unsigned long long qword = 1ULL << 40;
  unsigned char bytes[] = {1, 0, 255};
  Set(L"Value.TCPU", REG_SZ, text, sizeof text);
  Set(L"Expand", REG_EXPAND_SZ, expand, sizeof expand);
  Set(L"Multi", REG_MULTI_SZ, multi, sizeof multi);
  Set(L"Value.FCPU", REG_DWORD, &dword, sizeof dword);
  Set(L"Big", REG_QWORD, &qword, sizeof qword);
  Set(L"Bytes", REG_BINARY, bytes, sizeof bytes);

  // The literal is split because the e after \x9f would otherwise count as another hex digit.
  EXPECT_EQ(facilities_->ReadUserValue(key_, "Value.TCPU"), RegistryValue(std::string("Gr\xc3\xbc\xc3\x9f" "e 45.5")));
  EXPECT_EQ(facilities_->ReadUserValue(key_, "Expand"), RegistryValue(std::string("%USERPROFILE%\\x")));
  EXPECT_EQ(facilities_->ReadUserValue(key_, "Multi"),
            RegistryValue(std::vector<std::string>{"one", "two words"}));
  EXPECT_EQ(facilities_->ReadUserValue(key_, "Value.FCPU"), RegistryValue(std::int64_t{42}));
  EXPECT_EQ(facilities_->ReadUserValue(key_, "Big"), RegistryValue(std::int64_t{1} << 40));
  EXPECT_EQ(facilities_->ReadUserValue(key_, "Bytes"), RegistryValue(std::vector<unsigned char>{1, 0, 255}));
}

TEST_F(RegistryTest, AbsentKeysAndValues) {
  // Has to run before the creating call below, while nothing has made the key.
  EXPECT_FALSE(facilities_->OpenUserKey(key_, false));
  EXPECT_EQ(facilities_->ReadUserValue(key_, "Value.TCPU"), std::nullopt);
  EXPECT_TRUE(facilities_->OpenUserKey(key_, true));   // created
  EXPECT_TRUE(facilities_->OpenUserKey(key_, false));  // now there
  EXPECT_EQ(facilities_->ReadUserValue(key_, "Value.TCPU"), std::nullopt);
  // Stores the terminator alone, 2 bytes, which reads back as an empty string and not as nullopt.
  const wchar_t empty[] = L"";
  Set(L"Empty", REG_SZ, empty, sizeof empty);
  EXPECT_EQ(facilities_->ReadUserValue(key_, "Empty"), RegistryValue(std::string()));
}

}  // namespace
}  // namespace platform
