#pragma once
// The optional update key of pelo.ini (section "System", key "updatekey"): the base64 text of
// the Ed25519 public key that every downloaded update file must be signed with. When it is set
// the updater installs only files whose signature it verifies; when it is absent the update
// files are taken as the server sends them (see docs/SIGNED_UPDATES.md).
#include <string>

// Read anew on every call, by the same rules as "loginurl"; empty when absent.
std::u16string ReadUpdateKey();
