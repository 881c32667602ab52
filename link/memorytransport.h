#pragma once

#include <QPointer>
#include <memory>
#include <utility>

#include "transport.h"

namespace kf {

// One end of an in-memory serial line. Bytes written at one end arrive at the
// other end through the event loop (queued), as a real port's receive event
// would, so a virtual clock's pump delivers them. Bytes reach only an end that
// is open; an end that opens or closes tells the other end with connected() /
// disconnected(). Either end may be destroyed first.
class MemoryPort final : public Transport {
    Q_OBJECT
public:
    // Two connected ends, both closed.
    static std::pair<std::unique_ptr<MemoryPort>, std::unique_ptr<MemoryPort>> createPair();

    bool open() override;
    void close() override;
    bool isOpen() const override { return open_; }
    qint64 write(const QByteArray& bytes) override;
    void setLineSettings(const LineSettings& settings) override { settings_ = settings; }
    void pollReceived() override;

    // Test controls: make the next open() calls fail (a missing device), keep
    // arriving bytes until a poll asks for them (a driver that never
    // announces them), and read what the owner configured.
    void setOpenFails(bool fails) { openFails_ = fails; }
    void setArrivalsUnannounced(bool unannounced) { unannounced_ = unannounced; }
    const LineSettings& lineSettings() const { return settings_; }
    MemoryPort* peer() const { return peer_; }

private:
    MemoryPort() = default;
    void deliver(const QByteArray& bytes);
    void notifyPeer(bool opened);

    QPointer<MemoryPort> peer_;
    LineSettings settings_;
    bool open_ = false;
    bool openFails_ = false;
    bool unannounced_ = false;
    QByteArray held_;
};

}  // namespace kf
