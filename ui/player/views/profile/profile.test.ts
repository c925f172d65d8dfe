import { describe, expect, it } from "vitest";
import { CREDENTIAL_TEXT, credentialProblems, gameProfileProblems, isSmsOnly, phoneReady, phoneRequestable, readGameProfiles, usernameHelp } from "./rules";

describe("credentials form", () => {
  const good = { username: "lin.che", password: "password-1", confirm: "password-1" };
  it.each([
    ["a good form", {}, {}],
    ["a short name", { username: "ab" }, { username: expect.any(String) }],
    ["a name with a space", { username: "lin che" }, { username: expect.any(String) }],
    ["a name of 41 characters", { username: "a".repeat(41) }, { username: expect.any(String) }],
    ["a name with @ and -", { username: "a@b-c_d.e" }, {}],
    ["a short password", { password: "1234567", confirm: "1234567" }, { password: expect.any(String), confirm: expect.any(String) }],
    ["different passwords", { confirm: "password-2" }, { confirm: CREDENTIAL_TEXT.mismatch }],
  ])("%s", (_, change, expected) => expect(credentialProblems({ ...good, ...change })).toEqual(expected));

  it("tells members which numeric names they may take", () => {
    expect(usernameHelp(5)).toBe("当前会员可选 5 位纯数字靓号作为登录账号，也可使用普通账号。");
    expect(usernameHelp(undefined)).toBe("4 至 6 位纯数字账号为会员靓号，开通后可在个人中心设置。");
  });

  it.each([
    [{ id: 12, username: "mobile-12" }, true],
    [{ id: 12, username: "mobile-13" }, false],
    [{ id: 12, username: "lin" }, false],
  ])("SMS-only account %o", (account, expected) => expect(isSmsOnly(account)).toBe(expected));
});

describe("phone form", () => {
  it.each([
    ["13900000001", true],
    ["+8613900000001", true],
    ["12900000001", false],
    ["1390000000", false],
    ["139 0000 0001", false],
  ])("may request a code for %s: %s", (phone, expected) => expect(phoneRequestable(phone)).toBe(expected));

  const proof = { challengeId: "c", code: "123456" };
  it.each([
    ["a first phone with the new proof", { loaded: true, bound: false, newProof: proof, oldProof: null }, true],
    ["a change with only the new proof", { loaded: true, bound: true, newProof: proof, oldProof: null }, false],
    ["a change with both proofs", { loaded: true, bound: true, newProof: proof, oldProof: proof }, true],
    ["before the phone info is read", { loaded: false, bound: false, newProof: proof, oldProof: null }, false],
    ["without the new proof", { loaded: true, bound: false, newProof: null, oldProof: null }, false],
  ])("%s", (_, state, expected) => expect(phoneReady(state)).toBe(expected));
});

describe("game profiles", () => {
  it.each([
    ["a good role", { nick: "夜行者", uid: "A_1-2", server: "PC端 · QQ区" }, []],
    ["a UID with a space", { nick: "夜行者", uid: "A 1", server: "PC端 · QQ区" }, ["uid"]],
    ["an empty nickname", { nick: " ", uid: "A1", server: "PC端 · QQ区" }, ["nick"]],
    ["an unknown server", { nick: "夜行者", uid: "A1", server: "火星区" }, ["server"]],
  ])("%s", (_, input, fields) => expect(Object.keys(gameProfileProblems(input))).toEqual(fields));

  it("keeps only well-formed profiles of an answer", () => {
    expect(readGameProfiles([{ id: "1", nick: "a", uid: "b", server: "PC端 · QQ区", isDefault: true }, { id: 2 }, null])).toEqual([
      { id: "1", nick: "a", uid: "b", server: "PC端 · QQ区", isDefault: true },
    ]);
    expect(readGameProfiles({})).toEqual([]);
  });
});
