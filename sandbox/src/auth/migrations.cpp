/*
 * Declares the auth schema as numbered steps that migrate() hands to the database under the name
 * "auth". Step 1 creates accounts, sessions and sms_challenges, and step 2 adds expiry indexes.
 * Step 3 rebuilds sms_challenges to allow the credentials, phone-old and phone-new purposes.
 */
#include "auth/auth.h"

namespace orvex::auth {
namespace {

// username uses NOCASE collation, so under UNIQUE "Alice" and "alice" collide, and an equality
// lookup finds either. phone is UNIQUE, but several accounts may have no phone, since NULLs do not
// clash. Step 3 keeps the old column order, so SELECT * copies rows by position. Dropping the old
// table also drops sms_by_phone and sms_by_expiry, so both are created again.
const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE accounts (
        id             INTEGER PRIMARY KEY AUTOINCREMENT,
        username       TEXT NOT NULL COLLATE NOCASE UNIQUE,
        name           TEXT NOT NULL,
        role           TEXT NOT NULL CHECK (role IN ('user', 'worker', 'admin')),
        phone          TEXT UNIQUE,
        password_hash  TEXT NOT NULL,
        worker_epoch   INTEGER NOT NULL DEFAULT 0,
        worker_revoked INTEGER NOT NULL DEFAULT 0,
        test_account   INTEGER NOT NULL DEFAULT 0,
        created_ms     INTEGER NOT NULL
      ) STRICT;

      CREATE TABLE sessions (
        token_hash   TEXT PRIMARY KEY,
        account_id   INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
        current_role TEXT NOT NULL,
        created_ms   INTEGER NOT NULL,
        expires_ms   INTEGER NOT NULL
      ) STRICT;
      CREATE INDEX sessions_by_account ON sessions (account_id);

      CREATE TABLE sms_challenges (
        id          TEXT PRIMARY KEY,
        phone       TEXT NOT NULL,
        purpose     TEXT NOT NULL CHECK (purpose IN ('register', 'login')),
        code_hash   TEXT NOT NULL,
        test_code   TEXT,
        created_ms  INTEGER NOT NULL,
        expires_ms  INTEGER NOT NULL,
        attempts    INTEGER NOT NULL DEFAULT 0,
        verified_ms INTEGER,
        consumed_ms INTEGER
      ) STRICT;
      CREATE INDEX sms_by_phone ON sms_challenges (phone, purpose, created_ms);
    )sql"},
    // Expired sessions and challenges are pruned by age.
    {2, R"sql(
      CREATE INDEX sessions_by_expiry ON sessions (expires_ms);
      CREATE INDEX sms_by_expiry ON sms_challenges (expires_ms);
    )sql"},
    // Codes for account changes: the credentials (to the bound phone) and a phone change
    // (to the old and to the new number). SQLite cannot widen a CHECK in place.
    {3, R"sql(
      CREATE TABLE sms_challenges_v3 (
        id          TEXT PRIMARY KEY,
        phone       TEXT NOT NULL,
        purpose     TEXT NOT NULL
                    CHECK (purpose IN ('register', 'login', 'credentials', 'phone-old', 'phone-new')),
        code_hash   TEXT NOT NULL,
        test_code   TEXT,
        created_ms  INTEGER NOT NULL,
        expires_ms  INTEGER NOT NULL,
        attempts    INTEGER NOT NULL DEFAULT 0,
        verified_ms INTEGER,
        consumed_ms INTEGER
      ) STRICT;
      INSERT INTO sms_challenges_v3 SELECT * FROM sms_challenges;
      DROP TABLE sms_challenges;
      ALTER TABLE sms_challenges_v3 RENAME TO sms_challenges;
      CREATE INDEX sms_by_phone ON sms_challenges (phone, purpose, created_ms);
      CREATE INDEX sms_by_expiry ON sms_challenges (expires_ms);
    )sql"},
};

}  // namespace

void Auth::migrate() { db_.migrate("auth", kMigrations); }

}  // namespace orvex::auth
