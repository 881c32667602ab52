#pragma once

#include "tilestate.h"

#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kf {

// One port's tile: draws its TileState, large enough to be read from two
// metres; OK and NG in words and a mark, not by colour alone. Its buttons
// and keys only ask the window (signals); the tile itself runs nothing.
class TPortTile final : public QFrame {
    Q_OBJECT
public:
    explicit TPortTile(const QString& port, QWidget* parent = nullptr);

    void showState(const TileState& state, bool running);

    QLabel* STPort;
    QLabel* STAdapter;
    QLabel* STBoard;
    QLabel* STActivity;
    QProgressBar* PBUpload;
    QLabel* STTimeLeft;
    QLabel* STVerdict;
    QLabel* STCause;
    QLabel* STCycle;
    QLabel* STLog;
    QPushButton* BTStart;
    QPushButton* BTStop;
    QPushButton* BTRetry;

signals:
    void startClicked();
    void stopClicked();
    void retryClicked();
    void selected();
    // Text typed while the tile has the focus (a barcode scanner's), with Enter.
    void scanned(const QString& text);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void paintFrame(Verdict verdict);
    QString port_;
    QString typed_;
    Verdict verdict_ = Verdict::None;
};

}  // namespace kf
