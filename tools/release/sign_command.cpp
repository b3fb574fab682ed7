// orv-release sign --in MANIFEST --key KEYFILE --out SIGNED [--expires-in DURATION]
#include "base/utc_time.h"
#include "base/utf.h"
#include "manifest/manifest_reader.h"
#include "release/commands.h"
#include "release/console_output.h"
#include "release/expiry_option.h"
#include "release/json_writer.h"
#include "release/key_files.h"
#include "release/manifest_signing.h"
#include "release/signature_insert.h"
#include "win/whole_file.h"

namespace orv::release {

// Every step that can fail comes before the write, so a bad key, manifest or expiry leaves the
// output file as it was. The options in, out and key are dereferenced without a test and must be
// present by the time this runs.
int RunSign(const CommandLine& line) {
  const std::wstring in = *line.Option(L"in");
  const std::wstring out = *line.Option(L"out");
  std::wstring error;
  const std::optional<Secret> key = ReadPrivateKeyFile(*line.Option(L"key"), error);
  if (!key) return Fail(error);
  std::optional<std::string> bytes = win::ReadWholeFile(in);
  if (!bytes) return Fail(L"cannot read " + in);
  const ExpiryChoice expiry = ChooseExpiry(line.Option(L"expires-in"), UtcNow());
  if (!expiry.error.empty()) return Fail(expiry.error);
  // Without an expiry the bytes go to signing as they were read, and an expires value already in
  // the manifest stays. With one, that value is replaced, or a new element is added before the
  // root's end tag.
  if (expiry.expires) {
    // Before the signature, which then covers it.
    bytes = PlaceRootValue(*bytes, EncodeUtf8(manifest::kExpires), EncodeUtf8(*expiry.expires), error);
    if (!bytes) return Fail(in + L": " + error);
  }
  std::vector<std::wstring> warnings;
  const std::optional<std::string> signedBytes = SignManifestBytes(*bytes, key->Bytes(), warnings, error);
  if (!signedBytes) return Fail(in + L": " + error);
  PrintWarnings(warnings);
  if (!win::ReplaceWholeFile(out, *signedBytes)) return Fail(L"cannot write " + out);
  if (line.Switch(L"json")) {
    JsonWriter summary;
    summary.BeginObject().Field(L"command", L"sign").Field(L"in", in).Field(L"out", out).Key(L"expires");
    // Continues the object after the key written above; expires is null when this run set none,
    // even if the manifest carries its own.
    expiry.expires ? summary.String(*expiry.expires) : summary.Null();
    PrintJson(summary.Field(L"warnings", warnings).EndObject().Text());
    return kExitOk;
  }
  PrintOut(L"signed " + in + L" into " + out + (expiry.expires ? L", expires " + *expiry.expires : std::wstring()) +
           L"\n");
  return kExitOk;
}

}  // namespace orv::release
