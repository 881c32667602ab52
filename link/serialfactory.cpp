#include "serialfactory.h"

#include "comtable.h"
#include "serialtransport.h"

namespace kf {

namespace {
SerialFactory* g_factory = nullptr;
}

std::unique_ptr<Transport> createSerialTransport(int comNumber, const QString& settingsFolder)
{
    if (g_factory)
        return (*g_factory)(comNumber);
    return std::make_unique<SerialTransport>(devicePathForCom(comNumber, settingsFolder));
}

SerialFactoryOverride::SerialFactoryOverride(SerialFactory factory)
    : factory_(std::move(factory)), previous_(g_factory)
{
    g_factory = &factory_;
}

SerialFactoryOverride::~SerialFactoryOverride()
{
    g_factory = previous_;
}

}  // namespace kf
