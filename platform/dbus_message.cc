/*
 * Turns a DbusMessage into the bytes sent on a bus and back. DbusWriter appends values
 * little-endian with zero padding, and EncodeDbusMessage uses it for the fixed header and the
 * field array before adding the body unchanged. DbusReader walks received bytes in either byte
 * order and throws DbusError as soon as a value does not fit. A receiver first gives the leading
 * 16 bytes to DbusMessageLength, reads the rest, then passes the whole to DecodeDbusMessage, which
 * demands an exact length and the fields its message type needs.
 */
#include "platform/dbus_message.h"

#include <cstring>
#include <limits>

namespace platform {

namespace {

// Header field codes.
enum : uint8_t {
  kPath = 1,
  kInterface = 2,
  kMember = 3,
  kErrorName = 4,
  kReplySerial = 5,
  kDestination = 6,
  kSender = 7,
  kSignature = 8,
};

// Deeper nesting than this (arrays and structs together) is refused.
constexpr int kMaxDepth = 64;

void PutUint32At(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Writes one header field as a struct of its code and a variant, whose type is the one letter in
// `type`. An empty value means the field is absent, so nothing is written.
void StringField(DbusWriter& w, uint8_t code, char type, std::string_view value) {
  if (value.empty()) return;
  w.BeginStruct();
  w.Byte(code);
  w.Signature(std::string_view(&type, 1));
  if (type == 'o') {
    w.ObjectPath(value);
  } else if (type == 'g') {
    w.Signature(value);
  } else {
    w.String(value);
  }
}

}  // namespace

// Types with a length in front align to that length: 4 for strings and arrays, 1 for a signature
// and for a variant, which starts with its signature. Structs and dictionary entries align to 8
// whatever they hold.
size_t DbusAlignment(char type_code) {
  switch (type_code) {
    case 'y':
    case 'g':
    case 'v': return 1;
    case 'n':
    case 'q': return 2;
    case 'b':
    case 'i':
    case 'u':
    case 'h':
    case 's':
    case 'o':
    case 'a': return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{': return 8;
    default: throw DbusError(std::string("unknown type code '") + type_code + "'");
  }
}

// ---- DbusWriter

void DbusWriter::Align(size_t alignment) {
  while (Position() % alignment != 0) bytes_.push_back('\0');
}

void DbusWriter::Byte(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }

void DbusWriter::Uint32(uint32_t v) {
  Align(4);
  const size_t at = bytes_.size();
  bytes_.resize(at + 4);
  PutUint32At(bytes_, at, v);
}

void DbusWriter::Text(std::string_view v) {
  bytes_.append(v.data(), v.size());
  bytes_.push_back('\0');
}

void DbusWriter::String(std::string_view v) {
  if (v.size() > std::numeric_limits<uint32_t>::max()) throw DbusError("string too long");
  Uint32(static_cast<uint32_t>(v.size()));
  Text(v);
}

void DbusWriter::ObjectPath(std::string_view v) { String(v); }

void DbusWriter::Signature(std::string_view v) {
  if (v.size() > 255) throw DbusError("signature too long");
  Byte(static_cast<uint8_t>(v.size()));
  Text(v);
}

// Leaves a zero length for EndArray to fill in, because the size is known only after the elements
// are written. Each mark needs its EndArray.
DbusWriter::ArrayMark DbusWriter::BeginArray(size_t element_alignment) {
  Uint32(0);
  ArrayMark mark{bytes_.size() - 4, 0};
  // Padding before the first element is written even for an empty array and is not part of the
  // length, so elements_at is taken after it. With the length at 0 to 3 and an alignment of 8,
  // elements start at 8.
  Align(element_alignment);
  mark.elements_at = bytes_.size();
  return mark;
}

void DbusWriter::EndArray(ArrayMark mark) {
  const size_t length = bytes_.size() - mark.elements_at;
  if (length > (size_t{1} << 26)) throw DbusError("array too long");
  PutUint32At(bytes_, mark.length_at, static_cast<uint32_t>(length));
}

void DbusWriter::VariantByte(uint8_t v) {
  Signature("y");
  Byte(v);
}

// A variant is its signature followed by the value. In a header field the code is at 0, the
// signature "u" takes 1 to 3, and the number starts at 4 without padding.
void DbusWriter::VariantUint32(uint32_t v) {
  Signature("u");
  Uint32(v);
}

void DbusWriter::VariantString(std::string_view v) {
  Signature("s");
  String(v);
}

void DbusWriter::VariantObjectPath(std::string_view v) {
  Signature("o");
  ObjectPath(v);
}

void DbusWriter::VariantSignature(std::string_view v) {
  Signature("g");
  Signature(v);
}

// ---- DbusReader

std::string_view DbusReader::Take(size_t n) {
  // Comparing with what is left, rather than adding n to pos_, cannot overflow because pos_ stays
  // within data_.
  if (n > data_.size() - pos_) throw DbusError("message ends inside a value");
  std::string_view out = data_.substr(pos_, n);
  pos_ += n;
  return out;
}

void DbusReader::Align(size_t alignment) {
  // Alignment is counted from offset_ plus pos_, not from the start of data_: at 13, an alignment
  // of 4 takes three zero bytes to reach 16.
  while ((offset_ + pos_) % alignment != 0) {
    if (Take(1)[0] != '\0') throw DbusError("padding is not zero");
  }
}

uint8_t DbusReader::Byte() { return static_cast<uint8_t>(Take(1)[0]); }

uint32_t DbusReader::Uint32() {
  Align(4);
  std::string_view b = Take(4);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<uint32_t>(static_cast<unsigned char>(b[static_cast<size_t>(i)]));
    // The bytes 00 00 01 02 give 258 in big-endian order; little-endian sends 02 01 00 00 for the
    // same number.
    v |= big_endian_ ? byte << (8 * (3 - i)) : byte << (8 * i);
  }
  return v;
}

bool DbusReader::Boolean() {
  const uint32_t v = Uint32();
  if (v > 1) throw DbusError("a boolean is neither 0 nor 1");
  return v == 1;
}

std::string DbusReader::String() {
  const uint32_t length = Uint32();
  if (length > data_.size()) throw DbusError("string longer than the message");
  std::string_view text = Take(length);
  if (Take(1)[0] != '\0') throw DbusError("string without its terminating NUL");
  if (text.find('\0') != std::string_view::npos) throw DbusError("string holds a NUL");
  return std::string(text);
}

std::string DbusReader::Signature() {
  const uint8_t length = Byte();
  std::string_view text = Take(length);
  if (Take(1)[0] != '\0') throw DbusError("signature without its terminating NUL");
  if (text.find('\0') != std::string_view::npos) throw DbusError("signature holds a NUL");
  return std::string(text);
}

// Returns the index in data_ just after the last element. Callers read until pos_ reaches it and
// must then check that it was hit exactly, as an element may run over.
size_t DbusReader::BeginArray(size_t element_alignment) {
  const uint32_t length = Uint32();
  if (length > (uint32_t{1} << 26)) throw DbusError("array longer than 64 MiB");
  Align(element_alignment);
  if (length > data_.size() - pos_) throw DbusError("array longer than the message");
  return pos_ + length;
}

// Passes over one value without keeping it. "a{sv}" is one complete type, while "su" leaves "u"
// over and throws.
void DbusReader::Skip(std::string_view signature) {
  std::string_view rest = signature;
  SkipOne(rest, 0);
  if (!rest.empty()) throw DbusError("not a single complete type: " + std::string(signature));
}

// Skips one value of the complete type at the front of `signature` and
// removes that type from it.
void DbusReader::SkipOne(std::string_view& signature, int depth) {
  // Variants bring their own signatures, so the nesting depends on the received data; this bound
  // keeps the recursion from using up the stack.
  if (depth > kMaxDepth) throw DbusError("values nested too deeply");
  if (signature.empty()) throw DbusError("signature ends early");
  const char code = signature[0];
  signature.remove_prefix(1);
  switch (code) {
    case 'y': Byte(); return;
    case 'n':
    case 'q':
      Align(2);
      Take(2);
      return;
    case 'b': Boolean(); return;
    case 'i':
    case 'u':
    case 'h': Uint32(); return;
    case 'x':
    case 't':
    case 'd':
      Align(8);
      Take(8);
      return;
    case 's':
    case 'o': String(); return;
    case 'g': Signature(); return;
    case 'v': {
      const std::string inner = Signature();
      std::string_view rest = inner;
      SkipOne(rest, depth + 1);
      if (!rest.empty()) throw DbusError("a variant of more than one type");
      return;
    }
    case 'a': {
      if (signature.empty()) throw DbusError("array without element type");
      const size_t end = BeginArray(DbusAlignment(signature[0]));
      std::string_view element = signature;
      if (pos_ == end) {
        // No element: the element type is still removed from the signature.
        std::string_view probe = signature;
        SkipTypeOnly(probe, depth + 1);
        signature = probe;
        return;
      }
      // Each element has the same type, so each pass starts again from `signature`. For "(su)i" a
      // pass leaves "i" in `element`, which becomes the rest of the signature.
      while (pos_ < end) {
        element = signature;
        SkipOne(element, depth + 1);
      }
      if (pos_ != end) throw DbusError("array elements overrun its length");
      signature = element;
      return;
    }
    case '(': {
      BeginStruct();
      // An array of empty structs would not move pos_ forward, and the element loop above might
      // never end.
      if (!signature.empty() && signature[0] == ')') throw DbusError("empty struct");
      while (!signature.empty() && signature[0] != ')') SkipOne(signature, depth + 1);
      if (signature.empty()) throw DbusError("struct without ')'");
      signature.remove_prefix(1);
      return;
    }
    case '{': {
      BeginStruct();
      SkipOne(signature, depth + 1);
      SkipOne(signature, depth + 1);
      if (signature.empty() || signature[0] != '}') throw DbusError("dictionary entry without '}'");
      signature.remove_prefix(1);
      return;
    }
    default: throw DbusError(std::string("unknown type code '") + code + "'");
  }
}

// Removes the complete type at the front of `signature` without reading.
void DbusReader::SkipTypeOnly(std::string_view& signature, int depth) {
  // SkipOne comes here for an empty array, where there is no value to read but the type must still
  // be removed.
  if (depth > kMaxDepth) throw DbusError("types nested too deeply");
  if (signature.empty()) throw DbusError("signature ends early");
  const char code = signature[0];
  signature.remove_prefix(1);
  switch (code) {
    case 'a': SkipTypeOnly(signature, depth + 1); return;
    case '(':
      while (!signature.empty() && signature[0] != ')') SkipTypeOnly(signature, depth + 1);
      if (signature.empty()) throw DbusError("struct without ')'");
      signature.remove_prefix(1);
      return;
    case '{':
      SkipTypeOnly(signature, depth + 1);
      SkipTypeOnly(signature, depth + 1);
      if (signature.empty() || signature[0] != '}') throw DbusError("dictionary entry without '}'");
      signature.remove_prefix(1);
      return;
    default: DbusAlignment(code); return;  // throws for an unknown code
  }
}

// ---- Messages

std::string EncodeDbusMessage(const DbusMessage& msg) {
  if (msg.serial == 0) throw DbusError("a message needs a serial");
  if (msg.body.size() > kMaxDbusMessage) throw DbusError("message body too large");
  DbusWriter w;
  // 'l' announces little-endian, the order PutUint32At writes; a change to one needs the other.
  w.Byte('l');
  w.Byte(static_cast<uint8_t>(msg.type));
  w.Byte(msg.flags);
  w.Byte(1);
  w.Uint32(static_cast<uint32_t>(msg.body.size()));
  w.Uint32(msg.serial);
  // The header so far is 12 bytes, so the array length lies at 12 to 15 and the fields start at
  // 16, already a multiple of 8.
  const auto fields = w.BeginArray(8);
  StringField(w, kPath, 'o', msg.path);
  StringField(w, kInterface, 's', msg.interface);
  StringField(w, kMember, 's', msg.member);
  StringField(w, kErrorName, 's', msg.error_name);
  if (msg.reply_serial) {
    w.BeginStruct();
    w.Byte(kReplySerial);
    w.VariantUint32(*msg.reply_serial);
  }
  StringField(w, kDestination, 's', msg.destination);
  StringField(w, kSender, 's', msg.sender);
  StringField(w, kSignature, 'g', msg.signature);
  w.EndArray(fields);
  // The body must start at a multiple of 8, so that padding inside it, counted from its own start,
  // stays right. This padding comes after EndArray and so is not in the fields' length.
  w.Align(8);
  std::string bytes = w.Take();
  bytes += msg.body;
  return bytes;
}

size_t DbusMessageLength(std::string_view head, size_t limit) {
  if (head.size() < 16) throw DbusError("short message header");
  if (head[0] != 'l' && head[0] != 'B') throw DbusError("unknown byte order");
  if (head[3] != 1) throw DbusError("unknown protocol version");
  DbusReader r(head.substr(0, 16), head[0] == 'B');
  r.Byte();
  r.Byte();
  r.Byte();
  r.Byte();
  const uint64_t body = r.Uint32();
  r.Uint32();
  const uint64_t fields = r.Uint32();
  // The fields are rounded up to 8: 21 bytes of fields and a body of 5 give 16 + 24 + 5 = 45. The
  // 64-bit sum of two 32-bit lengths cannot wrap, so the limit check holds.
  const uint64_t total = 16 + (fields + 7) / 8 * 8 + body;
  if (total > limit) throw DbusError("message of " + std::to_string(total) + " bytes is over the limit");
  return static_cast<size_t>(total);
}

DbusMessage DecodeDbusMessage(std::string_view bytes) {
  // The size given as limit refuses a message that claims more than is here; the next check
  // refuses one that claims less.
  const size_t length = DbusMessageLength(bytes, bytes.size());
  if (length != bytes.size()) throw DbusError("message length does not match");
  DbusMessage msg;
  msg.big_endian = bytes[0] == 'B';
  DbusReader r(bytes, msg.big_endian);
  r.Byte();
  const uint8_t type = r.Byte();
  if (type < 1 || type > 4) throw DbusError("unknown message type");
  msg.type = static_cast<DbusMessageType>(type);
  msg.flags = r.Byte();
  r.Byte();
  const uint32_t body_length = r.Uint32();
  msg.serial = r.Uint32();
  if (msg.serial == 0) throw DbusError("message without serial");
  const size_t end = r.BeginArray(8);
  while (r.Before(end)) {
    r.BeginStruct();
    const uint8_t code = r.Byte();
    const std::string sig = r.Signature();
    // A known field must have its one type; reading it as another would misplace everything after
    // it.
    auto expect = [&](const char* want) {
      if (sig != want) throw DbusError("header field " + std::to_string(code) + " of type " + sig);
    };
    switch (code) {
      case kPath:
        expect("o");
        msg.path = r.ObjectPath();
        break;
      case kInterface:
        expect("s");
        msg.interface = r.String();
        break;
      case kMember:
        expect("s");
        msg.member = r.String();
        break;
      case kErrorName:
        expect("s");
        msg.error_name = r.String();
        break;
      case kReplySerial:
        expect("u");
        msg.reply_serial = r.Uint32();
        break;
      case kDestination:
        expect("s");
        msg.destination = r.String();
        break;
      case kSender:
        expect("s");
        msg.sender = r.String();
        break;
      case kSignature:
        expect("g");
        msg.signature = r.Signature();
        break;
      // Skip needs exactly one complete type in sig, so a malformed unknown field still fails.
      default: r.Skip(sig); break;  // fields this client does not use
    }
  }
  // The loop also ends when the last field ran past the end, which is caught here.
  if (r.position() != end) throw DbusError("header fields overrun their length");
  r.Align(8);
  if (bytes.size() - r.position() != body_length) throw DbusError("body length does not match");
  msg.body = std::string(bytes.substr(r.position()));
  switch (msg.type) {
    case DbusMessageType::kMethodCall:
      if (msg.path.empty() || msg.member.empty()) throw DbusError("method call without path or member");
      break;
    case DbusMessageType::kSignal:
      if (msg.path.empty() || msg.interface.empty() || msg.member.empty())
        throw DbusError("signal without path, interface or member");
      break;
    case DbusMessageType::kError:
      // An error is also a reply, so the fall-through makes it need a reply serial too.
      if (msg.error_name.empty()) throw DbusError("error without name");
      [[fallthrough]];
    case DbusMessageType::kMethodReturn:
      if (!msg.reply_serial) throw DbusError("reply without reply serial");
      break;
  }
  return msg;
}

}  // namespace platform
