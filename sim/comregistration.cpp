/*
 * Puts one device line into the COM table on disk and blanks it when the object goes. The static
 * write() runs first, and a registration object exists only once its save has succeeded, so the
 * destructor knows which line to blank. Both hold the table lock across load, change and save.
 */
#include "comregistration.h"

#include "comtable.h"

#include <QDir>

namespace sim {

namespace {
const QString kSection = QStringLiteral("Ports");

QString keyOf(int number)
{
    return QStringLiteral("COM%1").arg(number);
}
}  // namespace

std::unique_ptr<ComRegistration> ComRegistration::add(const QString& settingsFolder, const QString& device,
                                                      std::optional<int> number)
{
    const auto taken = write(settingsFolder, device, number);
    return taken ? std::unique_ptr<ComRegistration>(new ComRegistration(settingsFolder, *taken)) : nullptr;
}

std::optional<int> ComRegistration::write(const QString& folder, const QString& device, std::optional<int> number)
{
    // The tool's processes number devices in the same table meanwhile.
    const kf::ComTableLock lock(folder);
    if (!number) {
        kf::ComTable table = kf::ComTable::load(folder);
        number = table.assign(device);
        return number && table.save() ? number : std::nullopt;
    }
    // A number given by the caller must lie in 1 to kMaxComNumber; the folder is created when
    // absent.
    if (*number < 1 || *number > kf::kMaxComNumber || !QDir().mkpath(folder))
        return std::nullopt;
    const QString path = QDir(folder).filePath(QString::fromLatin1(kf::kComTableFile));
    kf::IniFile ini = kf::IniFile::load(path);
    ini.writeString(kSection, keyOf(*number), device);
    return ini.save(path) ? number : std::nullopt;
}

ComRegistration::~ComRegistration()
{
    const kf::ComTableLock lock(folder_);
    // Loaded afresh, not kept from add(): other processes may have saved lines since, and an old
    // copy would drop them.
    kf::IniFile ini = kf::IniFile::load(tablePath());
    ini.writeString(kSection, keyOf(number_), QString());
    ini.save(tablePath());
}

QString ComRegistration::tablePath() const
{
    return QDir(folder_).filePath(QString::fromLatin1(kf::kComTableFile));
}

}  // namespace sim
