// orv-release check --server URL --manifest NEW --public-key KEY [--json]
#include "base/text_rules.h"
#include "base/utc_time.h"
#include "manifest/manifest_signature.h"
#include "manifest/release.h"
#include "release/commands.h"
#include "release/console_output.h"
#include "release/json_writer.h"
#include "release/key_files.h"
#include "release/manifest_files.h"
#include "release/manifest_signing.h"
#include "release/release_plan.h"
#include "win/http_client.h"
#include "win/whole_file.h"

namespace orv::release {
namespace {

// Far more than any manifest; the cap keeps a wrong address from filling memory.
constexpr std::int64_t kLargestManifest = 64ll << 20;

// The manifest's address: URL itself where it names an .xml file, else the
// place installations fetch it from on that server.
std::wstring ServedManifestAddress(std::wstring url) {
  const std::wstring upper = AsciiUpper(url);
  if (upper.size() > 4 && upper.ends_with(L".XML")) return url;
  while (!url.empty() && url.back() == L'/') url.pop_back();
  return url + L"/OrvFGUpdate/Version.xml";
}

std::wstring SequenceText(const xml::Document& document) {
  const std::optional<std::uint64_t> sequence = manifest::ReadSequence(document);
  return sequence ? std::to_wstring(*sequence) : std::wstring(L"none");
}

std::optional<std::wstring> ExpiryText(const xml::Document& document) {
  const std::optional<xml::Node> rootNode = manifest::FindChild(document.Top(), manifest::kRootNode);
  if (!rootNode) return std::nullopt;
  const std::optional<xml::Node> expires = manifest::FindChild(*rootNode, manifest::kExpires);
  if (!expires) return std::nullopt;
  return Trim(manifest::ElementText(*expires).value_or(L""));
}

}  // namespace

int RunCheck(const CommandLine& line) {
  std::wstring error;
  const bool json = line.Switch(L"json");
  if (json) KeepStandardOutputForJson();
  const std::wstring newPath = *line.Option(L"manifest");
  const std::optional<std::wstring> keyOption = line.Option(L"public-key");
  // Whether installations take a release depends on the key they were built with.
  if (!keyOption) return Fail(L"check needs --public-key, the key the installations were built with");
  const std::optional<std::string> publicKey = ResolvePublicKey(*keyOption, error);
  if (!publicKey) return Fail(error);
  const std::optional<std::string> newBytes = win::ReadWholeFile(newPath);
  if (!newBytes) return Fail(L"cannot read " + newPath);
  const std::optional<xml::Document> newDocument = ParseManifest(*newBytes, error);
  if (!newDocument) return Fail(newPath + L": " + error);
  const std::optional<std::vector<ReleaseFile>> newFiles = ReadListedFiles(*newDocument);
  if (!newFiles) return Fail(newPath + L" is no release manifest (it has no RootNode with a Struct)");

  const std::wstring address = ServedManifestAddress(*line.Option(L"server"));
  std::string servedBytes;
  win::HttpClient client;
  const win::HttpResult fetched = client.GetToStringQuietly(address, servedBytes, kLargestManifest);
  const bool nothingServed = !fetched.Ok() && fetched.status == 404;
  if (!fetched.Ok() && !nothingServed) {
    return Fail(L"cannot fetch " + address + L": " +
                (fetched.status != 0 ? L"HTTP " + std::to_wstring(fetched.status) : fetched.error));
  }

  manifest::ReleaseTrust trust;
  trust.publicKeys = {*publicKey};
  std::optional<xml::Document> served;
  std::optional<manifest::InstalledRelease> installed;
  std::vector<std::wstring> findings;  // what holds NEW back
  std::vector<std::wstring> notes;
  if (!nothingServed) {
    served = ParseManifest(servedBytes, error);
    if (!served) return Fail(address + L" serves no manifest: " + error);
    installed = manifest::ReadInstalledRelease(*served, trust);
    if (!installed) {
      notes.push_back(L"the served manifest carries no signature or sequence: installations that hold it take "
                      L"any signed release");
    } else if (!installed->signatureBelieved) {
      findings.push_back(L"the served manifest does not verify under the key: installations that hold it were "
                         L"built with another key, and take the new manifest only if they hold this key too");
    }
  } else {
    notes.push_back(address + L" serves no manifest yet (HTTP 404): judged as for a fresh installation");
  }
  // The updater's own judgement, as an installation holding the served release makes it.
  const manifest::ReleaseReading reading = manifest::ReadRelease(*newBytes, trust, installed);
  if (!reading.release) findings.insert(findings.begin(), reading.refusal);
  if (reading.release && installed && manifest::RenewsInstalled(*reading.release, installed)) {
    notes.push_back(L"the same release signed again: installations take its new expiry and download nothing");
  }
  const std::optional<std::vector<ReleaseFile>> servedFiles =
      served ? ReadListedFiles(*served) : std::optional<std::vector<ReleaseFile>>(std::vector<ReleaseFile>{});
  const UpdateCost cost = CostOfUpdate(*newFiles, DigestsOf(servedFiles.value_or(std::vector<ReleaseFile>{})));
  const bool taken = findings.empty();
  const std::wstring newSequence = SequenceText(*newDocument);
  const std::wstring servedSequence = served ? SequenceText(*served) : std::wstring(L"none");
  const std::optional<std::wstring> newExpiry = ExpiryText(*newDocument);
  const std::optional<std::wstring> servedExpiry = served ? ExpiryText(*served) : std::nullopt;
  const bool newVerifies = manifest::CheckManifestSignature(*newDocument, *publicKey) == manifest::SignatureState::kValid;

  if (json) {
    JsonWriter summary;
    summary.BeginObject()
        .Field(L"command", L"check")
        .Field(L"server", address)
        .Field(L"manifest", newPath)
        .Field(L"taken", taken)
        .Field(L"served", !nothingServed)
        .Field(L"sequence", newSequence)
        .Field(L"servedSequence", servedSequence)
        .Field(L"signatureVerifies", newVerifies);
    summary.Key(L"expires");
    newExpiry ? summary.String(*newExpiry) : summary.Null();
    summary.Key(L"servedExpires");
    servedExpiry ? summary.String(*servedExpiry) : summary.Null();
    summary.Key(L"update")
        .BeginObject()
        .Field(L"bytes", cost.total)
        .Field(L"byPatch", cost.byPatch)
        .Field(L"byCompressed", cost.byCompressed)
        .Field(L"byWhole", cost.byWhole)
        .Field(L"currentFiles", std::uint64_t{cost.current})
        .EndObject()
        .Field(L"refusals", findings)
        .Field(L"notes", notes)
        .EndObject();
    PrintJson(summary.Text());
    return taken ? kExitOk : kExitDifferences;
  }
  PrintOut(L"served: " + address + L", sequence " + servedSequence +
           (servedExpiry ? L", expires " + *servedExpiry : std::wstring()) + L"\n");
  PrintOut(L"new: " + newPath + L", sequence " + newSequence + (newExpiry ? L", expires " + *newExpiry : std::wstring()) +
           L", signature " + (newVerifies ? L"verifies" : L"does not verify") + L" under the key\n");
  for (const std::wstring& note : notes) PrintOut(L"note: " + note + L"\n");
  PrintOut(L"an update from the served release moves " + std::to_wstring(cost.total) + L" bytes (" +
           std::to_wstring(cost.byPatch) + L" by patch, " + std::to_wstring(cost.byCompressed) + L" compressed, " +
           std::to_wstring(cost.byWhole) + L" whole; " + std::to_wstring(cost.current) + L" files already current)\n");
  if (taken) {
    PrintOut(L"OK: installations that hold the served release take " + newPath + L"\n");
    return kExitOk;
  }
  for (const std::wstring& finding : findings) PrintOut(L"refused: " + finding + L"\n");
  return kExitDifferences;
}

}  // namespace orv::release
