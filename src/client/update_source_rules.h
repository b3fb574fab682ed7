// The text rules of choosing the update source from the client's settings.
// Platform-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::client {

inline constexpr wchar_t kManifestPath[] = L"/OrvFGUpdate/Version.xml";
inline constexpr wchar_t kDefaultProfilePort[] = L"81";

// The scheme both sources are fetched with (a build setting). Every file of a
// release follows the manifest's address, so it is the scheme of the whole update.
enum class UpdateScheme { kHttp, kHttps };

// kHttps for "https" alone; anything else is the plain default.
UpdateScheme UpdateSchemeOf(std::wstring_view setting);

// "http://" + host + the manifest path: the default server on HTTP's own port;
// "https://" for kHttps, on HTTPS's own port.
std::wstring DefaultManifestUrl(std::wstring_view defaultHost, UpdateScheme scheme = UpdateScheme::kHttp);

// The switch `Update_Address`: on when it reads "true" in any letter case after trimming.
bool ProfileServerSwitchOn(std::wstring_view switchValue);

// The host of a profile "account@host": everything after the first "@", untrimmed
// (possibly empty); nullopt when there is no "@".
std::optional<std::wstring> ProfileHost(std::wstring_view profile);

// The port text: the trimmed setting, or "81" when it is blank.
std::wstring ProfilePortText(std::wstring_view portSetting);

// The port number of a port text: decimal digits only (leading zeros allowed),
// 1 to 65535; nullopt for anything else.
std::optional<unsigned short> ParsePortNumber(std::wstring_view portText);

// "Http://" + host + ":" + port text + the manifest path; the port keeps its
// text. For kHttps the scheme is "https://".
std::wstring ProfileManifestUrl(std::wstring_view host, std::wstring_view portText,
                                UpdateScheme scheme = UpdateScheme::kHttp);

}  // namespace orv::client
