#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "linesettings.h"

namespace kf {

// One byte channel to the board: a serial line, a TCP connection, or an
// in-memory peer in tests. Everything is delivered through the event loop of
// the user-interface thread; nothing here blocks.
class Transport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Transport() override = default;

    // Starts the channel. A serial line is usable when this returns true; a
    // socket may still be connecting and reports that with connected().
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Bytes accepted for sending, or -1 when the channel refused them.
    virtual qint64 write(const QByteArray& bytes) = 0;

    // Takes in bytes that are here but were never announced. Every receive
    // pass calls it first, the 50 ms tick's among them: some serial drivers
    // (Wine's ports on a pseudo-terminal, virtual COM drivers) never signal
    // an arrival and hand bytes only to a read that asks for them.
    virtual void pollReceived() {}

    // Line settings matter to serial lines only; the others ignore them.
    // Applied at the next open().
    virtual void setLineSettings(const LineSettings& settings) { Q_UNUSED(settings); }

signals:
    // One receive event's worth of bytes (never empty).
    void received(const QByteArray& bytes);
    // A peer connected / went away (sockets and in-memory peers). On a
    // serial line, disconnected() means the device vanished (cable pulled)
    // and the channel has closed itself.
    void connected();
    void disconnected();
    // The event's own log text, written to the link's debug log.
    void eventLog(const QString& text);
    // A line or driver error, already in its log form ("<ComError:...>").
    void errorOccurred(const QString& text);
};

}  // namespace kf
