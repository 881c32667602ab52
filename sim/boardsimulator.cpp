/*
 * Puts BoardModel on a transport and into time. Bytes enter at feed(), the reader cuts them into
 * frames, and handleFrame() queues the model's answers and then carries out its effect; answers
 * leave through send(), at once or by way of pending_ and answerTimer_. Two flags rule the
 * traffic: restarting_ drops what comes in, and unplugged_ stops both directions until plugIn().
 * The update receiver lives from startOta() to the next restart or unplugging, and the timers all
 * come from kf::appClock().
 */
#include "boardsimulator.h"

#include "otareceiver.h"

#include <QDateTime>
#include <QHostAddress>
#include <iterator>

namespace sim {

namespace {
// A command that stops in mid-frame is forgotten after this much silence.
constexpr kf::Millis kPartialFrameLife{1000};
constexpr kf::Millis kNoiseInterval{700};
}  // namespace

BoardSimulator::BoardSimulator(SimConfig config, QObject* parent)
    : QObject(parent),
      model_(std::move(config)),
      idleTimer_(kf::appClock().createTimer([this] {
          // Dropping the partial frame lets the next command be read from its own head, not as the
          // rest of the old one.
          idleTimer_->stop();
          reader_.reset();
      })),
      answerTimer_(kf::appClock().createTimer([this] { flushDue(); })),
      restartTimer_(kf::appClock().createTimer([this] { endRestart(); })),
      joinTimer_(kf::appClock().createTimer([this] {
          joinTimer_->stop();
          model_.setPcJoined(true);
      })),
      noiseTimer_(kf::appClock().createTimer([this] { sendNoise(); }))
{
    if (model_.scenario().lineNoise != LineNoise::None)
        noiseTimer_->start(kNoiseInterval);
    if (const Millis booting = model_.scenario().bootingAtStart; booting.count() > 0) {
        // The timer ends this through endRestart(), so a booting start also sends the boot
        // reports, if set, and emits restarted().
        restarting_ = true;  // what arrives meanwhile is lost, as on a board that boots
        restartTimer_->start(booting);
    }
}

BoardSimulator::~BoardSimulator() = default;

void BoardSimulator::attach(kf::Transport* transport)
{
    // Cuts the old transport off, so its bytes no longer reach feed(). A null transport only
    // detaches; answers then go out by the output() signal alone.
    if (transport_)
        disconnect(transport_, nullptr, this, nullptr);
    transport_ = transport;
    if (!transport)
        return;
    // Connected before opening, so that bytes arriving right at the opening are not missed.
    connect(transport, &kf::Transport::received, this, &BoardSimulator::feed);
    if (!transport->isOpen())
        transport->open();
}

void BoardSimulator::feed(const QByteArray& bytes)
{
    if (unplugged_ || restarting_)
        return;  // nobody listens while the board boots
    for (const auto& frame : reader_.push(bytes)) {
        log("RX", frame.bytes);
        handleFrame(frame);
        // A frame may have restarted or unplugged the board; the later frames of the same piece
        // are then lost, as they would be on the line.
        if (unplugged_ || restarting_)
            return;
    }
    if (reader_.inFrame())
        idleTimer_->start(kPartialFrameLife);
    else
        idleTimer_->stop();
}

void BoardSimulator::handleFrame(const FrameReader::Frame& frame)
{
    // The answers are queued before the effect. A restart leaves pending_ alone, so even a delayed
    // ACK still comes out during the silence, whereas unplugging clears it.
    const BoardModel::Reply reply = model_.handle(frame);
    for (const QByteArray& f : reply.frames)
        queueOutput(f, reply.extraDelay);
    switch (reply.effect) {
    case BoardModel::Effect::Restart: beginRestart(); break;
    case BoardModel::Effect::StartOta: startOta(); break;
    case BoardModel::Effect::Unplug: unplug(); break;
    case BoardModel::Effect::None: break;
    }
}

void BoardSimulator::sendReport(uint8_t code, const QByteArray& data)
{
    if (!unplugged_)
        send(model_.answer(code, data));
}

void BoardSimulator::queueOutput(const QByteArray& frame, Millis extraDelay)
{
    const auto delay = model_.scenario().answerDelay + extraDelay;
    // Sent directly only when nothing waits; otherwise even an answer without delay goes through
    // the queue and takes its place by due time.
    if (delay.count() <= 0 && pending_.empty()) {
        send(frame);
        return;
    }
    // The tick count wraps at 32 bits, so due times are compared by their signed difference: from
    // 0xFFFFFFF0 a delay of 32 falls due at 0x10, and the difference is still 32.
    const uint32_t due = kf::appClock().tickCount() + static_cast<uint32_t>(delay.count());
    // In the order they fall due (one late answer lets later ones pass it).
    auto at = pending_.end();
    // With one frame due at 500, a new one due at 120 goes in before it. Equal times keep their
    // order of arrival, as only a later due time is passed.
    while (at != pending_.begin() && static_cast<int32_t>(std::prev(at)->first - due) > 0)
        --at;
    // Taken before the insertion, which changes begin(). Only a new earliest frame has to set the
    // timer anew; for others it already wakes in time.
    const bool first = at == pending_.begin();
    pending_.emplace(at, due, frame);
    if (!answerTimer_->isActive() || first)
        answerTimer_->start(kf::Millis(std::max<int64_t>(1, delay.count())));
}

void BoardSimulator::flushDue()
{
    const uint32_t now = kf::appClock().tickCount();
    while (!pending_.empty() && static_cast<int32_t>(now - pending_.front().first) >= 0) {
        // Copied and removed before sending, because send() emits a signal whose receiver may come
        // back and change pending_, for instance by unplugging.
        const QByteArray frame = pending_.front().second;
        pending_.pop_front();
        send(frame);
    }
    if (pending_.empty())
        answerTimer_->stop();
    else
        answerTimer_->start(kf::Millis(std::max<int32_t>(1, static_cast<int32_t>(pending_.front().first - now))));
}

void BoardSimulator::send(const QByteArray& frame)
{
    if (unplugged_)
        return;
    // With oneWay the board still hears and obeys commands; its answers show in the log but go
    // nowhere.
    log(model_.scenario().oneWay ? "TX (lost)" : "TX", frame);
    if (model_.scenario().oneWay)
        return;
    emit output(frame);
    if (transport_ && transport_->isOpen())
        transport_->write(frame);
}

void BoardSimulator::beginRestart()
{
    restarting_ = true;
    reader_.reset();
    idleTimer_->stop();
    joinTimer_->stop();
    stopOta();
    // At least 1 ms, so the end of the restart comes from the timer and not from within the
    // handling of the command.
    restartTimer_->start(kf::Millis(std::max<int64_t>(1, model_.scenario().restartDelay.count())));
}

void BoardSimulator::endRestart()
{
    restartTimer_->stop();
    // The model changes over first, so that the boot reports and whoever listens to restarted()
    // find the new mode in force.
    model_.completeRestart();
    restarting_ = false;
    if (model_.scenario().bootReports)
        sendBootReports();
    emit restarted();
}

void BoardSimulator::sendBootReports()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    sendReport(kTextReport, textReportData("boot " + model_.state().romVersion));
    // Qt counts Sunday as 7; the remainder makes it 0 and leaves Monday to Saturday at 1 to 6.
    sendReport(kDisplayReport, clockReportData(d.year(), d.month(), d.day(), d.dayOfWeek() % 7, t.hour(), t.minute(),
                                               t.second()));
    sendReport(kUidReport, uidReportData(QByteArray::fromHex("E004015012345678")));
    sendReport(kTagReport, tagReportData(QByteArray::fromHex("3000E2801160"), QByteArray::fromHex("0102"),
                                         QByteArray::fromHex("E2801160200060")));
}

void BoardSimulator::startOta()
{
    const BoardState& s = model_.state();
    // A repeated start command keeps the receiver that is there, and goes on to the joining below.
    if (!ota_) {
        ota_ = std::make_unique<OtaReceiver>(OtaReceiver::Settings{QHostAddress(s.ipAddr), s.otaListenPort,
                                                                   model_.scenario().auth, s.otaPassword,
                                                                   model_.scenario().passwordHash,
                                                                   model_.scenario().uploadPace});
        connect(ota_.get(), &OtaReceiver::uploadStarted, this, [this](qint64 size) {
            // Sent before a possible unplug(), after which sendReport() says nothing.
            sendReport(kTextReport, textReportData("OTA start " + QByteArray::number(size)));
            emit uploadStarted();
            if (model_.scenario().unplugOnUpload)
                unplug();
        });
        connect(ota_.get(), &OtaReceiver::uploadFinished, this, [this](bool good, const QByteArray& version) {
            sendReport(kTextReport, textReportData(good ? "OTA end" : "OTA failed"));
            // Read before the upload's end spends a fault that comes only once.
            const bool pullInstead = model_.scenario().report == ReportMode::Unplug;
            // The result takes the usual answer delay, while the text report above goes out at
            // once.
            for (const QByteArray& f : model_.uploadFinished(good, version))
                queueOutput(f);
            emit uploadDone(good);
            if (pullInstead)
                unplug();
        });
        // A failed listen is only logged: the receiver stays, the joining goes on, and
        // otaListening() tells the difference.
        if (!ota_->listen() && frameLog_)
            frameLog_(QStringLiteral("OTA: cannot listen on %1:%2")
                          .arg(QHostAddress(s.ipAddr).toString())
                          .arg(s.otaListenPort));
    }
    // Joining is separate from listening: with neverJoin the receiver may be up although the PC
    // never shows as joined.
    if (model_.scenario().neverJoin || s.pcJoined)
        return;
    if (model_.scenario().joinDelay.count() <= 0)
        model_.setPcJoined(true);
    else if (!joinTimer_->isActive())
        joinTimer_->start(model_.scenario().joinDelay);
}

void BoardSimulator::stopOta()
{
    // Later: this may run inside one of the receiver's own signals.
    if (ota_) {
        ota_->stop();
        // release() empties ota_ at once, so the next startOta() builds a new receiver even while
        // the old one still waits to be deleted.
        ota_.release()->deleteLater();
    }
}

bool BoardSimulator::otaListening() const
{
    return ota_ && ota_->isListening();
}

void BoardSimulator::unplug()
{
    // Set first, so that nothing set off by the steps below can still send.
    unplugged_ = true;
    pending_.clear();
    answerTimer_->stop();
    idleTimer_->stop();
    joinTimer_->stop();
    stopOta();
    if (transport_)
        transport_->close();
    emit cablePulled();
}

void BoardSimulator::sendNoise()
{
    if (unplugged_)
        return;
    // A head that claims 255 data bytes, and a little of them: the program's
    // assembler must not wait for the rest forever or take it for an answer.
    const QByteArray noise = model_.scenario().lineNoise == LineNoise::Stray
                                 ? QByteArray::fromHex("0203 0D02 0D03 0302 0D")
                                 : QByteArray::fromHex("02 00 30 FF 00 01 02 03 04 05 06 07");
    // Goes past send(), so noise is not logged and gets through even when oneWay swallows the
    // answers.
    emit output(noise);
    if (transport_ && transport_->isOpen())
        transport_->write(noise);
}

void BoardSimulator::plugIn(kf::Transport* transport)
{
    unplugged_ = false;
    reader_.reset();
    attach(transport);
    // Power returns with the cable, so the board boots: commands are lost until the restart delay
    // is over, and the stored mode then takes effect.
    beginRestart();
}

void BoardSimulator::log(const char* direction, const QByteArray& frame)
{
    if (frameLog_)
        frameLog_(QString::fromLatin1(direction) + QStringLiteral(": ") +
                  QString::fromLatin1(frame.toHex(' ').toUpper()) + QLatin1Char(' '));
}

}  // namespace sim
