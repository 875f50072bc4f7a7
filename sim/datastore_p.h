/*
 * Declares the request context shared by the datastore's handlers, and small builders for the
 * bridge-style error replies those handlers return.
 */
#pragma once
// Internals shared by the datastore's source files.
#include "datastore.h"

namespace sim {

struct Datastore::Ctx {
    std::string method;
    std::string resource; // "/lights/1/state"
    // A reference to the request text, so the caller's string must outlive the context;
    // invalidValue quotes the offending value from it.
    const std::string &raw;
    Json body;
    std::string user;
};

namespace ds {

inline Json arr(Json e)
{
    Json a = Json::array();
    a.push_back(std::move(e));
    return a;
}

inline Json notAvailable(const std::string &method, const std::string &resource)
{
    return arr(apiError(4, resource, "method, " + method + ", not available for resource, " + resource));
}

inline Json missing(const std::string &resource)
{
    return arr(apiError(3, resource, "resource, " + resource + ", not available"));
}

// Returns a bare error object, unlike the helpers above, so a handler can collect several of them
// into one errors array.
inline Json invalidValue(const std::string &raw, const std::string &address, const std::string &key)
{
    return apiError(7, address, "invalid value, " + rawValueText(raw, key) + ", for parameter, " + key);
}

inline Json notAvailableParam(const std::string &address, const std::string &key)
{
    return apiError(6, address, "parameter, " + key + ", not available");
}

} // namespace ds
} // namespace sim
