// The yardstick for the command-line start: the smallest program of the same
// stack (libcurl with OpenSSL) doing a token amount of work, so a start of the
// launcher's `invoke` can be set against what those libraries cost alone.
#include <curl/curl.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  CURL *curl = curl_easy_init();
  if (!curl) return 1;
  const char *text = argc > 1 ? argv[1] : "molvarin";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text, std::strlen(text), digest, &size, EVP_sha256(), nullptr) != 1) return 1;
  std::printf("{\"sha256_first_byte\":%u}\n", digest[0]);
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  return 0;
}
