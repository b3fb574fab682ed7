// orv-release sign --in MANIFEST --key KEYFILE --out SIGNED
#include "release/commands.h"
#include "release/console_output.h"
#include "release/key_files.h"
#include "release/manifest_signing.h"
#include "win/whole_file.h"

namespace orv::release {

int RunSign(const CommandLine& line) {
  const std::wstring in = *line.Option(L"in");
  const std::wstring out = *line.Option(L"out");
  std::wstring error;
  const std::optional<Secret> key = ReadPrivateKeyFile(*line.Option(L"key"), error);
  if (!key) return Fail(error);
  const std::optional<std::string> bytes = win::ReadWholeFile(in);
  if (!bytes) return Fail(L"cannot read " + in);
  std::vector<std::wstring> warnings;
  const std::optional<std::string> signedBytes = SignManifestBytes(*bytes, key->Bytes(), warnings, error);
  if (!signedBytes) return Fail(in + L": " + error);
  PrintWarnings(warnings);
  if (!win::ReplaceWholeFile(out, *signedBytes)) return Fail(L"cannot write " + out);
  PrintOut(L"signed " + in + L" into " + out + L"\n");
  return kExitOk;
}

}  // namespace orv::release
