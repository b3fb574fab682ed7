// Chooses the URL of the server's version manifest: the default server, or the
// server of the user's last profile once a TCP probe has reached it. Any
// thread; the probe serialises its own use.
#pragma once

#include <string>

#include "win/tcp_probe.h"

namespace orv::client {

inline constexpr unsigned kProbeTimeoutMs = 2000;

// Reads appDir + "..\OrvData\Orv.xml" afresh. The default URL when the switch
// is off; otherwise whatever the profile's resolution gives, the empty text included.
std::wstring ResolveManifestUrl(const std::wstring& appDir, win::TcpProbe& probe);

// The profile server's manifest URL, or the empty text when there is no
// profile host, the port text is not a port, or the probe fails.
std::wstring ResolveProfileManifestUrl(const std::wstring& settingsPath, win::TcpProbe& probe);

}  // namespace orv::client
