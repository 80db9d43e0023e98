// TLS material made with openssl for broker tests: a CA, a broker
// certificate for 127.0.0.1 and localhost signed by it, a client
// certificate signed by it, a broker certificate signed by the same CA for
// another host (elsewhere.example, 192.0.2.44), and an unrelated second CA. Files are readable
// by the broker's own user.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace testing_support {

class TlsMaterial {
 public:
  TlsMaterial();  // throws std::runtime_error when openssl fails

  std::string ca() const { return dir_.Sub("ca.crt"); }
  std::string other_ca() const { return dir_.Sub("other-ca.crt"); }
  std::string server_cert() const { return dir_.Sub("server.crt"); }
  std::string server_key() const { return dir_.Sub("server.key"); }
  std::string elsewhere_cert() const { return dir_.Sub("elsewhere.crt"); }
  std::string elsewhere_key() const { return dir_.Sub("elsewhere.key"); }
  std::string client_cert() const { return dir_.Sub("client.crt"); }
  std::string client_key() const { return dir_.Sub("client.key"); }

 private:
  TempDir dir_;
};

}  // namespace testing_support
