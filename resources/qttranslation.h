#pragma once

class QCoreApplication;

namespace kf {

// Resource path of Qt's own Japanese texts, carried by kf_resources.
inline constexpr char kQtJapaneseResource[] = ":/translations/qtbase_ja.qm";

// Makes Qt's standard buttons and dialogs (Yes/No, the file chooser) speak
// Japanese, whatever the system's locale. False when the carried texts
// cannot be loaded; the program then runs with Qt's English.
bool installQtJapanese(QCoreApplication& app);

}  // namespace kf
