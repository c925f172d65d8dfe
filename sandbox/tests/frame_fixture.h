// A seeded sandbox with the test player signed in, and fresh accounts made in-process for
// checks that need a second player or worker.
#pragma once
#include <string>

#include "harness.h"

namespace orvex::test {

// The data routes both workspace frames poll.
inline const char* const kFrameReads[] = {
    "/api/orders",  "/api/workspace", "/api/workers",   "/api/catalog",      "/api/catalog/categories",
    "/api/banners", "/api/activity-cards", "/api/gifts", "/api/applications",
    "/api/promotions?includeFirstOrder=true&explainUnavailable=true",
};

// An account that never existed before, with a session in `workspace`; answers the token.
std::string openAccount(Sandbox& sandbox, const std::string& username, const std::string& name,
                        const std::string& role = "user", const std::string& workspace = "user");

// Looks up an element of a JSON array by a field value; null when absent.
Json findBy(const Json& list, const std::string& field, const Json& value);

}  // namespace orvex::test
