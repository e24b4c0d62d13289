#pragma once
// What proves a downloaded file: its SHA-256, and with an update key its signature.
//
// - A "sha256" (64 hex digits, either case), when listed, must match the file, key or no key.
// - With an update key (base64 of a 32-byte Ed25519 public key), the file's "sig" must be the
//   base64 Ed25519 signature, by that key, of the file's signed message:
//       "vemlo-update-file-v1\n"
//       "version=" <the version the server announces> "\n"
//       "name=" <the file's "name" exactly as listed> "\n"
//       "sha256=" <the SHA-256 of the file's content, 64 lower-case hex digits> "\n"
//   So a signature binds the content to one name and one version: the same signed file served
//   under another name, or an old release announced again, does not verify. A version or name
//   holding a control character has no signed message. A key that cannot be read verifies
//   nothing.
// Stateless but CSha256, which belongs to one thread.
#include <sys/types.h>

#include <string>

// An incremental SHA-256.
class CSha256 {
 public:
  CSha256();
  ~CSha256();
  CSha256(const CSha256&) = delete;
  CSha256& operator=(const CSha256&) = delete;

  void Reset();
  void Update(const void* data, size_t size);
  // Adds the first `length` bytes of the file at `fd`; false when they cannot be read.
  bool UpdateFromFile(int fd, off_t length);
  // The digest as 64 lower-case hex digits; empty when hashing failed. Ends this round.
  std::string FinalHex();

 private:
  struct Context;
  Context* m_pContext;
  bool m_bOk = true;
};

// Case-insensitive comparison of two hex digests; false when `listed` is not 64 hex digits.
bool Sha256Matches(const std::string& actualHex, const std::string& listed);

// The signed message of one file (see above); empty when a field holds a control character.
std::string SignedMessage(const std::string& version, const std::string& name,
                          const std::string& sha256Hex);
// True when `signatureB64` is the key's signature of `message`.
bool SignatureValid(const std::string& message, const std::string& signatureB64,
                    const std::string& keyB64);

// Strict base64 (standard alphabet, padding required); false on anything else.
bool DecodeBase64(const std::string& text, std::string& bytes);
