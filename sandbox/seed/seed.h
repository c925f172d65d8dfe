// Seeded sandbox data: the test accounts, the operations content and the platform rules.
#pragma once
#include "auth/auth.h"
#include "content/content.h"
#include "store/store.h"

namespace orvex::seed {

// Idempotent: a database that already holds the seeded accounts is left as it is.
void seedAll(store::Database& db, auth::Auth& auth, content::Content& content);

}  // namespace orvex::seed
