/*
 * Joins two in-memory ports so that what one end writes, and its opening or closing, reaches the
 * other through the event loop. Bytes are either signalled on arrival or held until pollReceived
 * asks for them.
 */
#include "memorytransport.h"

#include <utility>

namespace kf {

std::pair<std::unique_ptr<MemoryPort>, std::unique_ptr<MemoryPort>> MemoryPort::createPair()
{
    std::unique_ptr<MemoryPort> a(new MemoryPort);
    std::unique_ptr<MemoryPort> b(new MemoryPort);
    a->peer_ = b.get();
    b->peer_ = a.get();
    return {std::move(a), std::move(b)};
}

bool MemoryPort::open()
{
    if (openFails_)
        return false;
    if (!open_) {
        open_ = true;
        notifyPeer(true);
    }
    return true;
}

void MemoryPort::close()
{
    if (!open_)
        return;
    open_ = false;
    notifyPeer(false);
}

qint64 MemoryPort::write(const QByteArray& bytes)
{
    if (!open_)
        return -1;
    if (peer_ && !bytes.isEmpty()) {
        MemoryPort* peer = peer_;
        // Queued with the peer as context: a peer destroyed meanwhile drops it.
        QMetaObject::invokeMethod(peer, [peer, bytes] { peer->deliver(bytes); }, Qt::QueuedConnection);
    }
    return bytes.size();
}

void MemoryPort::deliver(const QByteArray& bytes)
{
    // Checked on delivery, not on write: bytes queued while this end was open are lost if it has
    // closed since.
    if (!open_)
        return;
    if (unannounced_)
        held_ += bytes;
    else
        emit received(bytes);
}

void MemoryPort::pollReceived()
{
    // held_ is emptied before the signal goes out, so a slot that polls again cannot get the same
    // bytes twice.
    if (open_ && !held_.isEmpty())
        emit received(std::exchange(held_, {}));
}

void MemoryPort::notifyPeer(bool opened)
{
    if (!peer_)
        return;
    MemoryPort* peer = peer_;
    QMetaObject::invokeMethod(
        peer,
        [peer, opened] {
            if (opened)
                emit peer->connected();
            else
                emit peer->disconnected();
        },
        Qt::QueuedConnection);
}

}  // namespace kf
