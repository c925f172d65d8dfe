// The applicant's own writes: submit (new or resubmitted), withdraw while waiting, and the
// proof file download. Every write names the revision it was based on.
#include <algorithm>
#include <array>
#include <cctype>

#include "applications/applications.h"
#include "avatars/image.h"
#include "market/caller.h"

namespace orvex::applications {
namespace {

// The limit applies to the decoded bytes, not to the Base64 text.
constexpr std::size_t kMaxProofBytes = 10'485'760;
constexpr const char* kProofRefused = "请选择 10MB 以内的 PNG、JPG 或 PDF 文件";
// The shared 409 message for any revision mismatch in submit and withdraw.
constexpr const char* kStale = "申请状态已更新，请刷新后核对再提交。";

// An exact, case-sensitive match against a fixed list of choices.
bool oneOf(const std::string& value, std::initializer_list<const char*> options) {
  return std::any_of(options.begin(), options.end(), [&](const char* o) { return value == o; });
}

// Passes each byte through unsigned char, so bytes of multibyte UTF-8 names never reach tolower as
// negative values.
std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The last path component only: the name is offered back as a download name.
std::string baseName(const std::string& name) {
  // Splits on both slash kinds. For example, C:\docs\a.png and docs/a.png both give a.png.
  auto cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

struct Proof {
  std::string filename;
  std::string mime;
  std::string content;
};

// The file must be what its name says, judged by its bytes.
http::Result<Proof> readProof(const std::string& name, const std::string& dataUrl) {
  // Content that is undecodable, empty or over the limit is refused with the same message.
  auto bytes = avatars::decodeDataUrl(dataUrl);
  if (!bytes || bytes->empty() || bytes->size() > kMaxProofBytes)
    return http::invalid({{"proofContent", kProofRefused, "value"}});
  std::string file = baseName(name), low = lower(file);
  // The name must be strictly longer than the suffix, so a name that is only .pdf matches nothing
  // and is refused.
  auto endsWith = [&](std::string_view tail) {
    return low.size() > tail.size() && low.compare(low.size() - tail.size(), tail.size(), tail) == 0;
  };
  std::string mime;
  // A PDF is checked only by the %PDF- signature at its start. Images are checked by the type
  // inspectImage detects.
  if (endsWith(".pdf")) {
    if (bytes->rfind("%PDF-", 0) == 0) mime = "application/pdf";
  } else if (endsWith(".png") || endsWith(".jpg") || endsWith(".jpeg")) {
    auto info = avatars::inspectImage(*bytes);
    bool wantPng = endsWith(".png");
    // Both .jpg and .jpeg require image/jpeg, so a PNG named .jpg leaves mime empty and is
    // refused.
    if (info && info->mime == (wantPng ? "image/png" : "image/jpeg")) mime = info->mime;
  }
  if (mime.empty()) return http::invalid({{"proofContent", kProofRefused, "value"}});
  // The stored filename is the base name, without any path the client sent.
  return Proof{file, mime, std::move(*bytes)};
}

struct Current {
  std::string id;
  std::string status;
  std::int64_t revision = 0;
};

// Only the applicant's newest application is returned; older ones never affect submit.
std::optional<Current> latestOf(store::Connection& conn, store::AccountId applicant) {
  auto st = conn.prepare(
      "SELECT id, status, revision FROM applications WHERE applicant_id = ? ORDER BY created_ms DESC, id DESC LIMIT 1");
  st.bind(1, applicant);
  if (!st.step()) return std::nullopt;
  return Current{st.text(0), st.text(1), st.integer(2)};
}

}  // namespace

// Validates every field before opening the transaction. It then either reopens the latest
// withdrawn or returned application under its revision or inserts a new one, and stores the proof
// when content was sent.
http::Response Applications::submit(http::Request& req) {
  auto caller = market::callerOf(auth_, req);
  if (!caller.ok()) return caller.failure();
  // Only the player workspace may submit, even for an account that also holds the worker
  // workspace.
  if (caller->workspace != "user") return http::fail(403, "请在用户端提交入驻申请");
  http::Fields f(req.json);
  std::string name = f.text("name", {.label = "打手昵称", .maxChars = 24});
  std::string phone = f.text("phone", {.label = "联系电话", .maxChars = 11});
  std::string game = f.text("game", {.label = "主要游戏", .maxChars = 20});
  std::string server = f.text("server", {.label = "服务区服", .maxChars = 20});
  std::string service = f.text("service", {.label = "擅长服务", .maxChars = 40});
  std::string schedule = f.text("schedule", {.label = "每日服务时段", .maxChars = 20});
  std::string intro = f.text("intro", {.label = "服务介绍", .maxChars = 200});
  std::string proofType = f.text("proofType", {.label = "资质类型", .maxChars = 10});
  std::string proofName = f.optionalText("proof", {.label = "证明材料", .minChars = 0, .maxChars = 120}).value_or("");
  bool agreed = f.boolean("agreed", false);
  // Required. 0 means the client knows of no open application.
  auto revision = f.optionalInteger("revision", "申请版本", 0, 1'000'000'000);
  f.require(revision.has_value(), "revision", "缺少申请版本");
  // Requires exactly 11 ASCII digits starting with 1. The text rule above already capped the
  // length at 11.
  f.require(phone.size() == 11 && phone[0] == '1' && std::all_of(phone.begin(), phone.end(), [](char c) { return c >= '0' && c <= '9'; }), "phone",
            "请填写有效的联系电话");
  f.require(game == "三角洲行动", "game", "主要游戏不在可选范围内");
  f.require(oneOf(server, {"PC端 · QQ区", "PC端 · 微信区"}), "server", "服务区服不在可选范围内");
  f.require(oneOf(schedule, {"18:00 – 24:00", "09:00 – 18:00", "时间灵活"}), "schedule", "每日服务时段不在可选范围内");
  f.require(oneOf(proofType, {"游戏段位", "战绩证明", "其他"}), "proofType", "资质类型不在可选范围内");
  f.require(agreed, "agreed", "请先勾选入驻服务约定");
  // proofContent may be absent or null to keep an existing proof. When present, it must be a
  // string and needs a file name.
  auto content = req.json.find("proofContent");
  bool hasContent = content != req.json.end() && !content->is_null();
  f.require(!hasContent || content->is_string(), "proofContent", "证明材料格式不正确");
  f.require(!hasContent || !proofName.empty(), "proof", "请填写证明材料文件名");
  if (!f.ok()) return f.failure();
  std::optional<Proof> proof;
  if (hasContent) {
    auto read = readProof(proofName, content->get<std::string>());
    if (!read.ok()) return read.failure();
    proof = std::move(*read);
    // With content, the name saved in details is the one readProof derived from the file.
    proofName = proof->filename;
  }
  // Without content, the client's name is also cut to its base name before it is compared with the
  // stored one.
  proofName = baseName(proofName);
  http::Json details = {{"name", name},       {"phone", phone},         {"game", game},
                        {"server", server},   {"service", service},     {"schedule", schedule},
                        {"intro", intro},     {"proofType", proofType}, {"proof", proofName}};

  auto now = clock_.nowMs();
  auto tx = db_.begin();
  auto& conn = tx.connection();
  auto account = auth_.findById(conn, caller->accountId());
  if (!account) return http::fail(401, "登录已失效，请重新登录");
  // The role is read inside the transaction, so an approval that has just landed is seen.
  if (account->role == "worker") return http::fail(409, "你的账号已拥有打手身份，无需重复提交入驻申请。");
  auto latest = latestOf(conn, account->id);
  // Open covers waiting, withdrawn and returned. With no application, or an approved one, revision
  // must be 0. For example, a returned application at revision 3 must be resubmitted with 3, and a
  // first submission sends 0.
  bool editable = latest && (latest->status == kWithdrawn || latest->status == kReturned);
  bool open = latest && (editable || latest->status == kWaiting);
  if (*revision != (open ? latest->revision : 0)) return http::fail(409, kStale);
  // A waiting application is refused only after the revision check, so a stale client sees the
  // stale message first.
  if (latest && latest->status == kWaiting) return http::fail(409, "入驻申请正在审核中，请勿重复提交。");

  std::string id;
  if (editable) {
    id = latest->id;
    std::optional<std::string> storedName;
    {
      auto st = conn.prepare("SELECT filename FROM application_proofs WHERE application_id = ?");
      st.bind(1, id);
      if (st.step()) storedName = st.text(0);
    }
    // A resubmission without new content may only keep the proof name already stored. Naming a
    // different file asks for the file again.
    if (!proof && !proofName.empty() && storedName != proofName)
      return http::invalid({{"proof", "请重新选择证明材料。", "value"}});
    // Resubmitting clears the previous review note and time and puts the status back to waiting.
    tx.prepare(
          "UPDATE applications SET status = ?, details = ?, review_note = '', review_ms = NULL, revision = revision + 1 "
          "WHERE id = ? AND revision = ?")
        .bind(1, kWaiting)
        .bind(2, details.dump())
        .bind(3, id)
        .bind(4, *revision)
        .run();
    if (conn.changes() != 1) return http::fail(409, kStale);
    // An empty proof name on resubmission deletes the stored proof file.
    if (proofName.empty()) tx.prepare("DELETE FROM application_proofs WHERE application_id = ?").bind(1, id).run();
  } else {
    // A new application can name a proof only by sending its content.
    if (!proof && !proofName.empty()) return http::invalid({{"proof", "请重新选择证明材料。", "value"}});
    // insert leaves the revision of this new row at 1.
    id = market::datedReference("AP", now, 4);
    Application a;
    a.id = id;
    a.applicantId = account->id;
    a.createdMs = now;
    a.details = details;
    insert(conn, a);
  }
  // The upsert keeps at most one proof per application, replacing any earlier file.
  if (proof)
    tx.prepare(
          "INSERT INTO application_proofs (application_id, filename, mime, content) VALUES (?, ?, ?, ?) "
          "ON CONFLICT (application_id) DO UPDATE SET filename = excluded.filename, mime = excluded.mime, "
          "content = excluded.content")
        .bind(1, id)
        .bind(2, proof->filename)
        .bind(3, proof->mime)
        .bindBlob(4, proof->content)
        .run();
  // The answer is read inside the same transaction before the commit, so it shows this write's
  // result.
  http::Json answer;
  for (auto& a : listFor(conn, account->id))
    if (a["id"] == id) answer = a;
  tx.commit();
  return http::Response::json(answer);
}

// Withdraws only the caller's own waiting application, at the revision the client names, and
// records the reason as a separate withdrawal row.
http::Response Applications::withdraw(http::Request& req) {
  auto caller = market::callerOf(auth_, req);
  if (!caller.ok()) return caller.failure();
  http::Fields f(req.json);
  auto revision = f.optionalInteger("revision", "申请版本", 0, 1'000'000'000);
  std::string note = f.text("note", {.label = "撤回原因", .maxChars = 500});
  f.require(revision.has_value(), "revision", "缺少申请版本");
  if (!f.ok()) return f.failure();
  std::string id = req.param("id");

  auto tx = db_.begin();
  auto& conn = tx.connection();
  std::string status;
  std::int64_t current = 0;
  {
    // Matching applicant_id makes another user's application look missing, so the caller gets a
    // 404 rather than a 403.
    auto st = conn.prepare("SELECT status, revision FROM applications WHERE id = ? AND applicant_id = ?");
    st.bind(1, id).bind(2, caller->accountId());
    if (!st.step()) return http::fail(404, "入驻申请不存在");
    status = st.text(0);
    current = st.integer(1);
  }
  // Status is checked before revision, so a non-waiting application reports its status rather than
  // the stale message.
  if (status != kWaiting) return http::fail(409, "仅待审核申请可以撤回。当前状态：" + status);
  if (current != *revision) return http::fail(409, kStale);
  auto now = clock_.nowMs();
  tx.prepare("UPDATE applications SET status = ?, revision = revision + 1 WHERE id = ? AND revision = ?")
      .bind(1, kWithdrawn)
      .bind(2, id)
      .bind(3, current)
      .run();
  // The revision guard catches a write that landed between the SELECT and this UPDATE.
  if (conn.changes() != 1) return http::fail(409, kStale);
  tx.prepare("INSERT INTO application_withdrawals (application_id, reason, created_ms) VALUES (?, ?, ?)")
      .bind(1, id)
      .bind(2, note)
      .bind(3, now)
      .run();
  http::Json answer;
  for (auto& a : listFor(conn, caller->accountId()))
    if (a["id"] == id) answer = a;
  tx.commit();
  return http::Response::json(answer);
}

// Returns the proof as JSON with Base64 content, only to the applicant. No workspace check is
// made.
http::Response Applications::proof(http::Request& req) {
  auto caller = market::callerOf(auth_, req);
  if (!caller.ok()) return caller.failure();
  auto conn = db_.lease();
  auto st = conn->prepare(
      "SELECT p.filename, p.mime, p.content FROM application_proofs p JOIN applications a ON a.id = p.application_id "
      "WHERE a.id = ? AND a.applicant_id = ?");
  st.bind(1, req.param("id")).bind(2, caller->accountId());
  if (!st.step()) return http::fail(404, "没有找到证明材料");
  return http::Response::json(
      {{"filename", st.text(0)}, {"mime", st.text(1)}, {"content", avatars::encodeBase64(st.blob(2))}});
}

// These paths sit alongside the GET /api/applications that registerRoutes adds.
void Applications::registerWriteRoutes(http::Router& router) {
  router.post("/api/applications", [this](http::Request& r) { return submit(r); });
  router.post("/api/applications/{id}/withdraw", [this](http::Request& r) { return withdraw(r); });
  router.get("/api/applications/{id}/proof", [this](http::Request& r) { return proof(r); });
}

}  // namespace orvex::applications
