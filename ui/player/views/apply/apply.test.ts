import { describe, expect, it } from "vitest";
import { allowedActions, APPLY_TEXT, draftProblem, newDraft, proofFileProblem, provesWithdrawal } from "./rules";

describe("application actions by status", () => {
  it.each([
    [null, { edit: true, withdraw: false }],
    ["待审核", { edit: false, withdraw: true }],
    ["待补充", { edit: true, withdraw: false }],
    ["已撤回", { edit: true, withdraw: false }],
    ["已通过", { edit: false, withdraw: false }],
    ["审核中", { edit: false, withdraw: false }],
  ])("%s", (status, expected) => expect(allowedActions(status)).toEqual(expected));
});

describe("application draft", () => {
  const good = { ...newDraft("夜行者"), phone: "13800000123", intro: "稳定上分", agreed: true };
  it.each([
    ["a complete draft", {}, ""],
    ["an empty introduction", { intro: "  " }, APPLY_TEXT.required],
    ["an empty nickname", { name: "" }, APPLY_TEXT.required],
    ["a short phone", { phone: "12345" }, APPLY_TEXT.phone],
    ["a phone not starting with 1", { phone: "23800000123" }, APPLY_TEXT.phone],
    ["no agreement", { agreed: false }, APPLY_TEXT.agreement],
    // Checked in order: the first problem wins.
    ["everything wrong", { intro: "", phone: "1", agreed: false }, APPLY_TEXT.required],
  ])("%s", (_, change, expected) => expect(draftProblem({ ...good, ...change })).toBe(expected));

  it("starts a new draft with the account name and the usual choices", () => {
    expect(newDraft("阿澈")).toMatchObject({ name: "阿澈", game: "三角洲行动", server: "PC端 · QQ区", service: "组队陪练", schedule: "18:00 – 24:00", proofType: "游戏段位", agreed: false, proofContent: null });
  });
});

describe("proof files", () => {
  it.each([
    ["rank.PNG", 10, ""],
    ["rank.jpeg", 10, ""],
    ["record.pdf", 10_485_760, ""],
    ["record.pdf", 11 * 1024 * 1024, APPLY_TEXT.proofFile],
    ["proof.gif", 10, APPLY_TEXT.proofFile],
    ["proof.png.exe", 10, APPLY_TEXT.proofFile],
  ])("%s of %i bytes", (name, size, expected) => expect(proofFileProblem({ name, size })).toBe(expected));
});

describe("withdrawal answers", () => {
  const answer = { id: "AP1", applicantId: "7", status: "已撤回", revision: 3, details: {} };
  it.each([
    ["the proof", answer, true],
    ["another id", { ...answer, id: "AP2" }, false],
    ["still waiting", { ...answer, status: "待审核" }, false],
    ["no newer revision", { ...answer, revision: 2 }, false],
    ["not an object", "ok", false],
  ])("%s", (_, value, proven) => expect(provesWithdrawal(value, "AP1", 2) !== null).toBe(proven));
});
