// D-Bus messages on the wire: the marshalling of values (little-endian out;
// either byte order in), and whole messages (the fixed header, the header
// fields, the body) to and from bytes.
//
// Every value sits at its natural alignment counted from the start of the
// message (the body starts on an 8-byte boundary, so a body is marshalled
// from offset 0): 4 for 32-bit numbers, string and array lengths, 8 for
// structs and dictionary entries, 1 for bytes and signatures. Padding bytes
// are zeros. An array's length counts its elements' bytes, not the padding
// between the length and the first element.
//
// Decoding checks every length against what is there and fails with
// DbusError; nothing read from a peer is trusted.
//
// Thread-safe: value types and pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class DbusError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes values at their alignment; little-endian.
class DbusWriter {
 public:
  // `offset`: where in the message the first byte written lies.
  explicit DbusWriter(size_t offset = 0) : offset_(offset) {}

  void Align(size_t alignment);
  void Byte(uint8_t v);
  void Boolean(bool v) { Uint32(v ? 1 : 0); }
  void Int32(int32_t v) { Uint32(static_cast<uint32_t>(v)); }
  void Uint32(uint32_t v);
  void String(std::string_view v);      // 's'
  void ObjectPath(std::string_view v);  // 'o'
  void Signature(std::string_view v);   // 'g'

  // An array: BeginArray writes the length's place and the padding before
  // the first element; EndArray fills in the length.
  struct ArrayMark {
    size_t length_at;
    size_t elements_at;
  };
  ArrayMark BeginArray(size_t element_alignment);
  void EndArray(ArrayMark mark);
  void BeginStruct() { Align(8); }  // also a dictionary entry

  // A variant holding one basic value: its signature, then the value.
  void VariantByte(uint8_t v);
  void VariantUint32(uint32_t v);
  void VariantString(std::string_view v);
  void VariantObjectPath(std::string_view v);
  void VariantSignature(std::string_view v);

  const std::string& bytes() const { return bytes_; }
  std::string Take() { return std::move(bytes_); }

 private:
  size_t Position() const { return offset_ + bytes_.size(); }
  void Text(std::string_view v);

  size_t offset_;
  std::string bytes_;
};

// Reads values at their alignment from bytes of either byte order.
class DbusReader {
 public:
  // `offset`: where in the message data[0] lies.
  DbusReader(std::string_view data, bool big_endian = false, size_t offset = 0)
      : data_(data), big_endian_(big_endian), offset_(offset) {}

  void Align(size_t alignment);
  uint8_t Byte();
  bool Boolean();
  uint32_t Uint32();
  int32_t Int32() { return static_cast<int32_t>(Uint32()); }
  std::string String();
  std::string ObjectPath() { return String(); }
  std::string Signature();

  // Reads an array's length and the padding before its first element;
  // returns the position where its elements end.
  size_t BeginArray(size_t element_alignment);
  bool Before(size_t end) const { return pos_ < end; }
  void BeginStruct() { Align(8); }

  // Skips one value of the single complete type `signature`.
  void Skip(std::string_view signature);

  size_t position() const { return pos_; }
  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  std::string_view Take(size_t n);
  void SkipOne(std::string_view& signature, int depth);
  void SkipTypeOnly(std::string_view& signature, int depth);

  std::string_view data_;
  bool big_endian_;
  size_t offset_;
  size_t pos_ = 0;
};

// The alignment of the type beginning `signature`.
size_t DbusAlignment(char type_code);

enum class DbusMessageType : uint8_t { kMethodCall = 1, kMethodReturn = 2, kError = 3, kSignal = 4 };

inline constexpr uint8_t kDbusNoReplyExpected = 0x1;

// The largest message read from a peer; bigger ones end the connection.
inline constexpr size_t kMaxDbusMessage = size_t{1} << 20;

struct DbusMessage {
  DbusMessageType type = DbusMessageType::kMethodCall;
  uint8_t flags = 0;
  uint32_t serial = 0;
  std::string path, interface, member, error_name, destination, sender, signature;
  std::optional<uint32_t> reply_serial;
  std::string body;         // marshalled from offset 0
  bool big_endian = false;  // of a decoded message's body

  // A reader over the body.
  DbusReader BodyReader() const { return DbusReader(body, big_endian); }
};

// The message as bytes, little-endian. REQUIRES: serial != 0.
std::string EncodeDbusMessage(const DbusMessage& msg);

// The whole length of the message whose first 16 bytes are `head`, checked
// against `limit`. Throws DbusError for a header that is no D-Bus header.
size_t DbusMessageLength(std::string_view head, size_t limit = kMaxDbusMessage);

// Decodes one whole message (DbusMessageLength bytes). Throws DbusError.
DbusMessage DecodeDbusMessage(std::string_view bytes);

}  // namespace platform
