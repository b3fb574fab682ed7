// One selected file of an update.
#pragma once

#include <string>
#include <vector>

namespace orv::job {

struct TDownFilesInfo {
  std::wstring FileName;
  std::wstring PlugName;
  std::wstring PlugType;
  std::wstring Instruction;
  std::wstring CreateDate;
  std::wstring UpdateDate;
  std::wstring Version;
  std::wstring PlugFileType;
  std::wstring Dir;
  std::wstring DownUrl;  // the job's BaseUrl followed directly by the entry's download address
  // What a signed release says of the file: its length in bytes and its SHA-256
  // in hexadecimal, as written; empty when the entry has none.
  std::wstring Size = {};
  std::wstring Sha256 = {};
};

using DownloadList = std::vector<TDownFilesInfo>;

}  // namespace orv::job
