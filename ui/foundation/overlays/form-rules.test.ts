import { describe, expect, it } from "vitest";
import { cancelText, initialValues, isDangerSubmit, readUpload, validateValues, warnsInTitle, type OverlayDef } from ".";

const FORM: OverlayDef = {
  id: "sample", title: "示例", role: "user", kind: "modal", submit: "保存",
  fields: [
    { label: "新手机号码" },
    { label: "分成比例", type: "number" },
    { label: "说明", type: "textarea" },
    { label: "类型", type: "select", options: ["甲", "乙"] },
    { label: "评分", type: "rating" },
    { label: "日期", type: "date" },
    { label: "凭证", type: "upload" },
  ],
};

describe("generic overlay form rules", () => {
  it("starts from the saved record, else from each field's default", () => {
    const fresh = initialValues(FORM, undefined);
    expect(fresh).toMatchObject({ 新手机号码: "", 说明: "", 类型: "甲", 评分: 5, 凭证: null });
    expect(fresh["日期"]).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(initialValues(FORM, { 类型: "乙", 说明: "上次" })).toMatchObject({ 类型: "乙", 说明: "上次", 新手机号码: "" });
  });

  it.each([
    [{ 新手机号码: "", 分成比例: "5", 说明: "x" }, { 新手机号码: "请填写新手机号码" }],
    [{ 新手机号码: "1380000000", 分成比例: "5", 说明: "x" }, { 新手机号码: "请输入11位手机号" }],
    [{ 新手机号码: "23800000000", 分成比例: "5", 说明: "x" }, { 新手机号码: "请输入11位手机号" }],
    [{ 新手机号码: "13800000000", 分成比例: "-1", 说明: "x" }, { 分成比例: "请输入有效的非负数字" }],
    [{ 新手机号码: "13800000000", 分成比例: "abc", 说明: "x" }, { 分成比例: "请输入有效的非负数字" }],
    [{ 新手机号码: "13800000000", 分成比例: "101", 说明: "x" }, { 分成比例: "比例不能超过100%" }],
    [{ 新手机号码: "13800000000", 分成比例: "100", 说明: "  " }, { 说明: "请填写说明" }],
    [{ 新手机号码: "13800000000", 分成比例: "0", 说明: "x" }, {}],
  ])("%j gives %j (upload and rating are not checked)", (values, errors) => {
    expect(validateValues(FORM, { 类型: "甲", 日期: "2026-01-01", 评分: 5, 凭证: null, ...values })).toEqual(errors);
  });

  it("words in the title and submit text choose the warning, danger and cancel styles", () => {
    expect(warnsInTitle("取消订单")).toBe(true);
    expect(warnsInTitle("申请退款")).toBe(false);
    expect(isDangerSubmit("确认删除档案")).toBe(true);
    expect(isDangerSubmit("确认取消")).toBe(false);
    expect(cancelText("关闭")).toBe("返回");
    expect(cancelText("提交申请")).toBe("取消");
  });

  it("reads PNG, JPEG and WebP images up to 2 MiB and refuses the rest", async () => {
    const image = (type: string, size: number) => new File([new Uint8Array(size)], "proof", { type });
    await expect(readUpload(image("image/png", 4))).resolves.toEqual({ name: "proof", data: expect.stringMatching(/^data:image\/png;base64,/) });
    await expect(readUpload(image("image/webp", 2 * 1024 * 1024))).resolves.toMatchObject({ name: "proof" });
    for (const bad of [image("image/gif", 4), image("image/png", 0), image("image/jpeg", 2 * 1024 * 1024 + 1)]) {
      await expect(readUpload(bad)).rejects.toThrow("请选择 2 MB 以内的 PNG、JPG 或 WebP 图片");
    }
  });
});
