// Receive assembly throughput on a long stream that mixes good frames of all
// sizes with bad sums, missing CRs and noise.
#include "answerdispatch.h"
#include "comxdlg.h"
#include "frame.h"
#include "frameassembler.h"
#include "logpane.h"
#include "prompter.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <random>

namespace {

QByteArray mixedStream(int targetSize)
{
    std::mt19937 rng(1234);
    QByteArray s;
    const char codes[] = {'0', '1', 'D', 'b', 'l', 'I', 'E', 'G'};
    while (s.size() < targetSize) {
        QByteArray data(int(rng() % 64), '\0');
        for (char& c : data)
            c = char(rng());
        QByteArray f = kf::buildFrame(0, uint8_t(codes[rng() % sizeof codes]), data);
        switch (rng() % 8) {
        case 0: f[f.size() - 2] = char(f[f.size() - 2] + 1); break;  // bad sum
        case 1: f[f.size() - 1] = 'x'; break;                       // no CR
        case 2: s.append(QByteArray(int(rng() % 16), '\x55')); break;  // noise
        default: break;
        }
        s.append(f);
    }
    return s;
}

const QByteArray& stream()
{
    static const QByteArray s = mixedStream(1 << 20);
    return s;
}

void BM_AssembleAndDecode(benchmark::State& state)
{
    const QByteArray& s = stream();
    kf::FrameAssembler assembler;
    int good = 0;
    for (auto _ : state) {
        for (const char c : s) {
            switch (assembler.push(uint8_t(c))) {
            case kf::FrameAssembler::Step::Good:
                benchmark::DoNotOptimize(kf::decodeAnswer(assembler.frame()));
                ++good;
                break;
            case kf::FrameAssembler::Step::Bad:
            case kf::FrameAssembler::Step::None: break;
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * s.size());
    state.counters["frames"] = benchmark::Counter(good, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AssembleAndDecode)->Unit(benchmark::kMillisecond);

// Answers every box at once, as a user leaning on the Enter key would.
class SilentPrompter final : public kf::Prompter {
public:
    kf::MsgAnswer message(const kf::MessageRequest&) override { return kf::MsgAnswer::Yes; }
    int exec(QDialog&) override { return 0; }
    void beep() override {}
};

// The whole receive pass: ring, assembler, dispatcher (bad frames raise the
// confirmation box, answered at once here), in deliveries of 1024 bytes.
void BM_ReceivePass(benchmark::State& state)
{
    SilentPrompter prompter;
    kf::PrompterOverride use(prompter);
    kf::StringListLogPane log;
    kf::TTComXDlg link(nullptr, 0, 0, 0, QString(), kf::TTComXDlg::kTransportNone, 1, 4, 0, &log, QString());
    const QByteArray& s = stream();
    constexpr int kDelivery = 1024;
    for (auto _ : state) {
        for (qsizetype at = 0; at < s.size(); at += kDelivery) {
            const auto n = int(std::min<qsizetype>(kDelivery, s.size() - at));
            link.FRx.store(reinterpret_cast<const uint8_t*>(s.constData() + at), n);
            link.ProcessReceived();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * s.size());
}
BENCHMARK(BM_ReceivePass)->Unit(benchmark::kMillisecond);

}  // namespace
