/*
 * Helpers for the frame tests. The first opens a brand-new account with a session by calling the
 * app's auth service directly inside one database transaction. The second picks an element out of
 * a JSON array by a field's value.
 */
#include "frame_fixture.h"

#include <gtest/gtest.h>

namespace orvex::test {

std::string openAccount(Sandbox& sandbox, const std::string& username, const std::string& name,
                        const std::string& role, const std::string& workspace) {
  auto& auth = sandbox.app().auth();
  // Creating the account, reading it back and opening the session all share this transaction.
  // Nothing is stored until the commit, which comes after the token exists.
  auto tx = sandbox.app().database().begin();
  auto id = auth.createAccount(tx.connection(), {.username = username, .name = name, .role = role,
                                                 .phone = std::nullopt, .passwordHash = "!",
                                                 .workerIdentityEpoch = role == "worker" ? 1 : 0});
  auto account = auth.findById(tx.connection(), id);
  EXPECT_TRUE(account.has_value());
  auto token = auth.openSession(tx.connection(), *account, workspace);
  tx.commit();
  return token;
}

Json findBy(const Json& list, const std::string& field, const Json& value) {
  // Anything other than an array yields null. For arrays, the first object whose field equals the
  // value wins, and non-object elements are skipped.
  if (!list.is_array()) return nullptr;
  for (const auto& e : list)
    if (e.is_object() && e.contains(field) && e[field] == value) return e;
  return nullptr;
}

}  // namespace orvex::test
