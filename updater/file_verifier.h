#pragma once
// Checks a downloaded file's bytes against what the server's list promises for it.
//
// - With an update key (base64 of a 32-byte Ed25519 public key), the file must carry a base64
//   Ed25519 signature of its whole content that the key verifies. A key that cannot be read
//   verifies nothing, so no file passes.
// - A SHA-256 (64 hex digits, either case), when given, must match, key or no key.
// - With neither, every file passes: the exchange is then the plain one.
// Stateless; safe on any thread.
#include <string>

// Checks the file open for reading at `fd` (read from its start, the position is not used).
bool VerifyDownloadedFile(int fd, const std::string& sha256Hex, const std::string& signatureB64,
                          const std::string& updateKeyB64);

// Strict base64 (standard alphabet, padding required); false on anything else.
bool DecodeBase64(const std::string& text, std::string& bytes);
