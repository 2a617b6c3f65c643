#pragma once
// The connectivity probe the upload loops run before each round: can this machine reach the
// web at all? Writes nothing to the output and keeps nothing between calls.
#include "core/result.h"
#include "net/http_client.h"
#include "net/service_settings.h"

inline constexpr std::chrono::seconds PROBE_TIME_LIMIT{5};

// GET of settings.probe_url with a 5 s limit. Any answer, whatever its status code: true.
// A connection failure (name, refused or unreachable, no connection in time, TLS, a proxy's
// refusal, the peer closing before an answer): false. Anything else, above all a connection
// whose answer does not begin within 5 s, is an error.
Result<bool, HttpError> is_connected(const ServiceSettings& settings);
// The same with the compiled-in settings.
Result<bool, HttpError> is_connected();
