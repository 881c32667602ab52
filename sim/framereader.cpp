/*
 * Cuts frames out of a byte stream, keeping an unfinished one in partial_ from one push() to the
 * next, and has check() judge each complete frame.
 */
#include "framereader.h"

#include "frame.h"

namespace sim {

namespace {
// Needs a complete frame: with a length byte of 2 it reads up to index 8.
FrameReader::Verdict check(const QByteArray& f)
{
    const int n = static_cast<uint8_t>(f[3]);
    if (static_cast<uint8_t>(f[4 + n]) != kf::ETX || static_cast<uint8_t>(f[6 + n]) != kf::CR)
        return FrameReader::Verdict::BadLayout;
    if (static_cast<uint8_t>(f[5 + n]) != kf::FrameSum(reinterpret_cast<const uint8_t*>(f.constData())))
        return FrameReader::Verdict::BadSum;
    return FrameReader::Verdict::Good;
}
}  // namespace

std::vector<FrameReader::Frame> FrameReader::push(const QByteArray& bytes)
{
    std::vector<Frame> frames;
    for (char c : bytes) {
        if (partial_.isEmpty() && static_cast<uint8_t>(c) != kf::STX)
            continue;
        partial_.append(c);
        // The length byte is at index 3, so the total is unknown before the fourth byte.
        if (partial_.size() < 4)
            continue;
        const int length = static_cast<uint8_t>(partial_[3]) + kf::kFrameOverhead;
        if (partial_.size() == length) {
            frames.push_back({partial_, check(partial_)});
            partial_.clear();
        }
    }
    return frames;
}

}  // namespace sim
