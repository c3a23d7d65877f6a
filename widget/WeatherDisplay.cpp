#include "WXDesktopWindow.h"

#include "ui_WXDesktopWindow.h"

#include "JsonValue.h"
#include "LocationSource.h"
#include "Log.h"
#include "SettingsStore.h"
#include "WXWeather.h"

#include <cmath>
#include <limits>
#include <optional>

using namespace nimbara;

namespace {

const QString kStatus = QStringLiteral("status");
const QString kError = QStringLiteral("error");
const QString kData = QStringLiteral("data");

bool fitsInt32(double number)
{
    return number >= double(std::numeric_limits<qint32>::min()) &&
           number <= double(std::numeric_limits<qint32>::max());
}

// The service error code; a missing or unreadable one is -1, a code the widget does nothing for.
// The answer's text is in the log already, from the exchange.
int errorCodeOf(const QVariantMap &envelope)
{
    const std::optional<double> number = jsonNumber(envelope.value(kError));
    if (number && *number == std::trunc(*number) && fitsInt32(*number))
        return int(*number);
    return -1;
}

} // namespace

void WXDesktopWindow::getWeather(const std::optional<QGeoCoordinate> &location)
{
    log(QStringLiteral("updating weather"));
    if (!cachedLocation || !location || isUpdating || isUpdated)
        return;
    isUpdating = true;

    const QVariant answer = WXWeather::getWeatherByLatitude(location->latitude(), location->longitude());
    m_fetchReachedService = !answer.isNull();
    // Nothing, or a JSON array: no envelope either way.
    if (answer.typeId() != QMetaType::QVariantMap) {
        errors = true;
        isUpdating = false;
        return;
    }
    const QVariantMap envelope = answer.toMap();

    if (jsonText(envelope.value(kStatus)) == kError) {
        switch (errorCodeOf(envelope)) {
        case 0:
            setShownWeather(m_shown.withNotice(ShownWeather::Notice::OutdatedVersion));
            break;
        case 1:
            setShownWeather(m_shown.withNotice(ShownWeather::Notice::Refused));
            errors = true;
            break;
        case 3:
            errors = true;
            break;
        default:
            break;
        }
        isUpdating = false;
        return;
    }

    // A success that carries no weather (no data object, or no plausible temperature in it) is a
    // failed update, as if no answer had come: nothing to show, nothing made current, and the
    // positions keep coming.
    const std::optional<ShownWeather::Reading> reading = ShownWeather::readingOf(envelope.value(kData));
    if (!reading) {
        errors = true;
        isUpdating = false;
        return;
    }

    setShownWeather(m_shown.withReading(*reading, SettingsStore::boolForKey(key::celsius)));
    weatherLocation = *location;
    isUpdated = true;
    if (locationManager)
        locationManager->stopUpdatingLocation();
    errors = false;
    isUpdating = false;
    askForWarnings();
}

void WXDesktopWindow::didPressReloadButton(QObject * /*sender*/)
{
    // The unit of everything shown turns; a notice in the lines stays as it is.
    setShownWeather(m_shown.withUnit(SettingsStore::boolForKey(key::celsius)));
}

void WXDesktopWindow::setShownWeather(const ShownWeather &shown)
{
    ui->title->setText(shown.weatherLine());
    ui->subtitle->setText(shown.placeLine());
    if (shown == m_shown)
        return;
    m_shown = shown;
    placeWarningMark();
    emit weatherDidChange();
}
