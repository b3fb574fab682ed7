// orv-release keygen --out KEYFILE
#include "base/base64.h"
#include "base/utf.h"
#include "release/commands.h"
#include "release/console_output.h"
#include "release/key_files.h"
#include "win/crypto.h"

namespace orv::release {

// Generates the key pair, stores it, and only then prints the public half, so a printed key always
// has its file.
int RunKeygen(const CommandLine& line) {
  // Dereferenced unchecked: ParseCommandLine refuses a line that lacks a required option.
  const std::wstring out = *line.Option(L"out");
  std::optional<std::string> generated = win::GeneratePrivateKey();
  if (!generated) return Fail(L"the system could not generate a key pair");
  const Secret privateKey(std::move(*generated));
  std::wstring error;
  if (!WriteNewPrivateKeyFile(out, privateKey, error)) return Fail(error);
  // The raw key is X, Y, d, so its first 64 bytes are the public key.
  const std::string publicKey = EncodeBase64(std::string_view(privateKey.Bytes()).substr(0, win::kPublicKeySize));
  // This goes to standard error so that redirected standard output holds the key alone.
  PrintError(L"orv-release: wrote the private key to " + out +
             L"; keep it secret. The public key, for the build setting UpdatePublicKey:\n");
  PrintOut(std::wstring(publicKey.begin(), publicKey.end()) + L"\n");
  return kExitOk;
}

}  // namespace orv::release
