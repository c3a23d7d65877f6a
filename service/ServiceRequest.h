#pragma once

#include <QObject>
#include <QVariant>

namespace nimbara {

class HttpRequest;

// The requests of ours that a person waits on while the widget must go on (the place search, the
// service's guess of the machine's place): they run on the calling thread's event loop instead of
// blocking it (HttpRequest.h), with the blocking calls' time-out, body cap and log lines. One at a
// time: a new request, or abort(), cancels the one in flight, whose answer is never reported.
class ServiceRequest : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceRequest)

public:
    explicit ServiceRequest(QObject *parent = nullptr);
    ~ServiceRequest() override;

    // The places whose names begin with the text, in the user's language.
    void searchPlaces(const QString &text);
    // The machine's place as the service guesses it from the network address.
    void locateByNetworkAddress();
    void abort();
    bool isRunning() const;

signals:
    // From the event loop, never inside the call that started the request: the decoded envelope
    // (QVariantMap), or null after a failure.
    void finished(const QVariant &answer);

private:
    void get(const QString &address);

    HttpRequest *const m_request;
};

} // namespace nimbara
