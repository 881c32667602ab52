#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace sim {

// The simulator's line in the program's COM table ("comports.ini", section
// [Ports], "COM<n>=<device>"), so the program lists it like an adapter. The
// line is blanked again when the registration ends.
class ComRegistration {
public:
    // number: the COM number to take, or the lowest free one when absent.
    // Null when the table cannot be written.
    static std::unique_ptr<ComRegistration> add(const QString& settingsFolder, const QString& device,
                                                std::optional<int> number);
    ComRegistration(const ComRegistration&) = delete;
    ComRegistration& operator=(const ComRegistration&) = delete;
    ~ComRegistration();

    int number() const { return number_; }
    QString tablePath() const;

private:
    ComRegistration(QString folder, int number) : folder_(std::move(folder)), number_(number) {}
    static std::optional<int> write(const QString& folder, const QString& device, std::optional<int> number);

    QString folder_;
    int number_ = 0;
};

}  // namespace sim
