/*
 * Generates the keys and certificates with one shell script in the constructor; they last as long
 * as the object's temporary folder.
 */
#include "tests/support/tls_material.h"

#include <stdexcept>

#include "platform/process_runner.h"

namespace testing_support {

TlsMaterial::TlsMaterial() {
  const std::string d = dir_.path();
  // set -e stops at the first failing command, so one status covers the whole script. The CAs come
  // first because signing needs ca.crt and ca.key. -nodes leaves the keys unencrypted, so no
  // command asks for a passphrase. Host names go in through the extension files given at signing.
  // The final chmod opens the keys to a broker running as another user.
  const std::string script =
      "set -e; cd '" + d + "'\n"
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=test-ca -keyout ca.key -out ca.crt\n"
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other-ca -keyout other-ca.key -out other-ca.crt\n"
      "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr\n"
      "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.ext\n"
      "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext -out server.crt\n"
      "openssl req -newkey rsa:2048 -nodes -subj /CN=elsewhere.example -keyout elsewhere.key -out elsewhere.csr\n"
      "printf 'subjectAltName=DNS:elsewhere.example,IP:192.0.2.44\\n' > elsewhere.ext\n"
      "openssl x509 -req -in elsewhere.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile elsewhere.ext -out elsewhere.crt\n"
      "openssl req -newkey rsa:2048 -nodes -subj /CN=relaymon-client -keyout client.key -out client.csr\n"
      "openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -out client.crt\n"
      "chmod 644 *.crt *.key\n";
  platform::ProcessRunner runner;
  auto r = runner.ShellCapture(script);
  if (r.status != 0) throw std::runtime_error("openssl failed: " + r.output);
}

}  // namespace testing_support
