// Publications: a notice of the caller's workspace record read on its own, its cover, and its
// read marks. A notice is visible when it is addressed to the caller (or to everyone) in the
// caller's workspace (or in both); anything else is 404, never the content.
#include "chat/chat.h"
#include "market/caller.h"

namespace orvex::chat {
namespace {

// The same text answers a notice that does not exist and one the caller may not see, so the two
// cases look alike.
constexpr std::string_view kNoPublication = "消息不存在或已下线";
// Binds ?1 to the account id and ?2 to the workspace; each statement that appends it keeps the
// notice id at ?3 so these positions stay fixed. A null account_id means every account, and
// workspace 'all' means both workspaces.
constexpr const char* kVisible =
    "(n.account_id IS NULL OR n.account_id = ?1) AND n.workspace IN (?2, 'all')";

}  // namespace

void Chat::registerPublicationRoutes(http::Router& router) {
  router.get("/api/publications/{id}", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.read();
    // `seen` is true only when the caller's stored read_revision has reached the current revision;
    // with no read row COALESCE gives 0. For example, read 2 against revision 3 is unseen. The
    // cover flag comes from the left join.
    auto st = conn->prepare(std::string(
        "SELECT n.id, n.title, n.body, n.position, n.created_ms, n.revision, n.order_id, "
        "COALESCE(r.read_revision >= n.revision, 0), c.notice_id IS NOT NULL FROM notices n "
        "LEFT JOIN notice_reads r ON r.notice_id = n.id AND r.account_id = ?1 "
        "LEFT JOIN publication_covers c ON c.notice_id = n.id WHERE n.id = ?3 AND ") + kVisible);
    st.bind(1, caller->accountId()).bind(2, caller->workspace).bind(3, req.param("id"));
    if (!st.step()) return http::fail(404, kNoPublication);
    http::Json p = {{"id", st.text(0)},       {"title", st.text(1)},   {"body", st.text(2)},
                    {"position", st.text(3)}, {"time", isoTime(st.integer(4))},
                    {"revision", st.integer(5)}, {"seen", st.integer(7) != 0}, {"cover", st.integer(8) != 0}};
    // order_id appears in the reply only when the notice has one.
    if (!st.isNull(6)) p["order_id"] = st.text(6);
    return http::Response::json(p);
  });

  router.get("/api/publications/{id}/cover", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.lease();
    // The inner join gives no row both when there is no cover and when the notice is hidden, so
    // both answer 404.
    auto st = conn->prepare(std::string("SELECT c.mime, c.bytes FROM notices n JOIN publication_covers c "
                                        "ON c.notice_id = n.id WHERE n.id = ?3 AND ") + kVisible);
    st.bind(1, caller->accountId()).bind(2, caller->workspace).bind(3, req.param("id"));
    if (!st.step()) return http::fail(404, "封面不存在");
    auto res = http::Response::bytes(st.blob(1), st.text(0));
    // nosniff tells the browser to keep the stored MIME type rather than guess one from the bytes.
    res.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return res;
  });

  // Marks the revision the reader saw; a notice changed since stays unread.
  router.post("/api/publications/{id}/read", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    http::Fields f(req.json);
    // The revision must be in 1 to 1,000,000,000, and `require` makes it mandatory.
    auto revision = f.optionalInteger("revision", "版本", 1, 1'000'000'000);
    f.require(revision.has_value(), "revision", "请提供版本 revision");
    if (!f.ok()) return f.failure();
    auto tx = db_.begin();
    auto& conn = tx.connection();
    auto st = conn.prepare(std::string("SELECT n.revision FROM notices n WHERE n.id = ?3 AND ") + kVisible);
    st.bind(1, caller->accountId()).bind(2, caller->workspace).bind(3, req.param("id"));
    if (!st.step()) return http::fail(404, kNoPublication);
    std::int64_t current = st.integer(0);
    // A revision above the current one is refused. A lower one is accepted but leaves the notice
    // unread.
    if (*revision > current) return http::invalid({{"revision", "版本不正确", "value"}});
    // MAX keeps the mark from moving back: with 3 stored, sending 2 leaves 3.
    conn.prepare("INSERT INTO notice_reads (notice_id, account_id, read_revision) VALUES (?, ?, ?) "
                 "ON CONFLICT (notice_id, account_id) DO UPDATE SET read_revision = MAX(read_revision, excluded.read_revision)")
        .bind(1, req.param("id"))
        .bind(2, caller->accountId())
        .bind(3, *revision)
        .run();
    tx.commit();
    // `seen` compares the sent revision with the current one, not with the stored mark.
    return http::Response::json({{"id", req.param("id")}, {"seen", *revision >= current}});
  });

  router.postEmpty("/api/publications/mark-all-read", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto tx = db_.begin();
    auto& conn = tx.connection();
    // Marks every notice visible to the caller at its current revision. Only ?1 and ?2 are bound,
    // because there is no id filter here.
    conn.prepare(std::string("INSERT INTO notice_reads (notice_id, account_id, read_revision) "
                             "SELECT n.id, ?1, n.revision FROM notices n WHERE ") + kVisible +
                 " ON CONFLICT (notice_id, account_id) DO UPDATE SET read_revision = excluded.read_revision")
        .bind(1, caller->accountId())
        .bind(2, caller->workspace)
        .run();
    int marked = conn.changes();
    tx.commit();
    return http::Response::json({{"marked", marked}});
  });
}

}  // namespace orvex::chat
