#include "LocationSource.h"

namespace nimbara {

LocationSource::LocationSource(QObject *parent)
    : QObject(parent)
{}

LocationSource::~LocationSource() = default;

void LocationSource::recheckServices() {}

} // namespace nimbara
