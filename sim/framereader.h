#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace sim {

// The board's receiver: cuts command frames out of the byte stream by their
// length byte and checks their trailer. Bytes before an STX are noise.
class FrameReader {
public:
    enum class Verdict { Good, BadSum, BadLayout };
    struct Frame {
        QByteArray bytes;
        Verdict verdict;
    };

    // Every frame completed by these bytes, in order.
    std::vector<Frame> push(const QByteArray& bytes);
    // Drops a partial frame (the line went quiet in mid-frame).
    void reset() { partial_.clear(); }
    bool inFrame() const { return !partial_.isEmpty(); }

private:
    QByteArray partial_;
};

}  // namespace sim
