// What the test programs need to run the Python helpers (the update server,
// the forward proxy) from under Wine: Unix and Windows names of files, the
// Python to use, and the port a helper writes into its port file.
#pragma once

#include <optional>
#include <string>

namespace orv::test {

// The Unix name of a Windows path under Wine; the path itself elsewhere (Python takes Windows paths).
std::optional<std::wstring> UnixPathOf(const std::wstring& windowsPath);
// The Windows name of a Unix path under Wine; nullopt elsewhere.
std::optional<std::wstring> DosPathOf(const std::string& unixPath);
// ORV_PYTHON, or /usr/bin/python3.
std::string PythonUnixPath();
// The port a helper wrote into `portFile`; nullopt until it has.
std::optional<unsigned short> ReadPortFile(const std::wstring& portFile);

}  // namespace orv::test
