// HMAC-SHA1 on POSIX: OpenSSL's libcrypto.
#include "host/platform/hmac.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace robothost::platform {

bool HmacSha1(std::string_view key, std::string_view message, Sha1Digest& digest) {
  unsigned int length = 0;
  // HMAC writes into the digest's buffer and stores the number of bytes it wrote in length. That
  // count is checked against the array's 20 bytes, so any other length reports failure.
  const unsigned char* result = HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), digest.data(), &length);
  return result != nullptr && length == digest.size();
}

}  // namespace robothost::platform
