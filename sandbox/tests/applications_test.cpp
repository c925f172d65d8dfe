// The applicant's side of a worker application: submit with one proof file, withdraw while
// waiting, resubmit after a withdrawal or a return; each write is checked against `revision`.
#include <gtest/gtest.h>

#include "market_fixture.h"

namespace orvex::test {
namespace {

// A PNG data URL accepted as proof; the proof endpoint must return its content unchanged after the
// prefix.
const std::string kPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAEElEQVR4nGM4oaEBQQxwFgBFdAaR8TH9JAAAAABJRU5ErkJggg==";
// A PDF data URL, used when a returned application is resubmitted with a different kind of proof.
const std::string kPdf = "data:application/pdf;base64,JVBERi0xLjQKJcOkw7zDtsOfCjEgMCBvYmoKPDwvVHlwZS9DYXRhbG9nPj4KZW5kb2JqCg==";

// Builds a complete valid application; revision must equal the application's current revision, 0
// when none exists yet, and each accepted write raises it by one.
Json draft(std::int64_t revision) {
  return {{"name", "夜行者"},        {"phone", "13800000123"},    {"game", "三角洲行动"}, {"server", "PC端 · QQ区"},
          {"service", "组队陪练"},   {"schedule", "18:00 – 24:00"}, {"intro", "稳定上分"},   {"proofType", "游戏段位"},
          {"proof", "rank.png"},     {"proofContent", kPng},       {"agreed", true},        {"revision", revision}};
}

TEST(ApplicationsTest, SubmitWithdrawReviseAndApprove) {
  Sandbox s;
  Market m(s);
  auto p = m.player("applicant", "夜行者");

  // Revisions in this test run 0 to 1 on submit, 2 on withdraw, 3 on resubmit, 4 on the back
  // office's return, 5 on the second resubmit and 6 on approval.
  auto sent = s.post("/api/applications", draft(0), p.headers());
  ASSERT_EQ(sent.status, 200) << sent.body;
  auto id = sent.json["id"].get<std::string>();
  EXPECT_EQ(sent.json["status"], "待审核");
  EXPECT_EQ(sent.json["revision"], 1);
  EXPECT_EQ(sent.json["details"]["proof"], "rank.png");
  // The stored file is not echoed in details; it is read back separately from the proof endpoint,
  // without the data URL prefix.
  EXPECT_FALSE(sent.json["details"].contains("proofContent"));
  auto proof = s.get("/api/applications/" + id + "/proof", p.headers());
  EXPECT_EQ(proof.json["mime"], "image/png");
  EXPECT_EQ(proof.json["filename"], "rank.png");
  EXPECT_EQ("data:image/png;base64," + proof.json["content"].get<std::string>(), kPng);

  // A second submit while waiting, and a withdrawal on an outdated copy, are refused.
  EXPECT_EQ(s.post("/api/applications", draft(0), p.headers()).status, 409);
  // A pending application refuses a new submit whatever revision it carries, including the current
  // revision 1.
  EXPECT_EQ(s.post("/api/applications", draft(1), p.headers()).status, 409);
  EXPECT_EQ(s.post("/api/applications/" + id + "/withdraw", {{"revision", 0}, {"note", "改资料"}}, p.headers()).status, 409);
  // With the correct revision, a note of only spaces counts as empty and fails validation with 422
  // rather than 409.
  EXPECT_EQ(s.post("/api/applications/" + id + "/withdraw", {{"revision", 1}, {"note", "  "}}, p.headers()).status, 422);

  auto withdrawn = s.post("/api/applications/" + id + "/withdraw", {{"revision", 1}, {"note", "改资料"}}, p.headers());
  ASSERT_EQ(withdrawn.status, 200) << withdrawn.body;
  EXPECT_EQ(withdrawn.json["status"], "已撤回");
  EXPECT_EQ(withdrawn.json["revision"], 2);
  // A withdrawn application cannot be withdrawn again, even at its current revision 2.
  EXPECT_EQ(s.post("/api/applications/" + id + "/withdraw", {{"revision", 2}, {"note", "再撤"}}, p.headers()).status, 409);

  // Resubmitting keeps the stored proof when the same name comes back without content.
  auto revised = draft(2);
  revised["proofContent"] = nullptr;
  revised["intro"] = "稳定上分，可带新人";
  // Submitting at the stale revision 1 is refused before the valid draft at revision 2 is tried.
  EXPECT_EQ(s.post("/api/applications", draft(1), p.headers()).status, 409);
  auto again = s.post("/api/applications", revised, p.headers());
  ASSERT_EQ(again.status, 200) << again.body;
  // Resubmission reuses the application id instead of creating a new application.
  EXPECT_EQ(again.json["id"], id);
  EXPECT_EQ(again.json["status"], "待审核");
  EXPECT_EQ(again.json["revision"], 3);
  EXPECT_EQ(s.get("/api/applications/" + id + "/proof", p.headers()).json["filename"], "rank.png");

  // The back office's return at revision 3 moves the application to 4, which the next draft must
  // carry.
  auto back = s.post("/api/dev/applications/" + id + "/return", {{"reason", "请补充战绩截图"}, {"revision", 3}});
  ASSERT_EQ(back.status, 200) << back.body;
  auto withPdf = draft(4);
  // An upper-case extension is accepted, and the stored mime follows the new content.
  withPdf["proof"] = "record.PDF";
  withPdf["proofContent"] = kPdf;
  withPdf["proofType"] = "战绩证明";
  auto third = s.post("/api/applications", withPdf, p.headers());
  ASSERT_EQ(third.status, 200) << third.body;
  // Resubmitting clears the reason left by the back office's return.
  EXPECT_EQ(third.json["reviewNote"], "");
  EXPECT_EQ(s.get("/api/applications/" + id + "/proof", p.headers()).json["mime"], "application/pdf");

  ASSERT_EQ(s.post("/api/dev/applications/" + id + "/approve", {{"revision", 5}}).status, 200);
  auto ids = s.get("/api/auth/identities", p.headers()).json;
  EXPECT_EQ(ids["roles"], (Json{"user", "worker"}));
  // Once approved, the account holds both roles, and neither a submit nor a withdrawal is taken,
  // even at the current revision 6.
  EXPECT_EQ(s.post("/api/applications", draft(0), p.headers()).status, 409);
  EXPECT_EQ(s.post("/api/applications/" + id + "/withdraw", {{"revision", 6}, {"note", "x"}}, p.headers()).status, 409);
}

TEST(ApplicationsTest, BadDraftsAndProofFilesAreRefusedBeforeAnythingIsStored) {
  // Bodies as large as the service takes, so the size rule is the service's, not the transport's.
  auto options = sandboxOptions();
  options.maxBodyBytes = 16 * 1024 * 1024;
  Sandbox s(options);
  Market m(s);
  auto p = m.player("bad.drafts", "夜行者");
  // Copies a valid draft and overwrites only the named fields, so each case differs from an
  // accepted body by one rule.
  auto with = [](std::initializer_list<std::pair<const char*, Json>> changes) {
    auto d = draft(0);
    for (const auto& [k, v] : changes) d[k] = v;
    return d;
  };
  // (10485760 + 3) / 3 * 4 + 4 gives 13981020 characters, which decode to 10485765 bytes, five
  // over 10 MiB, while the body still fits the 16 MiB limit.
  std::string bigPdf = "data:application/pdf;base64," + std::string((10'485'760 + 3) / 3 * 4 + 4, 'A');
  struct Case {
    std::string name;
    Json body;
  } cases[] = {
      {"short phone", with({{"phone", "12345"}})},
      {"empty intro", with({{"intro", " "}})},
      {"not agreed", with({{"agreed", false}})},
      {"unknown server", with({{"server", "火星区"}})},
      {"no revision", with({{"revision", nullptr}})},
      {"gif proof", with({{"proof", "proof.gif"}, {"proofContent", "data:image/gif;base64,R0lGODlhAQABAAAAACw="}})},
      {"png bytes named pdf", with({{"proof", "proof.pdf"}})},
      {"text named png", with({{"proofContent", "data:image/png;base64,aGVsbG8="}})},
      {"pdf over 10 MiB", with({{"proof", "big.pdf"}, {"proofContent", bigPdf}})},
      {"named proof without content", with({{"proofContent", nullptr}})},
  };
  for (const auto& c : cases) {
    auto r = s.post("/api/applications", c.body, p.headers());
    // Every case must fail validation with 422 and carry a detail message.
    EXPECT_EQ(r.status, 422) << c.name << ": " << r.body;
    EXPECT_TRUE(hasDetail(r)) << c.name;
  }
  // No refused draft left a record, and an unknown id has no proof.
  EXPECT_EQ(s.get("/api/applications", p.headers()).json, Json::array());
  EXPECT_EQ(s.get("/api/applications/AP-none/proof", p.headers()).status, 404);
  // Somebody else's application is not there for another account.
  auto sent = s.post("/api/applications", draft(0), p.headers());
  ASSERT_EQ(sent.status, 200);
  auto other = m.player("other.one", "路人");
  auto id = sent.json["id"].get<std::string>();
  // To another account the application answers 404 rather than 403, both when reading the proof
  // and when withdrawing.
  EXPECT_EQ(s.get("/api/applications/" + id + "/proof", other.headers()).status, 404);
  EXPECT_EQ(s.post("/api/applications/" + id + "/withdraw", {{"revision", 1}, {"note", "x"}}, other.headers()).status, 404);
}

}  // namespace
}  // namespace orvex::test
