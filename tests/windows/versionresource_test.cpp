// What Explorer, the firewall's prompt and the taskbar read from the two
// executables, as the system reads it.
#include <QString>
#include <gtest/gtest.h>
#include <qt_windows.h>

#include <memory>
#include <set>
#include <vector>

namespace {

std::wstring wide(const char* text)
{
    return QString::fromUtf8(text).toStdWString();
}

// One value of the executable's Japanese string table; empty when missing.
QString versionValue(const char* exe, const wchar_t* name)
{
    const std::wstring path = wide(exe);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return {};
    std::vector<char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return {};
    void* value = nullptr;
    UINT chars = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\041103a4\\") + name;
    if (!VerQueryValueW(data.data(), key.c_str(), &value, &chars) || chars == 0)
        return {};
    return QString::fromWCharArray(static_cast<const wchar_t*>(value)).trimmed();
}

// The edges (in pixels) of the sizes in the executable's first icon.
std::set<int> iconSizes(const char* exe)
{
    struct FreeModule {
        void operator()(HMODULE m) const { FreeLibrary(m); }
    };
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeModule> module(
        LoadLibraryExW(wide(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    std::set<int> sizes;
    if (!module)
        return sizes;
    const HRSRC group = FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    const HGLOBAL loaded = group ? LoadResource(module.get(), group) : nullptr;
    const auto* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (!bytes || SizeofResource(module.get(), group) < 6)
        return sizes;
    // The group's header (reserved, type, count), then 14 bytes a size
    // whose first byte is the width (0 for 256).
    const int count = bytes[4] | (bytes[5] << 8);
    for (int i = 0; i < count; ++i) {
        const int width = bytes[6 + 14 * i];
        sizes.insert(width == 0 ? 256 : width);
    }
    return sizes;
}

}  // namespace

TEST(VersionResource, EachExecutableNamesItsOwnFile)
{
    EXPECT_EQ(versionValue(KF_TOOL_EXE, L"OriginalFilename"), QStringLiteral("KestrelFlashV103.exe"));
    EXPECT_EQ(versionValue(KF_UPLOADER_EXE, L"OriginalFilename"), QStringLiteral("kf-espota.exe"));
    EXPECT_EQ(versionValue(KF_UPLOADER_EXE, L"InternalName"), QStringLiteral("kf-espota"));
}

// The firewall's prompt shows the description: the uploader says in
// Japanese what it is and whose part it is.
TEST(VersionResource, UploaderTellsWhatItIsInJapanese)
{
    const QString description = versionValue(KF_UPLOADER_EXE, L"FileDescription");
    EXPECT_TRUE(description.contains(QStringLiteral("アップローダー"))) << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("KestrelFlash"))) << description.toStdString();
    EXPECT_FALSE(versionValue(KF_UPLOADER_EXE, L"CompanyName").isEmpty());
    EXPECT_FALSE(versionValue(KF_UPLOADER_EXE, L"FileVersion").isEmpty());
}

// Explorer's large views and a high-DPI taskbar take the 256-pixel size.
TEST(VersionResource, IconsRunFromSixteenTo256Pixels)
{
    for (const char* exe : {KF_TOOL_EXE, KF_UPLOADER_EXE}) {
        SCOPED_TRACE(exe);
        const std::set<int> sizes = iconSizes(exe);
        for (int edge : {16, 32, 48, 256})
            EXPECT_TRUE(sizes.count(edge)) << edge;
    }
}
