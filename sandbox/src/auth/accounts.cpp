/*
 * Stores and reads account rows, and derives what callers show of them: the workspaces a role
 * grants, a normalized or masked phone, and the account JSON. Password hashing and checking use
 * libsodium's string API, and both share one two-slot semaphore, so at most two run at once.
 * findByUsername and findById depend on kAccountColumns and readAccount using the same column
 * order.
 */
#include <sodium.h>

#include <semaphore>

#include "auth/auth.h"

namespace orvex::auth {
namespace {

// Each Argon2id hash takes 64 MiB; a burst of logins must not take all memory.
std::counting_semaphore<2> hashSlots{2};

// The slot is taken in the constructor and given back in the destructor, so it is returned even
// when hashing throws.
struct HashSlot {
  HashSlot() { hashSlots.acquire(); }
  ~HashSlot() { hashSlots.release(); }
};

// readAccount reads by position, 0 for id through 7 for test_account, so the two must change
// together. The trailing space lets a WHERE clause be appended.
const char* kAccountColumns =
    "SELECT id, username, name, role, phone, worker_epoch, worker_revoked, test_account FROM accounts ";

Account readAccount(store::Statement& st) {
  Account a;
  a.id = st.accountId(0);
  a.username = st.text(1);
  a.name = st.text(2);
  a.role = st.text(3);
  a.phone = st.optionalText(4);
  a.workerIdentityEpoch = st.integer(5);
  a.workerRevoked = st.integer(6) != 0;
  a.testAccount = st.integer(7) != 0;
  return a;
}

}  // namespace

// admin gets only the admin workspace and worker gets user plus worker. Any other role gets user.
std::vector<std::string> workspacesOf(const Account& account) {
  if (account.role == "admin") return {"admin"};
  if (account.role == "worker") return {"user", "worker"};
  return {"user"};
}

bool hasWorkspace(const Account& account, std::string_view workspace) {
  for (const auto& w : workspacesOf(account))
    if (w == workspace) return true;
  return false;
}

std::optional<std::string> normalizePhone(std::string_view phone) {
  std::string p = http::trimSpaces(phone);
  if (p.rfind("+86", 0) == 0) p = p.substr(3);
  // "+8613800000001" becomes "13800000001": it has 11 characters, starts with 1, and its second
  // digit is from 3 to 9. A number such as "12…" is refused.
  if (p.size() != 11 || p[0] != '1' || p[1] < '3' || p[1] > '9') return std::nullopt;
  for (char c : p)
    if (c < '0' || c > '9') return std::nullopt;
  return p;
}

std::string maskPhone(std::string_view phone) {
  // Any length other than 11 comes back unmasked.
  if (phone.size() != 11) return std::string(phone);
  return std::string(phone.substr(0, 3)) + "****" + std::string(phone.substr(7));
}

http::Json accountJson(const Account& account) {
  return {{"id", account.id.text()},
          {"role", account.role},
          {"name", account.name},
          {"username", account.username},
          {"phone", account.phone ? maskPhone(*account.phone) : ""},
          {"workerIdentityEpoch", account.workerIdentityEpoch}};
}

std::string Auth::hashPassword(std::string_view password) {
  HashSlot slot;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw store::Error("password hashing ran out of memory");
  return out;
}

bool Auth::verifyPassword(std::string_view hash, std::string_view password) {
  HashSlot slot;
  // crypto_pwhash_str_verify needs a NUL-terminated string, which a string_view does not
  // guarantee. The copy provides one.
  std::string h(hash);
  return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

store::AccountId Auth::createAccount(store::Connection& conn, const NewAccount& a) {
  auto st = conn.prepare(
      "INSERT INTO accounts (id, username, name, role, phone, password_hash, worker_epoch, test_account, created_ms) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // A null id lets AUTOINCREMENT choose the id. lastInsertId returns it either way.
  if (a.id) st.bind(1, *a.id);
  else st.bind(1, nullptr);
  st.bind(2, a.username).bind(3, a.name).bind(4, a.role).bind(5, a.phone).bind(6, a.passwordHash);
  st.bind(7, a.workerIdentityEpoch).bind(8, a.testAccount).bind(9, clock_.nowMs());
  st.run();
  return store::AccountId(conn.lastInsertId());
}

std::optional<Account> Auth::findByUsername(store::Connection& conn, std::string_view username) {
  auto st = conn.prepare(std::string(kAccountColumns) + "WHERE username = ?");
  st.bind(1, username);
  if (!st.step()) return std::nullopt;
  return readAccount(st);
}

std::optional<Account> Auth::findById(store::Connection& conn, store::AccountId id) {
  auto st = conn.prepare(std::string(kAccountColumns) + "WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return readAccount(st);
}

void Auth::grantWorker(store::Connection& conn, store::AccountId id) {
  // This also clears the revoked flag and raises the epoch by one, for example from 3 to 4.
  // revokeWorker leaves the epoch unchanged.
  conn.prepare("UPDATE accounts SET role = 'worker', worker_revoked = 0, worker_epoch = worker_epoch + 1 WHERE id = ?")
      .bind(1, id)
      .run();
}

void Auth::revokeWorker(store::Connection& conn, store::AccountId id) {
  conn.prepare("UPDATE accounts SET role = 'user', worker_revoked = 1 WHERE id = ?").bind(1, id).run();
  // Sessions in the worker workspace fall back to the player's.
  conn.prepare("UPDATE sessions SET current_role = 'user' WHERE account_id = ? AND current_role = 'worker'")
      .bind(1, id)
      .run();
}

}  // namespace orvex::auth
