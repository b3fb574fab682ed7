// A folder held open for as long as a run works in it, and every file
// operation made relative to that handle instead of by path. The handle does
// not share deleting, so nobody else can rename or remove the folder while it
// is held: whatever is made, renamed or removed through it happens in this
// very folder, even should someone put a link where its name was. A folder is
// only held once its handle proves it is no junction, link or other reparse
// point (asked of the handle, never of the name) and, for a child, that it
// opened inside its parent. Names given to the operations are single plain
// names (IsPlainName), never paths. Any thread; one owner.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "win/handle.h"

namespace orv::win {

class HeldFolder;

// Renames what `file` has open (opened with DELETE access) to `name` in
// `destination`, replacing an entry there only when `replace`. The system's
// error code is left for GetLastError on failure.
bool RenameInto(HANDLE file, const HeldFolder& destination, std::wstring_view name, bool replace);

class HeldFolder {
 public:
  HeldFolder() = default;
  HeldFolder(HeldFolder&&) noexcept = default;
  HeldFolder& operator=(HeldFolder&&) noexcept = default;

  // Holds the folder at the full path `path`. False, with why, when it is
  // missing, not a folder, a reparse point or cannot be held. With
  // `followLinks` (a run without administrator rights, where the user's own
  // links are the user's business) links are followed as a path would
  // follow them, here and in every folder held through this one.
  bool Open(const std::wstring& path, std::wstring& error, bool followLinks = false);
  // Holds the folder `name` inside this one, under the same rules.
  bool OpenChild(std::wstring_view name, HeldFolder& child, std::wstring& error) const;
  // Makes the folder `name` inside this one and holds it; one that is there
  // already is held as OpenChild holds it, with `made` false. A folder that
  // was made is held so that RemoveIfEmpty can take it away again.
  bool MakeChild(std::wstring_view name, HeldFolder& child, bool& made, std::wstring& error) const;

  // Renames the entry `from` of this folder to `to` in `destination` (this
  // folder or another held one), replacing an entry there only when
  // `replace`. A link named `from` is renamed itself where the system allows
  // that, and refused where it would be followed (Wine and a Unix link).
  bool Rename(std::wstring_view from, const HeldFolder& destination, std::wstring_view to, bool replace,
              std::wstring& error) const;
  // Removes the file `name` of this folder (a link: the link itself, or refused as above).
  bool RemoveFile(std::wstring_view name, std::wstring& error) const;
  // The attributes of the entry `name`, not following a link; false with the
  // system's error code in `code` when it cannot be looked at (missing:
  // ERROR_FILE_NOT_FOUND).
  bool AttributesOf(std::wstring_view name, DWORD& attributes, DWORD& code) const;
  // Calls `entry` with the name, attributes and size of every entry of the
  // folder ("." and ".." left out), read through the handle. False when it
  // cannot be listed.
  bool List(const std::function<void(std::wstring_view name, DWORD attributes, std::uint64_t bytes)>& entry) const;
  // Opens the file `name` of this folder for a caller that reads or writes it,
  // with these rights and sharing, never following a link; `disposition` is
  // one of FILE_OPEN, FILE_CREATE, FILE_OVERWRITE_IF. Empty with the system's
  // error code set for GetLastError when it cannot be opened.
  FileHandle OpenFile(std::wstring_view name, ACCESS_MASK access, ULONG share, ULONG disposition) const;

  // Removes this folder when it is empty and it was made by MakeChild; lets
  // go of it either way. True when it went.
  bool RemoveIfEmpty();
  void Close() { handle_.Reset(); }

  // True when the file system names what `entry` has open as an entry of
  // this folder. Windows keeps an operation through a held folder inside it;
  // Wine resolves some by the folder's name, which a Unix process can turn
  // into a link: this tells afterwards.
  bool Contains(HANDLE entry) const;

  bool IsHeld() const { return handle_.Valid(); }
  HANDLE Get() const { return handle_.Get(); }
  // The full path it was opened by, without a trailing separator.
  const std::wstring& Path() const { return path_; }

 private:
  // True when `entry`, opened as this folder's entry `name`, is in this folder.
  bool OpenedHere(HANDLE entry, std::wstring_view name, std::wstring& error) const;
  ULONG FolderOptions() const;
  // Checks a freshly opened handle and keeps it.
  bool Adopt(FileHandle handle, std::wstring path, const HeldFolder* parent, std::wstring& error);

  FileHandle handle_;
  std::wstring path_;
  std::wstring final_;  // the system's own name for it, to check children against
  bool removable_ = false;
  bool followLinks_ = false;
};

}  // namespace orv::win
