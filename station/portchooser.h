#pragma once

#include <QDialog>
#include <QStringList>

class QDialogButtonBox;
class QLabel;
class QListWidget;

namespace kf {

// The station's ports, ticked in the list of the PC's COM ports with their
// adapters' names ("COM3(USB Serial Port)"), up to eight. Shown through the
// prompter, created for one use.
class TPortChooserDlg final : public QDialog {
    Q_OBJECT
public:
    // `lines`: the present ports' list lines; `chosen`: the ports ticked now;
    // `busy`: ports another window holds, not offered.
    TPortChooserDlg(const QStringList& lines, const QStringList& chosen, const QStringList& busy,
                    QWidget* parent = nullptr);

    QStringList ports() const;  // the ticked ports, in the list's order

    QListWidget* LBPorts;
    QLabel* STCount;
    QDialogButtonBox* Buttons;

private:
    void updateCount();
};

}  // namespace kf
