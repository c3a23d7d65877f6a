#pragma once

#include "alerts/AlertSet.h"
#include "core/Reply.h"

#include <string>
#include <string_view>

namespace nimbara::server {

// The credit a warning's source asks for wherever the warning shows.
std::string_view creditOf(std::string_view source);

// GET /api/0.5/alerts?v1=LAT&v2=LON&v4=LANG: the warnings in force at the place, from the service's
// memory, each in the user's language where its source has it, else English, else the source's own;
// every text made visible text. A malformed position is error 2.
Reply alertsAnswer(const AlertSet &set, std::string_view query, AlertTime now);

} // namespace nimbara::server
