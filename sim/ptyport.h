#pragma once

#include <QSocketNotifier>
#include <memory>
#include <transport.h>

namespace sim {

// The board's end of a pseudo-terminal: the program opens devicePath() as
// its serial port. The board keeps a handle on that side too, so the line
// stays usable while the program closes and reopens it. close() removes the
// line altogether, like pulling the cable.
class PtyPort final : public kf::Transport {
    Q_OBJECT
public:
    explicit PtyPort(QObject* parent = nullptr);
    ~PtyPort() override;

    bool open() override;
    void close() override;
    bool isOpen() const override { return master_ >= 0; }
    qint64 write(const QByteArray& bytes) override;

    QString devicePath() const { return devicePath_; }

private:
    void readMaster();

    int master_ = -1;
    int slave_ = -1;
    QString devicePath_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace sim
