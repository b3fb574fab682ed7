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
};

using DownloadList = std::vector<TDownFilesInfo>;

}  // namespace orv::job
