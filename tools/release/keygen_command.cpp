// orv-release keygen --out KEYFILE
// orv-release public-key --key KEYFILE
#include "base/base64.h"
#include "base/utf.h"
#include "release/commands.h"
#include "release/console_output.h"
#include "release/json_writer.h"
#include "release/key_files.h"
#include "win/crypto.h"

namespace orv::release {
namespace {

// The raw key starts with X and Y, so the public key is its first 64 bytes and nothing has to be
// computed. Base64 is ASCII, so each character can be widened as it is.
std::wstring PublicHalf(const Secret& privateKey) {
  const std::string text = EncodeBase64(std::string_view(privateKey.Bytes()).substr(0, win::kPublicKeySize));
  return std::wstring(text.begin(), text.end());
}

}  // namespace

int RunKeygen(const CommandLine& line) {
  // Dereferenced without a test, so the command line must already be known to carry the option.
  const std::wstring out = *line.Option(L"out");
  std::optional<std::string> generated = win::GeneratePrivateKey();
  if (!generated) return Fail(L"the system could not generate a key pair");
  const Secret privateKey(std::move(*generated));
  std::wstring error;
  // The file is written before anything is printed, so a public key is never shown whose private
  // key was not stored. An existing file at `out` makes this fail.
  if (!WriteNewPrivateKeyFile(out, privateKey, error)) return Fail(error);
  if (line.Switch(L"json")) {
    PrintJson(JsonWriter()
                  .BeginObject()
                  .Field(L"command", L"keygen")
                  .Field(L"out", out)
                  .Field(L"publicKey", PublicHalf(privateKey))
                  .EndObject()
                  .Text());
    return kExitOk;
  }
  // One stream, so that the label always comes before the key; the key is the
  // last line, for a script to take.
  PrintOut(L"wrote the private key to " + out +
           L"; keep it secret. The public key, for the build setting UpdatePublicKey:\n" + PublicHalf(privateKey) +
           L"\n");
  return kExitOk;
}

// Reads the public key out of the stored private key file, so it can be had again at any time
// after keygen. With or without --json, the key is all that goes to standard output on success.
int RunPublicKey(const CommandLine& line) {
  std::wstring error;
  const std::optional<Secret> privateKey = ReadPrivateKeyFile(*line.Option(L"key"), error);
  if (!privateKey) return Fail(error);
  if (line.Switch(L"json")) {
    PrintJson(JsonWriter()
                  .BeginObject()
                  .Field(L"command", L"public-key")
                  .Field(L"publicKey", PublicHalf(*privateKey))
                  .EndObject()
                  .Text());
    return kExitOk;
  }
  PrintOut(PublicHalf(*privateKey) + L"\n");
  return kExitOk;
}

}  // namespace orv::release
