#include <gtest/gtest.h>

#include "client/update_source_rules.h"

namespace orv::client {
namespace {

TEST(UpdateSourceRules, SwitchIsTrueInAnyCaseAfterTrimming) {
  struct Case { const wchar_t* value; bool on; };
  const Case cases[] = {{L"True", true},   {L"TRUE", true},  {L"true", true},  {L"  true \t", true},
                        {L"Truee", false}, {L"tr ue", false}, {L"False", false}, {L"1", false},
                        {L"", false},      {L"update.example.com", false}};
  for (const Case& c : cases) EXPECT_EQ(ProfileServerSwitchOn(c.value), c.on) << c.value;
}

TEST(UpdateSourceRules, HostIsEverythingAfterTheFirstAt) {
  struct Case { const wchar_t* profile; std::optional<std::wstring> host; };
  // An "@" with nothing after it gives an empty host, which differs from no "@" at all, where the
  // result is nullopt. Blanks around the host are kept.
  const Case cases[] = {
      {L"user@server.example", L"server.example"}, {L"a@b@c", L"b@c"}, {L"@host", L"host"},
      {L"user@", L""}, {L"user", std::nullopt}, {L"", std::nullopt}, {L"user@ spaced ", L" spaced "},
  };
  for (const Case& c : cases) EXPECT_EQ(ProfileHost(c.profile), c.host) << c.profile;
}

TEST(UpdateSourceRules, PortTextAndNumber) {
  EXPECT_EQ(ProfilePortText(L""), L"81");
  EXPECT_EQ(ProfilePortText(L"  "), L"81");
  EXPECT_EQ(ProfilePortText(L" 0081 "), L"0081");
  struct Case { const wchar_t* text; std::optional<unsigned short> port; };
  // Only digits with a value from 1 to 65535 make a port, so a sign is refused too. Leading zeros
  // are allowed, and the 20-digit text must be refused without overflowing into a valid number.
  const Case cases[] = {{L"81", 81},          {L"0081", 81},          {L"65535", 65535},
                        {L"65536", std::nullopt}, {L"0", std::nullopt}, {L"8o", std::nullopt},
                        {L"-81", std::nullopt}, {L"+81", std::nullopt}, {L"99999999999999999999", std::nullopt},
                        {L"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ParsePortNumber(c.text), c.port) << c.text;
}

TEST(UpdateSourceRules, UrlsKeepTheirExactForm) {
  EXPECT_EQ(DefaultManifestUrl(L"update.orv.invalid"), L"http://update.orv.invalid/OrvFGUpdate/Version.xml");
  // The port is placed in the URL as text, so "0081" keeps its zeros.
  EXPECT_EQ(ProfileManifestUrl(L"127.0.0.1", L"0081"), L"Http://127.0.0.1:0081/OrvFGUpdate/Version.xml");
}

TEST(UpdateSourceRules, TheHttpsSchemeChangesOnlyTheScheme) {
  EXPECT_EQ(UpdateSchemeOf(L"https"), UpdateScheme::kHttps);
  for (const wchar_t* other : {L"http", L"", L"HTTPS", L"https "}) EXPECT_EQ(UpdateSchemeOf(other), UpdateScheme::kHttp);
  EXPECT_EQ(DefaultManifestUrl(L"update.orv.invalid", UpdateScheme::kHttps),
            L"https://update.orv.invalid/OrvFGUpdate/Version.xml");
  EXPECT_EQ(ProfileManifestUrl(L"updates.example.com", L"0443", UpdateScheme::kHttps),
            L"https://updates.example.com:0443/OrvFGUpdate/Version.xml");
}

}  // namespace
}  // namespace orv::client
