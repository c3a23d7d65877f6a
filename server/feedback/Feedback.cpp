#include "feedback/Feedback.h"

#include "core/Fingerprint.h"
#include "core/RawParams.h"
#include "core/ServiceLog.h"
#include "http/AccessLog.h"
#include "http/TrustedProxies.h"

namespace nimbara::server {

namespace {

const std::vector<std::string_view> feedbackKeys{"v1", "v2", "v3", "v4"};
const std::vector<std::string_view> fingerprintKeys{"v1", "v2", "v3", "v4", "v5"};

// The same message from the same sender: its type, name, e-mail and text, each with its length so
// that no two forms give the same bytes, and the machine (by its fingerprint when the form carries
// one, which the widget's does not; else by the address that limits count, an IPv6 host by its /64).
std::string messageDigest(const Params &params, const std::string &machine, std::string_view clientAddress)
{
    std::string bytes = machine.empty() ? "client " + clientKey(clientAddress) : "machine " + machine;
    for (const auto key : {"v1", "v2", "v3", "v4"}) {
        const auto value = valueOf(params, key);
        bytes += "\n" + std::to_string(value.size()) + ":";
        bytes += value;
    }
    return sha256Hex(bytes);
}

} // namespace

FeedbackService::FeedbackService(Store &store, FeedbackLimits limits)
    : store(store)
    , limits(std::move(limits))
{}

std::string FeedbackService::machineOf(std::string_view body)
{
    return Store::normalizedFingerprint(valueOf(parsePairs(body, fingerprintKeys), "v5"));
}

std::optional<Reply> FeedbackService::refusal(std::string_view body, std::string_view clientAddress)
{
    const Reply overLimit = errorReply(429, GateError::overLimit);
    if (limits.perClient && !limits.perClient->tryTake(clientKey(clientAddress))) {
        refused.perClient.add();
        logLine("limit: feedback from " + escapeForLog(clientAddress) +
                " refused: too many from this address");
        return overLimit;
    }
    // The widget's form has no machine fingerprint; a client that sends one is held to it as well.
    auto machine = machineOf(body);
    if (!machine.empty() && limits.perMachine && !limits.perMachine->tryTake(machine)) {
        refused.perMachine.add();
        logLine("limit: feedback from " + escapeForLog(clientAddress) +
                " refused: too many from machine=" + machine);
        return overLimit;
    }
    return std::nullopt;
}

Reply FeedbackService::post(std::string_view body, std::string_view clientAddress)
{
    const Params params = parsePairs(body, feedbackKeys);
    // Nobody can answer feedback without an address, nor read one without a message.
    auto blank = [&](std::string_view key) {
        return valueOf(params, key).find_first_not_of(" \t\r\n") == std::string::npos;
    };
    if (params.empty() || blank("v3") || blank("v4"))
        return errorReply(400, GateError::malformedRequest);
    if (auto refusing = refusal(body, clientAddress))
        return *refusing;
    Feedback feedback{valueOf(params, "v1"),
                      valueOf(params, "v2"),
                      valueOf(params, "v3"),
                      valueOf(params, "v4"),
                      std::string(clientAddress),
                      std::string(body),
                      messageDigest(params, machineOf(body), clientAddress)};
    // Throws when it could not be stored: the sender must not hear "ok", and nothing was stored, so
    // that a try later stores it once. The storage cap is checked in the store, where every instance
    // and worker sees the same count.
    switch (store.addFeedback(feedback, limits.maxBytes)) {
    case FeedbackStored::added:
        break;
    case FeedbackStored::alreadyStored:
        // The sender did not hear of the first copy (an answer lost, or a failure after its commit).
        logLine("feedback from " + escapeForLog(clientAddress) +
                ": the same message is stored already; acknowledged without a second copy");
        break;
    case FeedbackStored::storageFull:
        refused.storageFull.add();
        logLine("limit: feedback from " + escapeForLog(clientAddress) +
                " refused: the feedback storage is full");
        return errorReply(429, GateError::overLimit);
    }
    return {200, R"({"status":"ok"})"};
}

void FeedbackService::addMetrics(Metrics &metrics) const
{
    addLimitRefusals(metrics, "feedback_per_client", refused.perClient);
    addLimitRefusals(metrics, "feedback_per_machine", refused.perMachine);
    addLimitRefusals(metrics, "feedback_storage", refused.storageFull);
}

} // namespace nimbara::server
