#include "release/command_line.h"

#include <algorithm>

namespace orv::release {
namespace {

struct CommandOptions {
  const wchar_t* command;
  std::vector<std::wstring> required;
  std::vector<std::wstring> optional;
  std::vector<std::wstring> switches;  // options that take no value
  std::vector<std::wstring> repeatable = {};  // options that may be given more than once
};

const std::vector<CommandOptions>& Commands() {
  static const std::vector<CommandOptions> commands = {
      {L"keygen", {L"out"}, {}, {L"json"}},
      {L"public-key", {L"key"}, {}, {L"json"}},
      {L"manifest", {L"root", L"main-version", L"key", L"out"},
       {L"base-url-path", L"previous", L"sequence", L"expires-in", L"updater-version"}, {L"first", L"json"},
       {L"patch-from"}},
      {L"plan", {L"root"}, {L"previous"}, {L"json"}, {L"patch-from"}},
      {L"verify", {L"manifest", L"root", L"public-key"}, {}, {L"json"}},
      {L"check", {L"server", L"manifest"}, {L"public-key"}, {L"json"}},
      {L"layout", {L"root", L"manifest", L"updater", L"out"}, {}, {L"json"}},
      {L"sign", {L"in", L"key", L"out"}, {L"expires-in"}, {L"json"}},
  };
  return commands;
}

bool Contains(const std::vector<std::wstring>& names, const std::wstring& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsHelp(const std::wstring& argument) {
  return argument == L"--help" || argument == L"-h" || argument == L"/?" || argument == L"help";
}

}  // namespace

// Tells an option that was not given (nullopt) from one given with an empty value (an empty
// string).
std::optional<std::wstring> CommandLine::Option(const std::wstring& name) const {
  const auto found = options.find(name);
  if (found == options.end()) return std::nullopt;
  return found->second;
}

std::vector<std::wstring> CommandLine::Options(const std::wstring& name) const {
  const auto found = repeated.find(name);
  return found == repeated.end() ? std::vector<std::wstring>{} : found->second;
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::wstring>& arguments, std::wstring& error) {
  CommandLine line;
  if (std::any_of(arguments.begin(), arguments.end(), IsHelp)) {
    line.help = true;
    return line;
  }
  if (arguments.empty()) {
    error = L"no command given";
    return std::nullopt;
  }
  line.command = arguments[0];
  const auto command = std::find_if(Commands().begin(), Commands().end(),
                                    [&](const CommandOptions& c) { return line.command == c.command; });
  if (command == Commands().end()) {
    error = L"unknown command \"" + line.command + L"\"";
    return std::nullopt;
  }
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    if (argument.size() < 3 || argument.compare(0, 2, L"--") != 0) {
      error = L"unexpected argument \"" + argument + L"\"";
      return std::nullopt;
    }
    const std::wstring name = argument.substr(2);
    if (Contains(command->switches, name)) {
      if (!line.switches.insert(name).second) {
        error = L"option " + argument + L" is given twice";
        return std::nullopt;
      }
      continue;
    }
    if (Contains(command->repeatable, name)) {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        error = L"option " + argument + L" needs a value";
        return std::nullopt;
      }
      line.repeated[name].push_back(arguments[++i]);
      continue;
    }
    if (!Contains(command->required, name) && !Contains(command->optional, name)) {
      error = L"unknown option " + argument + L" for " + line.command;
      return std::nullopt;
    }
    if (i + 1 >= arguments.size()) {
      error = L"option " + argument + L" needs a value";
      return std::nullopt;
    }
    if (!line.options.emplace(name, arguments[++i]).second) {
      error = L"option " + argument + L" is given twice";
      return std::nullopt;
    }
  }
  for (const std::wstring& name : command->required) {
    const std::optional<std::wstring> value = line.Option(name);
    if (!value || value->empty()) {
      error = line.command + L" needs --" + name;
      return std::nullopt;
    }
  }
  return line;
}

std::wstring UsageText() {
  return LR"(orv-release: the publisher's tool for Orv_Update releases.

Usage:
  orv-release keygen --out KEYFILE
      Creates a signing key pair. Writes the private key to KEYFILE, a new file
      that only the current user may read (an existing file is never replaced),
      and prints a line saying so and then the public key, on a line of its
      own (the last), for the build setting UpdatePublicKey. Under Wine the
      Unix mode gives the group what the owner gets: chmod 600 KEYFILE there.

  orv-release public-key --key KEYFILE
      Prints the public key of the private key in KEYFILE again.

  orv-release manifest --root FOLDER --main-version V --key KEYFILE --out MANIFEST
                       (--previous OLD | --sequence N | --first) [--base-url-path PREFIX]
                       [--expires-in DURATION] [--updater-version UV]
                       [--patch-from EARLIER ...]
      Writes a signed manifest (UTF-8) with one entry per file under FOLDER,
      sorted by relative path (UTF-16 code units, "\" between folders).
      Orv_Update.exe (in any folder, any letter case) is left out with a
      warning, MANIFEST and OLD are left out. downaddress is PREFIX followed by the relative path with "/"
      ("%", "#" and "?" percent-encoded). The sequence is one more than OLD's
      (the manifest of the release before), or N, or 1 with --first (the first
      signed release); one of the three is required, since installed updaters
      refuse a release whose sequence is below theirs. Every file name the
      updater would refuse is reported with its reason (characters Windows
      does not allow, < > " | ? *, included), all in one run. A file under
      FOLDER that holds a private key of this tool, whatever its name, is
      refused (FOLDER is published); names such as *.key, *.pem, *.pfx and
      *.p12 are warned about.
      --expires-in (30d, 12h, 90m) signs the time after which updaters refuse
      the manifest; sign it again before then (orv-release sign --expires-in).
      Once an installation holds a release with an expiry, it refuses every
      later manifest without one: when OLD carries an expiry, --expires-in is
      required. With --previous, the files OLD listed or retired that FOLDER
      lacks are signed as retired (each version's SHA-256 and place) and
      listed: installations remove their copies of those versions.
      --updater-version adds the updater's own
      release: Updater\Orv_Update.exe and Updater\language\* under FOLDER,
      which updaters of another version fetch and install for their next start.
      Beside every file that compresses, writes FILE.zst (zstd level 19, long
      window) and signs its address, size and SHA-256 in the entry.
      --patch-from EARLIER (repeatable; folders of earlier releases laid out as
      installed, the most recent first) writes, for each file an earlier
      release held in another version, a zstd patch against that version,
      FILE.<its SHA-256>.zstpatch, where it is smaller than FILE.zst, and
      says which changed files got no patch and why. Beside each zstd patch
      it makes a byte-wise diff (smaller on rebuilt executables, whose code
      moves) and keeps whichever is smaller, FILE.<its SHA-256>.orvdiff for
      a diff. The diff is the slow part: it sorts every suffix of the earlier
      version, which takes four to six bytes of memory per byte of the
      earlier file (up to 2 GiB) besides both files; publishing a 100 MB
      executable took about 1.7 times as long as with zstd patches alone.
      Uses every core and shows its progress. Everything is checked before any work begins: the
      options, the release folder (which must hold a file to publish), the
      earlier folders and that MANIFEST's folder exists and may be written;
      on a refusal nothing is written. Warns when V is the main version of OLD
      too, and when MANIFEST is OLD itself.

  orv-release plan --root FOLDER [--previous OLD] [--patch-from EARLIER ...]
      What "manifest" with these options would publish, writing nothing: the
      files added, changed, retired (listed in OLD, no longer in FOLDER) and
      left alone, and the bytes an update moves from each EARLIER release and
      from a version the release knows nothing of, by the way each file would
      come (a patch, the compressed file, the file itself; the block map can
      only move less). Compresses as "manifest" does, so it takes as long.

  orv-release verify --manifest MANIFEST --root FOLDER --public-key KEY
      Checks the signature and every file's size and SHA-256, and lists files
      under FOLDER that the manifest lacks (MANIFEST itself, Orv_Update.exe,
      the tool's block maps, .zst files and patches,
      the Updater folder and Version.xml at the top are not counted). KEY is the base64 public key itself
      or the path of a file holding it. Each FILE.zst must expand to its file
      and each patch announce its file's size. Content no signature covers (comments,
      attributes, ...) and signatures of the older form (orv-manifest-1) fail.

  orv-release check --server URL --manifest NEW --public-key KEY
      Fetches the manifest the update server serves (URL: its address, or the
      server's, to which /OrvFGUpdate/Version.xml is added) and says whether
      installations that hold it will take NEW: its sequence, its expiry, the
      signatures under KEY (both must verify), and what an update from the
      served release to NEW moves. Exit 0 when they will, 1 when they will not.

  orv-release layout --root FOLDER --manifest MANIFEST --updater UPDATER --out INSTALL
      Lays out a first installation in INSTALL, a folder that does not exist
      or is empty: every file MANIFEST lists, from FOLDER (each checked
      against its size and SHA-256), MANIFEST as Version.xml, and
      Updater\Orv_Update.exe from UPDATER with the language folder beside it.
      The tool's own files (block maps, .zst, patches) stay out.

  orv-release sign --in MANIFEST --key KEYFILE --out SIGNED [--expires-in DURATION]
      Adds or replaces the signature of a hand-written manifest; the rest of its
      bytes stays as it is, but for the expiry that --expires-in sets (and prints). The signature covers every element. Refuses entries
      the updater would refuse or never install, and manifests holding content
      no signature covers: comments, processing instructions, attributes, text
      between elements, elements inside a value. UTF-16 manifests are not
      supported.

  orv-release --help

--json (every command): standard output holds
the command's summary as one JSON document and nothing else; progress and
notes go to standard error.

Exit status: 0 success; 1 verify found differences; 2 bad input or failure
(then no output file is written).
)";
}

}  // namespace orv::release
