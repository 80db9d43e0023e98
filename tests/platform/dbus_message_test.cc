// D-Bus marshalling against byte fixtures worked out by hand from the
// wire format's rules (alignment from the message start, padding not
// counted in array lengths, header fields as structs on 8-byte
// boundaries), and the decoder's refusals of bytes no peer may send.
#include <string>

#include <gtest/gtest.h>

#include "platform/dbus_message.h"
#include "platform/desktop_notifications.h"

namespace {

using platform::DbusError;
using platform::DbusMessage;
using platform::DbusMessageType;
using platform::DbusReader;
using platform::DbusWriter;

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// A string value: its length, little-endian, the text and the NUL.
std::string Str(const std::string& text) {
  return Bytes({static_cast<int>(text.size()), 0, 0, 0}) + text + std::string(1, '\0');
}

std::string Zeros(size_t n) { return std::string(n, '\0'); }

TEST(DbusMessageTest, HelloCallMatchesTheHandWrittenBytes) {
  DbusMessage hello;
  hello.serial = 1;
  hello.destination = "org.freedesktop.DBus";
  hello.path = "/org/freedesktop/DBus";
  hello.interface = "org.freedesktop.DBus";
  hello.member = "Hello";
  // Fixed part: 'l', method call, no flags, version 1, empty body, serial 1,
  // then the fields array's length (109: from offset 16 to 125).
  std::string want = Bytes({'l', 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 109, 0, 0, 0});
  // PATH at 16: code, signature "o", padding to 20, the path (ends at 46).
  want += Bytes({1, 1, 'o', 0}) + Str("/org/freedesktop/DBus");
  // INTERFACE at 48 (two bytes of padding), ends at 77.
  want += Zeros(2) + Bytes({2, 1, 's', 0}) + Str("org.freedesktop.DBus");
  // MEMBER at 80, ends at 94.
  want += Zeros(3) + Bytes({3, 1, 's', 0}) + Str("Hello");
  // DESTINATION at 96, ends at 125; the header is padded to 128.
  want += Zeros(2) + Bytes({6, 1, 's', 0}) + Str("org.freedesktop.DBus") + Zeros(3);
  ASSERT_EQ(want.size(), 128u);
  EXPECT_EQ(platform::EncodeDbusMessage(hello), want);

  DbusMessage back = platform::DecodeDbusMessage(want);
  EXPECT_EQ(back.type, DbusMessageType::kMethodCall);
  EXPECT_EQ(back.serial, 1u);
  EXPECT_EQ(back.path, hello.path);
  EXPECT_EQ(back.interface, hello.interface);
  EXPECT_EQ(back.member, "Hello");
  EXPECT_EQ(back.destination, hello.destination);
  EXPECT_TRUE(back.body.empty());
}

TEST(DbusMessageTest, NotifyBodyMatchesTheHandWrittenBytes) {
  platform::DesktopNotification n;
  n.app_name = "a";
  n.summary = "S";
  n.body = "B";
  n.actions = {{"k", "L"}};
  n.urgency = platform::NotificationUrgency::kCritical;
  n.expire_timeout_ms = 5000;
  const DbusMessage call = platform::NotifyCall(n);
  EXPECT_EQ(call.signature, "susssasa{sv}i");
  EXPECT_EQ(call.member, "Notify");
  EXPECT_EQ(call.destination, "org.freedesktop.Notifications");
  std::string want = Str("a") + Zeros(2);          // 0..6, padded to 8
  want += Bytes({0, 0, 0, 0});                     // replaces_id 0, to 12
  want += Str("") + Zeros(3);                      // no icon, 12..17, to 20
  want += Str("S") + Zeros(2);                     // 20..26, to 28
  want += Str("B") + Zeros(2);                     // 28..34, to 36
  want += Bytes({14, 0, 0, 0});                    // actions: 14 bytes from 40
  want += Str("k") + Zeros(2) + Str("L");          // 40..46, 48..54
  want += Zeros(2) + Bytes({16, 0, 0, 0});         // hints at 56: 16 bytes from 64
  want += Zeros(4);                                // the first entry on 8
  want += Str("urgency") + Bytes({1, 'y', 0, 2});  // 64..76, the variant to 80
  want += Bytes({0x88, 0x13, 0, 0});               // 5000 at 80
  EXPECT_EQ(call.body, want);
}

TEST(DbusMessageTest, EmptyArrayStillPadsToItsElementAlignment) {
  DbusWriter w;
  w.Byte(7);
  const auto a = w.BeginArray(8);
  w.EndArray(a);
  // The byte, padding to 4, the length 0, padding to 8: the element
  // padding is there even without elements, and not counted.
  EXPECT_EQ(w.bytes(), Bytes({7, 0, 0, 0, 0, 0, 0, 0}));
  DbusReader r(w.bytes());
  EXPECT_EQ(r.Byte(), 7);
  EXPECT_EQ(r.BeginArray(8), 8u);
  EXPECT_TRUE(r.AtEnd());
}

TEST(DbusMessageTest, BigEndianSignalWithAnUnknownHeaderFieldDecodes) {
  // NotificationClosed(7, 2), big-endian, with a header field of code 9
  // (the count of file descriptors) that the decoder passes over.
  std::string msg = Bytes({'B', 4, 0, 1, 0, 0, 0, 8, 0, 0, 0, 5});
  std::string fields;
  auto be_str = [](const std::string& t) {
    return Bytes({0, 0, 0, static_cast<int>(t.size())}) + t + std::string(1, '\0');
  };
  fields += Bytes({1, 1, 'o', 0}) + be_str("/org/freedesktop/Notifications");            // 16..55
  fields += Zeros(1) + Bytes({2, 1, 's', 0}) + be_str("org.freedesktop.Notifications");  // 56..94
  fields += Zeros(2) + Bytes({3, 1, 's', 0}) + be_str("NotificationClosed");             // 96..123
  fields += Zeros(5) + Bytes({8, 1, 'g', 0, 2, 'u', 'u', 0});                            // 128..136
  fields += Bytes({9, 1, 'u', 0, 0, 0, 0, 0});                                           // 136..144
  msg += Bytes({0, 0, 0, static_cast<int>(fields.size())}) + fields;
  ASSERT_EQ(msg.size(), 144u);
  msg += Bytes({0, 0, 0, 7, 0, 0, 0, 2});
  DbusMessage m = platform::DecodeDbusMessage(msg);
  EXPECT_EQ(m.type, DbusMessageType::kSignal);
  EXPECT_EQ(m.serial, 5u);
  EXPECT_EQ(m.signature, "uu");
  auto s = platform::ReadNotificationSignal(m);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->id, 7u);
  EXPECT_EQ(s->reason, 2u);
  EXPECT_FALSE(s->action.has_value());
}

TEST(DbusMessageTest, ReplyRoundTripsWithEveryField) {
  DbusMessage m;
  m.type = DbusMessageType::kError;
  m.serial = 9;
  m.reply_serial = 4;
  m.error_name = "org.example.Failed";
  m.sender = ":1.3";
  m.destination = ":1.7";
  m.signature = "s";
  DbusWriter w;
  w.String("why");
  m.body = w.Take();
  DbusMessage back = platform::DecodeDbusMessage(platform::EncodeDbusMessage(m));
  EXPECT_EQ(back.reply_serial, 4u);
  EXPECT_EQ(back.error_name, m.error_name);
  EXPECT_EQ(back.sender, ":1.3");
  EXPECT_EQ(back.destination, ":1.7");
  EXPECT_EQ(back.BodyReader().String(), "why");
}

TEST(DbusMessageTest, BytesNoPeerMaySendAreRefused) {
  DbusMessage good;
  good.type = DbusMessageType::kSignal;
  good.serial = 2;
  good.path = "/p";
  good.interface = "i.f";
  good.member = "M";
  good.signature = "u";
  good.body = Bytes({1, 0, 0, 0});
  const std::string bytes = platform::EncodeDbusMessage(good);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string bad_order = bytes;
  bad_order[0] = 'x';
  std::string bad_version = bytes;
  bad_version[3] = 2;
  std::string no_serial = bytes;
  no_serial[8] = 0;
  std::string dirty_padding = bytes;
  dirty_padding[bytes.size() - 5] = 1;  // the header's last padding byte
  std::string long_body = bytes;
  long_body[4] = 5;
  std::string huge = bytes;
  huge[7] = 0x7f;  // a body of 2 GiB
  const Case cases[] = {
      {"unknown byte order", bad_order},
      {"unknown protocol version", bad_version},
      {"serial zero", no_serial},
      {"padding that is not zero", dirty_padding},
      {"body length beyond the bytes", long_body},
      {"more than the limit", huge},
      {"truncated", bytes.substr(0, bytes.size() - 1)},
      {"only a part of the fixed header", bytes.substr(0, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(platform::DecodeDbusMessage(c.bytes), DbusError);
  }
  EXPECT_NO_THROW(platform::DecodeDbusMessage(bytes));
}

TEST(DbusMessageTest, SkippingValuesFollowsTheSignatureAndRefusesBombs) {
  DbusWriter w;
  const auto outer = w.BeginArray(8);
  for (int i = 0; i < 2; ++i) {
    w.BeginStruct();
    w.String("key");
    w.VariantUint32(static_cast<uint32_t>(i));
  }
  w.EndArray(outer);
  w.Int32(-1);
  DbusReader r(w.bytes());
  r.Skip("a{sv}");
  EXPECT_EQ(r.Int32(), -1);
  EXPECT_TRUE(r.AtEnd());

  // A variant nesting variants deeper than any message may.
  DbusWriter deep;
  for (int i = 0; i < 70; ++i) deep.Signature("v");
  deep.Signature("u");
  deep.Uint32(1);
  DbusReader bomb(deep.bytes());
  EXPECT_THROW(bomb.Skip("v"), DbusError);

  // A string whose length runs past the end, a boolean that is 2. (A
  // reader reads the bytes where they are: they must outlive it.)
  const std::string past_bytes = Bytes({200, 0, 0, 0, 'a', 0});
  DbusReader past(past_bytes);
  EXPECT_THROW(past.String(), DbusError);
  const std::string two_bytes = Bytes({2, 0, 0, 0});
  DbusReader two(two_bytes);
  EXPECT_THROW(two.Boolean(), DbusError);
  const std::string no_nul_bytes = Bytes({1, 0, 0, 0, 'a', 'b'});
  DbusReader no_nul(no_nul_bytes);
  EXPECT_THROW(no_nul.String(), DbusError);
}

TEST(DbusAddressTest, UnixSocketsOfAnAddress) {
  EXPECT_EQ(platform::DbusUnixSockets("unix:path=/run/user/1000/bus"),
            (std::vector<std::string>{"/run/user/1000/bus"}));
  EXPECT_EQ(platform::DbusUnixSockets("unix:abstract=/tmp/dbus-x,guid=ab12"),
            (std::vector<std::string>{std::string("\0/tmp/dbus-x", 12)}));
  EXPECT_EQ(platform::DbusUnixSockets("tcp:host=1.2.3.4,port=5;unix:path=/tmp/a%20b"),
            (std::vector<std::string>{"/tmp/a b"}));
  EXPECT_TRUE(platform::DbusUnixSockets("unix:path=/tmp/a%2").empty());
  EXPECT_TRUE(platform::DbusUnixSockets("unix:path=/tmp/a%00b").empty());
  EXPECT_TRUE(platform::DbusUnixSockets("").empty());
}

TEST(DesktopNotificationsTest, CloseReasonsAndSignalShapes) {
  EXPECT_STREQ(platform::CloseReasonName(1), "expired");
  EXPECT_STREQ(platform::CloseReasonName(2), "dismissed");
  EXPECT_STREQ(platform::CloseReasonName(3), "closed");
  EXPECT_STREQ(platform::CloseReasonName(4), "undefined");
  EXPECT_STREQ(platform::CloseReasonName(0), "undefined");

  DbusMessage action;
  action.type = DbusMessageType::kSignal;
  action.path = "/org/freedesktop/Notifications";
  action.interface = "org.freedesktop.Notifications";
  action.member = "ActionInvoked";
  action.signature = "us";
  DbusWriter w;
  w.Uint32(3);
  w.String("remind");
  action.body = w.Take();
  auto s = platform::ReadNotificationSignal(action);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->id, 3u);
  EXPECT_EQ(s->action, "remind");

  DbusMessage wrong_signature = action;
  wrong_signature.signature = "uu";
  EXPECT_FALSE(platform::ReadNotificationSignal(wrong_signature).has_value());
  DbusMessage other_path = action;
  other_path.path = "/elsewhere";
  EXPECT_FALSE(platform::ReadNotificationSignal(other_path).has_value());
  DbusMessage short_body = action;
  short_body.body.resize(6);
  EXPECT_FALSE(platform::ReadNotificationSignal(short_body).has_value());
}

}  // namespace
