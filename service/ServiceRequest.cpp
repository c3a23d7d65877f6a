#include "ServiceRequest.h"

#include "HttpRequest.h"
#include "ServiceExchange.h"
#include "WXWeather.h"

namespace nimbara {

ServiceRequest::ServiceRequest(QObject *parent)
    : QObject(parent)
    , m_request(new HttpRequest(this))
{
    connect(m_request, &HttpRequest::finished, this,
            [this](const HttpAnswer &answer) { emit finished(exchange::judge(answer)); });
}

ServiceRequest::~ServiceRequest() = default;

void ServiceRequest::searchPlaces(const QString &text)
{
    get(WXWeather::placesAddress(text));
}

void ServiceRequest::locateByNetworkAddress()
{
    get(WXWeather::locateAddress());
}

void ServiceRequest::abort()
{
    m_request->abort();
}

bool ServiceRequest::isRunning() const
{
    return m_request->isRunning();
}

void ServiceRequest::get(const QString &address)
{
    // The address's bytes as they are, like the blocking calls'.
    m_request->get(address.toUtf8(), exchange::timeoutMs(), exchange::kMaxBodyBytes);
}

} // namespace nimbara
