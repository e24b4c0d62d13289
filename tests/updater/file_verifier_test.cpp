// What proves a file: SHA-256 sums, and signatures that bind content, name and version.
#include "updater/file_verifier.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/signing_key.h"
#include "tests/support/temp_folder.h"

namespace {

using vemlo::test::Base64;
using vemlo::test::Sha256Hex;
using vemlo::test::SigningKey;
using vemlo::test::TempFolder;

// Hashes a whole string with one Update and one FinalHex. The signature cases below build their
// signed messages from it, so those messages only line up if CSha256 agrees with the test
// library's Sha256Hex.
std::string Digest(const std::string& bytes) {
  CSha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.FinalHex();
}

TEST(CSha256, PiecesFileAndWholeGiveTheSameDigest) {
  // The file is 16 bytes of text, then 3 << 20 = 3145728 bytes of 'x', then 3 more, 3145747 bytes
  // in all. The 1000-byte pieces therefore end in a short piece of 747 bytes.
  const std::string file = "the new program\n" + std::string(3 << 20, 'x') + "end";
  CSha256 pieces;
  for (size_t at = 0; at < file.size(); at += 1000)
    pieces.Update(file.data() + at, std::min<size_t>(1000, file.size() - at));
  EXPECT_EQ(pieces.FinalHex(), Sha256Hex(file));
  EXPECT_EQ(pieces.FinalHex(), Sha256Hex(""));  // each FinalHex starts a new round

  TempFolder folder;
  folder.Write("file", file);
  const int fd = open((folder / "file").c_str(), O_RDONLY);
  CSha256 fromFile;
  // The first 7 bytes come from the open file and the rest from memory. The digest matches only if
  // both ways feed the same round, in order.
  EXPECT_TRUE(fromFile.UpdateFromFile(fd, 7));
  fromFile.Update(file.data() + 7, file.size() - 7);
  EXPECT_EQ(fromFile.FinalHex(), Sha256Hex(file));
  EXPECT_FALSE(fromFile.UpdateFromFile(fd, static_cast<off_t>(file.size()) + 1));  // past the end
  // After the failed read, FinalHex gives an empty string, not a digest of the bytes read so far.
  EXPECT_EQ(fromFile.FinalHex(), "");
  close(fd);
}

TEST(Sha256Matches, Table) {
  // Only a listed sum that has exactly 64 hex digits and equals the actual one, ignoring case,
  // passes. 'g' is not a hex digit, substr(1) leaves 63 characters, and an empty listing matches
  // nothing.
  const std::string actual = Sha256Hex("file");
  std::string upper = actual;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  const struct {
    const char* what;
    std::string listed;
    bool ok;
  } cases[] = {
      {"same", actual, true},
      {"same in capitals", upper, true},
      {"another file's", Sha256Hex("other"), false},
      {"not hex", std::string(64, 'g'), false},
      {"too short", actual.substr(1), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Sha256Matches(actual, c.listed), c.ok);
  }
}

TEST(SignedMessage, NamesVersionNameAndContentOnSeparateLines) {
  // The message is a fixed first line, then one key=value line per field, each line ending in \n.
  // The run tests sign this same text for the updater to check.
  EXPECT_EQ(SignedMessage("1.0.0.2", "sub/VemloClient", Sha256Hex("x")),
            "vemlo-update-file-v1\nversion=1.0.0.2\nname=sub/VemloClient\nsha256=" +
                Sha256Hex("x") + "\n");
  // A newline inside a field could forge the following line, here a name= line. SignedMessage
  // refuses such fields with an empty string, and it refuses a digest that is not 64 hex digits
  // the same way.
  EXPECT_EQ(SignedMessage("1.0.0.2\nname=a", "b", Sha256Hex("x")), "");
  EXPECT_EQ(SignedMessage("1.0.0.2", "a\nsha256=", Sha256Hex("x")), "");
  EXPECT_EQ(SignedMessage("1.0.0.2", "a", "short"), "");
}

// A signature made for one file, name and version verifies for exactly that.
TEST(SignatureValid, BindsContentNameAndVersion) {
  // otherKey signs the right message, to show that only key's public half accepts it.
  const SigningKey key, otherKey;
  const std::string file = "the new program";
  const std::string message = SignedMessage("1.0.0.2", "VemloClient", Digest(file));
  // good is the base64 signature over message. Each row below changes one thing: the message, the
  // signature or the key.
  const std::string good = key.SignBase64(message);
  std::string flipped = good;
  // Swapping between 'A' and 'B' changes character 10 whatever it was, so flipped differs from
  // good in exactly one character.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  // "signature cut short" keeps 44 characters, a multiple of four, so the piece still decodes and
  // has to fail on its content or length. The last row signs the empty string that SignedMessage
  // returns on refusal, and it must still be rejected.
  const struct {
    const char* what;
    std::string message, sig, key;
    bool ok;
  } cases[] = {
      {"as signed", message, good, key.PublicBase64(), true},
      {"served under another name", SignedMessage("1.0.0.2", "VemloUpdate", Digest(file)), good,
       key.PublicBase64(), false},
      {"announced as another version", SignedMessage("1.0.0.3", "VemloClient", Digest(file)), good,
       key.PublicBase64(), false},
      {"other content", SignedMessage("1.0.0.2", "VemloClient", Digest(file + "!")), good,
       key.PublicBase64(), false},
      {"the bare content signed", message, key.SignBase64(file), key.PublicBase64(), false},
      {"signed by another key", message, otherKey.SignBase64(message), key.PublicBase64(), false},
      {"one character changed", message, flipped, key.PublicBase64(), false},
      {"no signature", message, "", key.PublicBase64(), false},
      {"signature not base64", message, "not base64!", key.PublicBase64(), false},
      {"signature cut short", message, good.substr(0, 44), key.PublicBase64(), false},
      {"key not base64", message, good, "%%%%", false},
      {"key of the wrong length", message, good, Base64(std::string(31, 'k')), false},
      {"no message (a control character in a field)", "", key.SignBase64(""), key.PublicBase64(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SignatureValid(c.message, c.sig, c.key), c.ok);
  }
}

// Decoding is standard base64 with = padding, accepted only in canonical form. QQ== gives 'A': Q
// is 16 (010000), and 010000 010000 yields 01000001 = 0x41 with four zero bits left over. In QR==
// the R (17) leaves 0001, which is not zero, so it is refused.
TEST(DecodeBase64, AcceptsOnlyTheCanonicalForm) {
  const struct {
    const char* text;
    bool ok;
    const char* bytes;
  } cases[] = {
      {"QUJD", true, "ABC"}, {"QUI=", true, "AB"}, {"QQ==", true, "A"},
      {"", false, ""},       {"QUJ", false, ""},   {"QQ=", false, ""},
      {"Q===", false, ""},   {"QR==", false, ""},  // leftover bits set
      {"QU I", false, ""},   {"QUJD\n", false, ""}, {"QU-D", false, ""}, {"=QUJ", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string bytes;
    EXPECT_EQ(DecodeBase64(c.text, bytes), c.ok);
    // Bytes are compared only on success. What a refused decode leaves in bytes is not checked.
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

}  // namespace
