// The texts of status lines and questions, one per key of the language file's
// section "custom", each with a Simplified Chinese built-in default.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "i18n/language_file.h"

namespace orv::i18n {

inline constexpr std::wstring_view kMessageSection = L"custom";
inline constexpr std::wstring_view kApplicationTitleKey = L"Application_Title";
inline constexpr std::wstring_view kDefaultApplicationTitle = L"沃柯Orv升级";

// Members are named exactly as their keys. A default-constructed catalogue holds
// the built-in texts; three of them end with an ASCII "!" on purpose.
struct MessageCatalogue {
  std::wstring Pslconnecttoserver = L"正在连接升级服务器，下载升级文件信息！";
  std::wstring Pslcheckupdatefile = L"正在检测升级文件信息！";
  std::wstring Pslnewversion = L"最新版本为：";
  std::wstring Pslcurrentisnew = L"当前已经是最新版本，无需升级！";
  std::wstring Pslcurrentversion = L"当前版本为：";
  std::wstring Pslcurrentnofind = L"当前版本无法获取！";
  std::wstring Psldownloadingfiles = L"正在下载升级文件！";
  std::wstring Psldownloading = L"正在下载";
  std::wstring PslifclosezeLKAforupdate = L"是否关闭沃柯Orv，以进行升级？";
  std::wstring Pslinformation = L"信息";
  std::wstring Pslupdatestop = L"升级中止!";
  std::wstring PslexitzeLKAforupdate = L"正在退出沃柯Orv主程序，以准备升级!";
  std::wstring PslexitzeLKAfail = L"退出沃柯Orv主程序失败，请手动退出!";
  std::wstring Pslupdatingfiles = L"正在更新文件！";
  std::wstring Pslupdatefile = L"更新失败！";
  std::wstring Pslupdatefinished = L"更新完毕！";
  std::wstring Pslallfilesupdatefinished = L"全部文件更新完毕！";
  std::wstring Psldownloadfilefail = L"下载升级文件失败！";
  std::wstring Pslrestartforsuccess = L"升级成功，请重新运行程序！";
  std::wstring Pslifrestartforfinish = L"升级完毕，是否启动沃柯Orv？";
  std::wstring Psldeletingdir = L"正在删除文件夹";
  // The line of a manifest that could not be fetched or read; "%s" stands for its URL.
  std::wstring Psldownloadmanifestfail = L"下载%s文件失败，请检查网络！";
  // The same line when there is no URL to name: the profile's server did not
  // answer. The built-in text is the line the first gives for an empty URL.
  std::wstring Psldownloadmanifestnourl = L"下载文件失败，请检查网络！";
  // Put after the version or file name that ends a status line.
  std::wstring Pslendmark = L"！";
  // The updater could not write the installation and was not granted
  // administrator rights to do so.
  std::wstring Pslelevationrefused = L"未获得管理员权限，升级可能无法写入安装文件夹！";
  // The updater could not write the installation, but did not ask for
  // administrator rights: this user can change the updater's own files.
  std::wstring Pslelevationunsafe = L"升级程序的文件可被当前用户修改，不以管理员权限运行，升级可能无法写入安装文件夹！";
  // A manifest arrived but is not believed (signature, sequence, expiry): a
  // matter for its publisher, not the network.
  std::wstring Pslmanifestunverified = L"升级文件信息未通过验证，请联系发布者！";
  // A second start found the updater's name taken and no updater window to
  // leave the work to: another updater without a window, or another program.
  std::wstring Pslinstanceheld = L"另一个升级程序正在运行，或其他程序占用了升级程序的名称，本次升级未启动！";
  // Put after the name of a file that the new version no longer holds and
  // that the update removed.
  std::wstring Pslretiredfile = L"已删除，新版本不再包含此文件！";
  // The release offered does not follow the installed one: not a newer sequence.
  std::wstring Pslmanifestolder = L"服务器上的升级版本比当前安装的版本旧，请联系发布者！";
  // The release offered has expired, or lacks the expiry the installed one has.
  std::wstring Pslmanifestexpired = L"服务器上的升级文件信息已过期，请联系发布者！";
  // Starting the client again after an update failed; the log has why.
  std::wstring Pslclientstartfail = L"无法启动沃柯Orv，请手动启动！";
  // The update needs more room than the disk has; the first "%s" is the room
  // needed, the second the room free (both as "12.3 MB").
  std::wstring Psldiskspace = L"磁盘空间不足：需要%s，可用%s！";
  // A write failed because the disk is full.
  std::wstring Psldiskfull = L"磁盘已满，升级文件无法写入！";
};

// Psldownloadmanifestfail with its first "%s" replaced by `url` as it is (the
// text is never used as a format); without a "%s" the text alone. A URL that
// is empty or blank gives Psldownloadmanifestnourl instead.
std::wstring ManifestFailureLine(const MessageCatalogue& messages, std::wstring_view url);

// A status line that ends with a value: `text` + `value` + Pslendmark.
std::wstring ValueLine(const MessageCatalogue& messages, std::wstring_view text, std::wstring_view value);

struct MessageKey {
  std::wstring_view key;
  std::wstring MessageCatalogue::*member;
};

// Every message key with the member it fills, in the order they are read.
std::span<const MessageKey> MessageKeys();

// Reads every message of the section "custom"; a key that is missing keeps its
// built-in default, a key set to an empty value gives an empty text.
MessageCatalogue LoadMessageCatalogue(const LanguageFile& file);

// The application title from "custom" / "Application_Title", or `currentTitle`
// when the file does not set it.
std::wstring ReadApplicationTitle(const LanguageFile& file, std::wstring_view currentTitle);

}  // namespace orv::i18n
